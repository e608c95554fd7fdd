# VIF and VU tests. The expected values are computed under the VU float mode
# too, so these files get the same rounding-math flag as the rewrites.
set(_vifvu_tests
  ${CMAKE_CURRENT_LIST_DIR}/vu1_shared_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vu1_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vu1_volume_grid_test.cpp)
corvanel_rounding_math(${_vifvu_tests})
corvanel_add_test(vifvu_test SOURCES ${_vifvu_tests} LIBS tavo_gs)
