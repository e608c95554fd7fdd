# Windows cross build: there is no X server to read a window back from. The
# tests that do are not built there (see CORVANEL_WINDOWS_UNPORTED_TESTS in
# tests/CMakeLists.txt); this empty target only lets their folders configure.
if(NOT TARGET X11::X11)
  add_library(X11::X11 INTERFACE IMPORTED)
endif()
set(X11_FOUND TRUE)
