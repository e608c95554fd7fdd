if(WIN32)
  # The Windows cross build (cmake/mingw-w64-x86_64.cmake): everything comes
  # from the mingw root or from the prefix scripts/setup-windows.sh makes.
  set(CORVANEL_WIN_DEPS "${CORVANEL_DEPS}/win64")
  if(NOT EXISTS "${CORVANEL_WIN_DEPS}/include/.corvanel-ok-1")
    message(FATAL_ERROR "${CORVANEL_WIN_DEPS} is not ready: run scripts/setup-windows.sh")
  endif()
  find_package(Threads REQUIRED)
  find_package(ZLIB REQUIRED)
  # Header-only libraries, from a folder that holds nothing else (never
  # /usr/include on the mingw include path).
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${CORVANEL_WIN_DEPS}/include")
  set(Vulkan_INCLUDE_DIRS "${CORVANEL_WIN_DEPS}/include")
  set(VOLK_INCLUDE_DIR "${CORVANEL_WIN_DEPS}/include")
  # libmpeg2, static.
  add_library(PkgConfig::LIBMPEG2 INTERFACE IMPORTED)
  target_include_directories(PkgConfig::LIBMPEG2 SYSTEM INTERFACE "${CORVANEL_WIN_DEPS}/libmpeg2/include")
  target_link_libraries(PkgConfig::LIBMPEG2 INTERFACE "${CORVANEL_WIN_DEPS}/libmpeg2/lib/libmpeg2.a")
  set(GTest_DIR "${CORVANEL_WIN_DEPS}/gtest/lib/cmake/GTest" CACHE PATH "")
  set(CORVANEL_SDL3_DIR "${CORVANEL_WIN_DEPS}/sdl3")
  # No DLLs for the C and C++ runtimes: only SDL3.dll ships beside the program.
  add_link_options(-static)
else()
  # Debian packages, found by name.
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(Vulkan REQUIRED)
  pkg_check_modules(LIBMPEG2 REQUIRED IMPORTED_TARGET libmpeg2)
  # volk from libvulkan-volk-dev, which ships volk.h and volk.c.
  find_path(VOLK_INCLUDE_DIR volk.h REQUIRED)
  set(CORVANEL_SDL3_DIR "${CORVANEL_DEPS}/sdl3")
endif()

# volk is compiled here from its volk.c.
add_library(corvanel_volk STATIC ${VOLK_INCLUDE_DIR}/volk.c)
target_include_directories(corvanel_volk SYSTEM PUBLIC ${VOLK_INCLUDE_DIR} ${Vulkan_INCLUDE_DIRS})
target_link_libraries(corvanel_volk PUBLIC ${CMAKE_DL_LIBS})
target_compile_definitions(corvanel_volk PUBLIC VK_NO_PROTOTYPES)
target_compile_options(corvanel_volk PRIVATE -w)

# SDL 3, Dear ImGui and VMA come from the prefix that scripts/setup.sh builds
# from Debian's source packages.
find_package(SDL3 3.2 REQUIRED CONFIG PATHS "${CORVANEL_SDL3_DIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(WIN32)
  # The program starts SDL3.dll from its own folder.
  file(COPY "${CORVANEL_SDL3_DIR}/bin/SDL3.dll" DESTINATION "${CMAKE_BINARY_DIR}/bin")
endif()

set(CORVANEL_VMA_DIR "${CORVANEL_DEPS}/vma/include")
if(NOT EXISTS "${CORVANEL_VMA_DIR}/vk_mem_alloc.h")
  message(FATAL_ERROR "vk_mem_alloc.h not found in ${CORVANEL_VMA_DIR}: run scripts/setup.sh")
endif()
add_library(corvanel_vma INTERFACE)
target_include_directories(corvanel_vma SYSTEM INTERFACE "${CORVANEL_VMA_DIR}")
target_link_libraries(corvanel_vma INTERFACE corvanel_volk)

set(CORVANEL_IMGUI_DIR "${CORVANEL_DEPS}/imgui")
if(NOT EXISTS "${CORVANEL_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "imgui.h not found in ${CORVANEL_IMGUI_DIR}: run scripts/setup.sh")
endif()
add_library(corvanel_imgui STATIC
  ${CORVANEL_IMGUI_DIR}/imgui.cpp
  ${CORVANEL_IMGUI_DIR}/imgui_draw.cpp
  ${CORVANEL_IMGUI_DIR}/imgui_tables.cpp
  ${CORVANEL_IMGUI_DIR}/imgui_widgets.cpp
  ${CORVANEL_IMGUI_DIR}/imgui_demo.cpp
  ${CORVANEL_IMGUI_DIR}/backends/imgui_impl_sdl3.cpp
  ${CORVANEL_IMGUI_DIR}/backends/imgui_impl_vulkan.cpp)
target_include_directories(corvanel_imgui SYSTEM PUBLIC "${CORVANEL_IMGUI_DIR}" "${CORVANEL_IMGUI_DIR}/backends")
# The Vulkan back end goes through volk's function pointers like the renderer.
target_compile_definitions(corvanel_imgui PUBLIC IMGUI_IMPL_VULKAN_USE_VOLK)
target_compile_options(corvanel_imgui PRIVATE -w)
# The overlay opens no demo window: its file compiles to empty functions.
target_compile_definitions(corvanel_imgui PRIVATE IMGUI_DISABLE_DEMO_WINDOWS)
target_link_libraries(corvanel_imgui PUBLIC SDL3::SDL3 corvanel_volk)
# In the sanitizer tree Dear ImGui keeps both sanitizers but carries no
# fuzzing coverage: no fuzz target reaches the overlay, and the coverage cost
# its compile about 14% more time (and every overlay frame the shell's tests
# draw its counters).
if(CORVANEL_SANITIZE AND CORVANEL_BUILD_FUZZERS)
  get_target_property(imgui_options corvanel_imgui COMPILE_OPTIONS)
  list(REMOVE_ITEM imgui_options -fsanitize=fuzzer-no-link)
  set_target_properties(corvanel_imgui PROPERTIES COMPILE_OPTIONS "${imgui_options}")
endif()
