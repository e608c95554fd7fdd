# Windows cross build: there is no X server to read a window back from. The
# tests that do are not built there (see CORVANEL_WINDOWS_UNPORTED_TESTS in
# tests/CMakeLists.txt); this empty target only lets their folders configure.
foreach(x11_target X11::X11 X11::Xtst)
  if(NOT TARGET ${x11_target})
    add_library(${x11_target} INTERFACE IMPORTED)
  endif()
endforeach()
set(X11_FOUND TRUE)
