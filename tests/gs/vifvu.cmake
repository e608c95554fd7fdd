# VIF and VU tests. The expected values are computed under the VU float mode
# too, so these files get the same rounding-math flag as the rewrites: on the
# whole program rather than file by file, since files with options of their
# own are never batched.
set(_vifvu_tests
  ${CMAKE_CURRENT_LIST_DIR}/vu1_shared_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vu1_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vu1_volume_grid_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vu0_vif0_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vif1_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gs_replay_test.cpp)
corvanel_add_test(vifvu_test SOURCES ${_vifvu_tests} LIBS tavo_gs)
target_compile_options(vifvu_test PRIVATE -frounding-math)

# Model program throughput (built, not run by ctest).
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(vu1_model_bench ${CMAKE_CURRENT_LIST_DIR}/vu1_model_bench.cpp)
    target_link_libraries(vu1_model_bench PRIVATE tavo_gs benchmark::benchmark)
    set_target_properties(vu1_model_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endif()
endif()
