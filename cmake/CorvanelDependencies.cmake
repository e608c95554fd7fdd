# Debian packages, found by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Vulkan REQUIRED)
pkg_check_modules(LIBMPEG2 REQUIRED IMPORTED_TARGET libmpeg2)

# volk from libvulkan-volk-dev, which ships volk.h and volk.c: compiled here.
find_path(VOLK_INCLUDE_DIR volk.h REQUIRED)
add_library(corvanel_volk STATIC ${VOLK_INCLUDE_DIR}/volk.c)
target_include_directories(corvanel_volk SYSTEM PUBLIC ${VOLK_INCLUDE_DIR} ${Vulkan_INCLUDE_DIRS})
target_link_libraries(corvanel_volk PUBLIC ${CMAKE_DL_LIBS})
target_compile_definitions(corvanel_volk PUBLIC VK_NO_PROTOTYPES)
target_compile_options(corvanel_volk PRIVATE -w)

# SDL 3, Dear ImGui and VMA come from the prefix that scripts/setup.sh builds
# from Debian's source packages.
find_package(SDL3 3.2 REQUIRED CONFIG PATHS "${CORVANEL_DEPS}/sdl3" NO_DEFAULT_PATH)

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
target_link_libraries(corvanel_imgui PUBLIC SDL3::SDL3 corvanel_volk)
