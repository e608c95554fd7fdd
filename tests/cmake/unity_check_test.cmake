# The build's check of the game code's batches (cmake/CorvanelUnityGroups.cmake)
# in a small made-up project built with Ninja: an edit that leaves the names
# a file declares, uses and includes as they were, or that changes them
# without changing the batches, rebuilds without configuring again; an edit
# that makes two batched files clash, or that includes another header,
# configures again first, and the batches follow.
# Run: cmake -DROOT=<source root> -DWORK=<scratch folder> -DCXX=<compiler>
#      -DNINJA=<ninja> -P unity_check_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")

function(write name)
  string(REPLACE "@" "\n" text "${ARGN}")
  file(WRITE "${WORK}/src/${name}" "${text}\n")
endfunction()

file(WRITE "${WORK}/src/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(unity_check CXX)
include(${ROOT}/cmake/CorvanelUnityGroups.cmake)
add_library(toy STATIC word.cpp other.cpp)
_corvanel_unity_scanned_groups(toy \${CMAKE_CURRENT_SOURCE_DIR} 8)
")
write(word.cpp "namespace tavo::game {@namespace {@int Word(int v) { return v; }@}  // namespace@int A() { return Word(1); }@}  // namespace tavo::game")
write(other.cpp "namespace tavo::game {@int B() { return 2; }@}  // namespace tavo::game")
write(count.h "namespace tavo::game {@int Count();@}  // namespace tavo::game")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_MAKE_PROGRAM=${NINJA} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the project failed:\n${out}")
endif()
set(record "${WORK}/build/toy_batches/batches.txt")

# expect_match(<text> <regex> <expected: ON/OFF> <what>): fails the test
# unless <text> matches <regex> exactly when expected.
function(expect_match text regex expected what)
  if(text MATCHES "${regex}")
    set(found ON)
  else()
    set(found OFF)
  endif()
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${what}: ${found}, expected ${expected}\n${text}")
  endif()
endfunction()

# build(<reconfigures: ON/OFF> <what>): builds, and fails the test unless the
# build configured again exactly when expected and rebuilt the library, and
# the next build has nothing to do.
function(build reconfigures what)
  execute_process(COMMAND ${NINJA} -C ${WORK}/build OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the build failed:\n${out}")
  endif()
  expect_match("${out}" "Re-running CMake" ${reconfigures} "${what}: configured again")
  expect_match("${out}" "Linking CXX static library" ON "${what}: the library rebuilt")
  execute_process(COMMAND ${NINJA} -C ${WORK}/build OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "Re-running CMake" OR NOT out MATCHES "no work to do")
    message(SEND_ERROR "${what}: the build after it had work to do\n${out}")
  endif()
endfunction()

function(expect_batched together what)
  file(READ "${record}" text)
  expect_match("${text}" "batch [^\n]*word\\.cpp\\|[^\n]*other\\.cpp|batch [^\n]*other\\.cpp\\|[^\n]*word\\.cpp"
    ${together} "${what}: word.cpp and other.cpp share a batch")
endfunction()

build(OFF "the first build")
expect_batched(ON "at first")

write(other.cpp "namespace tavo::game {@int B() {@  return 3;@}@}  // namespace tavo::game")
build(OFF "a function body edited")

# A new name used, which nothing declares for itself: no clash.
write(other.cpp "namespace tavo::game {@int B() {@  int total = 3;@  return total;@}@}  // namespace tavo::game")
build(OFF "a new local name")
expect_batched(ON "after a new local name")

# A header below the root: it joins the scanned files, so that its own
# edits are checked too.
write(other.cpp "#include \"count.h\"@namespace tavo::game {@int B() { return 2; }@}  // namespace tavo::game")
build(ON "a header included")
expect_batched(ON "after a header included")
write(count.h "namespace tavo::game {@int Count();@int Word(long v);@}  // namespace tavo::game")
build(ON "a clashing name declared in the header")
expect_batched(OFF "after the header's clash")
write(count.h "namespace tavo::game {@int Count();@}  // namespace tavo::game")
build(ON "the header's clash gone")
expect_batched(ON "after the header's clash is gone")

# The header deleted with its include (or a source renamed, or a checkout
# without the file): the build configures again instead of stopping at a
# file it can no longer find.
write(other.cpp "namespace tavo::game {@int B() { return 2; }@}  // namespace tavo::game")
file(REMOVE "${WORK}/src/count.h")
build(ON "the header deleted")
expect_batched(ON "after the header is deleted")

# The record folder deleted: the build makes it again, and still checks the
# next edit (the clashing helper below).
file(REMOVE_RECURSE "${WORK}/build/toy_batches")
execute_process(COMMAND ${NINJA} -C ${WORK}/build OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${record}")
  message(FATAL_ERROR "the build after the record was deleted:\n${out}")
endif()

# Its own helper of the name word.cpp keeps to itself: batched, the call
# would see both.
write(other.cpp "namespace tavo::game {@namespace {@int Word(long v) { return 2; }@}  // namespace@int B() { return Word(3); }@}  // namespace tavo::game")
build(ON "a clashing helper")
expect_batched(OFF "after a clashing helper")

# Configured again, the build still checks an edit without configuring.
write(word.cpp "namespace tavo::game {@namespace {@int Word(int v) { return v; }@}  // namespace@int A() { return Word(2); }@}  // namespace tavo::game")
build(OFF "a function body edited after configuring again")
