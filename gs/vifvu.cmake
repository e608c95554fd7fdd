# VIF0/VIF1, VU memory and the host rewrites of the VU programs.
set(_vifvu_dir ${CMAKE_CURRENT_LIST_DIR})
set(TAVO_VIFVU_SOURCES
  ${_vifvu_dir}/vu_float_mode.cpp
  ${_vifvu_dir}/vu1_shared.cpp
  ${_vifvu_dir}/vu1_programs.cpp
  ${_vifvu_dir}/vu1_model.cpp
  ${_vifvu_dir}/vu1_volume.cpp
  ${_vifvu_dir}/vu1_grid.cpp
  ${_vifvu_dir}/vif1.cpp
  ${_vifvu_dir}/vu0.cpp
  ${_vifvu_dir}/vu0_cop2.cpp
  ${_vifvu_dir}/vif0.cpp)
# The rewrites compute under a changed rounding mode: nothing may be folded
# at compile time or moved across the mode switch.
corvanel_rounding_math(${TAVO_VIFVU_SOURCES})
list(APPEND TAVO_GS_SOURCES ${TAVO_VIFVU_SOURCES}
  ${_vifvu_dir}/gs_replay.cpp)
list(APPEND TAVO_GS_LIBS tavo_platform tavo_guest)
