# The 12-hex-digit build identifier shown in the version text comes from git
# at configure time; a tree without git history says "000000000000".
execute_process(COMMAND git rev-parse --short=12 HEAD
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE CORVANEL_BUILD_ID
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git_rc)
if(NOT _git_rc EQUAL 0 OR NOT CORVANEL_BUILD_ID MATCHES "^[0-9a-f]+$")
  set(CORVANEL_BUILD_ID "000000000000")
endif()
string(SUBSTRING "${CORVANEL_BUILD_ID}000000000000" 0 12 CORVANEL_BUILD_ID)
