# The development program on the synthetic game disc with its flight data:
# `--mission` plays the disc's mission, end to end, against its golden
# picture (golden/flight_frame.png; see golden_image.h for how to remake it).
corvanel_add_test(framework_flight_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/flight_program_test.cpp
  LIBS corvanel_program_fixtures corvanel_test_golden tavo_flavor_development LABELS display)
target_compile_definitions(framework_flight_program_test PRIVATE CORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  CORVANEL_DISC_WRITER="$<TARGET_FILE:synthetic_disc_writer>")
add_dependencies(framework_flight_program_test synthetic_disc_writer)
if(TARGET corvanel-dev)
  add_dependencies(framework_flight_program_test corvanel-dev)
  target_compile_definitions(framework_flight_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel-dev>")
else()
  add_dependencies(framework_flight_program_test corvanel)
  target_compile_definitions(framework_flight_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel>")
endif()
