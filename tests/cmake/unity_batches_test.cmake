# The game code's batch choice (cmake/CorvanelUnityGroups.cmake) over a small
# made-up source tree: files that would change each other's lookup never
# share a batch, files that cannot never do either, the rest do.
# Run: cmake -DROOT=<source root> -DWORK=<scratch folder> -P unity_batches_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${ROOT}/cmake/CorvanelUnityGroups.cmake)
file(REMOVE_RECURSE "${WORK}")
set(failures 0)

function(write name)
  string(REPLACE "@" "\n" text "${ARGN}")
  file(WRITE "${WORK}/src/${name}" "${text}\n")
endfunction()

# Two helpers of one name and different signatures, each used by its file.
write(word32.cpp "namespace tavo::game {@namespace {@std::uint32_t Word(std::uint32_t v) { return v; }@}  // namespace@std::uint32_t A() { return Word(1); }@}  // namespace tavo::game")
write(word64.cpp "namespace tavo::game {@namespace {@std::uint64_t Word(std::uint64_t v) { return v; }@}  // namespace@std::uint64_t B() { return Word(1); }@}  // namespace tavo::game")
# A helper the other files never name, and the same using-declaration as
# another file: free to share.
write(quiet.cpp "namespace tavo::game {@using guest::LoadU32;@namespace {@int Lerp(int a) { return a; }@}  // namespace@int Q() { return Lerp(LoadU32(0)); }@}  // namespace tavo::game")
write(loads.cpp "namespace tavo::game {@using guest::LoadU32;@std::uint32_t L() { return LoadU32(4); }@}  // namespace tavo::game")
# The same name through another using-declaration than the file's own.
write(other_load.cpp "namespace tavo::game {@using host::LoadU32;@std::uint32_t M() { return LoadU32(8); }@}  // namespace tavo::game")
# A name a header brings, which another file declares for itself.
write(clamp.h "namespace tavo::game {@int Clamp(int v);@}  // namespace tavo::game")
write(uses_header.cpp "#include \"clamp.h\"@namespace tavo::game {@int H() { return Clamp(3); }@}  // namespace tavo::game")
write(also_header.cpp "#include \"clamp.h\"@namespace tavo::game {@int J() { return Clamp(4); }@}  // namespace tavo::game")
# The same name from two headers, with two signatures.
write(float_clamp.h "namespace tavo::game {@float Clamp(float v);@}  // namespace tavo::game")
write(uses_float_header.cpp "#include \"float_clamp.h\"@namespace tavo::game {@float P() { return Clamp(5.0f); }@}  // namespace tavo::game")
write(own_clamp.cpp "namespace tavo::game {@namespace {@float Clamp(float v) { return v; }@}  // namespace@float K() { return Clamp(5); }@}  // namespace tavo::game")
# An unscoped enum's enumerator against a constant of the same name; a
# constant after a template type with a comma.
write(enum_state.cpp "namespace tavo::game {@namespace {@enum : int { kIdle, kBusy = 3 };@}  // namespace@int E() { return kBusy; }@}  // namespace tavo::game")
write(busy.cpp "namespace tavo::game {@namespace {@constexpr std::array<int, 2> kBusy = {1, 2};@}  // namespace@int F() { return kBusy[0]; }@}  // namespace tavo::game")
# A name from a header outside the tree (a system or host library header).
write(host_busy.cpp "#include <host_flags.h>@namespace tavo::game {@int R() { return kBusy; }@}  // namespace tavo::game")
# A function defined with no header against the same name from outside.
write(defines_shared.cpp "namespace tavo::game {@int Shared(int v) { return v; }@}  // namespace tavo::game")
write(host_shared.cpp "#include <host_shared.h>@namespace tavo::game {@double S() { return Shared(1.5); }@}  // namespace tavo::game")
# A field name in a nested namespace, named only qualified elsewhere.
write(fields.h "namespace tavo::game {@namespace quiet_field {@constexpr int kFlags = 4;@}  // namespace quiet_field@}  // namespace tavo::game")
write(fields_user.cpp "#include \"fields.h\"@namespace tavo::game {@int G() { return quiet_field::kFlags; }@}  // namespace tavo::game")
write(own_flags.cpp "namespace tavo::game {@namespace {@constexpr int kFlags = 9;@}  // namespace@int N() { return kFlags; }@}  // namespace tavo::game")
# Files whose effect reaches past their end, or the scan cannot follow.
write(directive.cpp "namespace tavo::game {@using namespace quiet_field;@}  // namespace tavo::game")
write(macro.cpp "#define TAVO_TWICE(x) ((x) * 2)@namespace tavo::game {@int T() { return TAVO_TWICE(2); }@}  // namespace tavo::game")
write(macro_undone.cpp "#define TAVO_THRICE(x) ((x) * 3)@namespace tavo::game {@int U() { return TAVO_THRICE(2); }@}  // namespace tavo::game@#undef TAVO_THRICE")
write(open_block.cpp "namespace tavo::game {@namespace short_field {@constexpr int kOne = 1;@}@}  // namespace tavo::game")
write(via_header.cpp "#include \"leaky.h\"@namespace tavo::game {@}  // namespace tavo::game")
write(leaky.h "#define TAVO_LEAK 1")

