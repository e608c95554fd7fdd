# GS core tests and benchmarks.
corvanel_add_test(gs_core_test GROUP gs_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gs_local_memory_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gs_state_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gs_texture_test.cpp
  LIBS tavo_gs)

corvanel_add_test(gifdump_test GROUP gs_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gifdump_test.cpp
  LIBS tavo_gifdump)

# Benchmarks are built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(gs_core_bench ${CMAKE_CURRENT_SOURCE_DIR}/gs_core_bench.cpp)
  target_link_libraries(gs_core_bench PRIVATE tavo_gs corvanel_test_support benchmark::benchmark)
  set_target_properties(gs_core_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
