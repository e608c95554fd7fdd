# The build's check of a target's batch record (CorvanelUnityGroups.cmake),
# run before Ninja reads its build file whenever a scanned file changed:
# cmake -DDIR=<record folder> -P CorvanelUnityCheck.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CorvanelUnityGroups.cmake)
corvanel_check_batches("${DIR}")