set(files word32 word64 quiet loads other_load uses_header also_header uses_float_header own_clamp enum_state busy host_busy
    defines_shared host_shared fields_user own_flags
    directive macro macro_undone open_block via_header)
list(TRANSFORM files PREPEND "${WORK}/src/")
list(TRANSFORM files APPEND ".cpp")
corvanel_choose_batches(batches ROOT "${WORK}/src" BATCH_SIZE 16 FILES ${files})

function(batch_of name out)
  set(found "")
  set(i 0)
  foreach(batch IN LISTS batches)
    if(batch MATCHES "(^|\\|)${WORK}/src/${name}\\.cpp(\\||$)")
      set(found ${i})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(expect relation a b)
  batch_of(${a} batch_a)
  batch_of(${b} batch_b)
  if(batch_a STREQUAL "" OR batch_b STREQUAL "")
    message(SEND_ERROR "${a} or ${b} is in no batch")
  elseif(relation STREQUAL "together" AND NOT batch_a EQUAL batch_b)
    message(SEND_ERROR "${a} and ${b} should share a batch")
  elseif(relation STREQUAL "apart" AND batch_a EQUAL batch_b)
    message(SEND_ERROR "${a} and ${b} must not share a batch")
  endif()
endfunction()

expect(apart word32 word64)
expect(together word32 quiet)
expect(together quiet loads)
expect(apart loads other_load)
expect(apart uses_header own_clamp)
expect(apart also_header own_clamp)
expect(together uses_header also_header)
expect(apart uses_header uses_float_header)
expect(apart enum_state busy)
expect(apart enum_state host_busy)
expect(apart defines_shared host_shared)
expect(together fields_user own_flags)
expect(together macro_undone word32)

# Kept out, and alone in a batch of their own: nothing may follow them.
foreach(name directive macro open_block via_header)
  if(NOT "${WORK}/src/${name}.cpp" IN_LIST batches_KEPT_OUT)
    message(SEND_ERROR "${name} should stay out of the batches")
  endif()
  batch_of(${name} batch)
  if(NOT batch STREQUAL "")
    message(SEND_ERROR "${name} is in a batch")
  endif()
endforeach()
if("${WORK}/src/macro_undone.cpp" IN_LIST batches_KEPT_OUT)
  message(SEND_ERROR "macro_undone undefines its macro and may share a batch")
endif()

# The batch size holds.
corvanel_choose_batches(pairs ROOT "${WORK}/src" BATCH_SIZE 2 FILES ${WORK}/src/word32.cpp ${WORK}/src/quiet.cpp ${WORK}/src/loads.cpp)
list(LENGTH pairs pair_count)
if(NOT pair_count EQUAL 2)
  message(SEND_ERROR "three compatible files in batches of two make two batches, not ${pair_count}")
endif()
