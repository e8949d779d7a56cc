# The SDK: `cmake --install <build> --prefix P` (or `make install PREFIX=P`) installs
#
#   lib/libtovbase.so                 the base library, Dear ImGui and stb_image compiled in
#   lib/libtovhostsvc.a               the host services (static)
#   lib/libtovdriver_sdl3.a           the SDL3 UI driver (static)
#   lib/libtovrender_gl3.a            the GL renderer of the overlays (static)
#   lib/libtovrender_vulkan.a         the Vulkan renderer of the overlays (static)
#   lib/tovui/libtovui.so             the module; hosts dlopen it, nobody links it. Its own
#                                     folder keeps -ltovui from ever finding it, and its
#                                     RUNPATH ($ORIGIN/..) finds libtovbase.so beside it.
#   lib/libSDL3.so*, include/SDL3/,   SDL3 as the build used it (TOV_INSTALL_SDL3, on when SDL3
#   lib/cmake/SDL3/                   came from the dependency cache): Debian 12 has none, and a
#                                     host must run without that cache
#   include/tov/...                   the public headers; the SDL3 driver's as tov/drivers/
#   include/tov/imgui/                Dear ImGui's headers with the SDK's imconfig.h
#   include/tov/stb/                  stb_image.h and stb_image_write.h (their code is in
#                                     libtovbase.so)
#   lib/cmake/tovui/                  the CMake package (tovuiConfig.cmake)
#   lib/pkgconfig/                    tovbase.pc, tovhostsvc.pc, tovdriver-sdl3.pc, tovrender-gl3.pc,
#                                     tovrender-vulkan.pc, tovui.pc
#
# Everything refers to the prefix relatively, so an installed SDK may be moved as a whole.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_tov_sdl3_default OFF)
if(TOV_SDL3_PREFIX AND EXISTS "${TOV_SDL3_PREFIX}/lib/cmake/SDL3/SDL3Config.cmake")
  set(_tov_sdl3_default ON)
endif()
option(TOV_INSTALL_SDL3 "Install the SDL3 the build used (from TOV_SDL3_PREFIX) with the SDK" ${_tov_sdl3_default})
if(TOV_INSTALL_SDL3 AND NOT EXISTS "${TOV_SDL3_PREFIX}/lib/cmake/SDL3/SDL3Config.cmake")
  message(FATAL_ERROR "TOV_INSTALL_SDL3 is on but TOV_SDL3_PREFIX ('${TOV_SDL3_PREFIX}') holds no SDL3 "
                      "install; turn it off to make the SDK expect the system's SDL3.")
endif()

set(TOV_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/tovui")
set(TOV_MODULE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/tovui")
set(TOV_MODULE_INSTALL_FILE "${TOV_MODULE_INSTALL_DIR}/libtovui.so")
# SDL3's own package assumes lib/ below its prefix, so it keeps that layout whatever ours is.
set(TOV_SDL3_CMAKE_DIR "lib/cmake/SDL3")

# --- Libraries.
# libtovui.so sits one below our lib dir, where libtovbase.so is.
set_target_properties(tovui PROPERTIES INSTALL_RPATH "$ORIGIN/..")
set_target_properties(tovhostsvc PROPERTIES EXPORT_NAME hostsvc)
set_target_properties(tovbase PROPERTIES EXPORT_NAME base)
set_target_properties(tovdriver_sdl3 PROPERTIES EXPORT_NAME driver_sdl3)
set_target_properties(tovrender_gl3 PROPERTIES EXPORT_NAME render_gl3)
set_target_properties(tovrender_vulkan PROPERTIES EXPORT_NAME render_vulkan)

install(TARGETS tov_headers tovbase tovhostsvc tovdriver_sdl3 tovrender_gl3 tovrender_vulkan
  EXPORT tovuiTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The module: loaded by path, so it is not part of the exported targets (the package
# declares tovui::module itself).
install(TARGETS tovui LIBRARY DESTINATION "${TOV_MODULE_INSTALL_DIR}")

# --- Headers.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/tov" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")
install(FILES "${PROJECT_SOURCE_DIR}/src/drivers/sdl3/sdl3_driver.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tov/drivers")
# Dear ImGui: what a host needs to build and render the overlays' draw data (imgui.h), to
# reach the GUI's internals as the module does (imgui_internal.h and the stb parts it includes)
# and the std::string helpers compiled into the base library. imconfig.h is the SDK's own.
set(_tov_imgui_headers imgui.h imgui_internal.h imstb_rectpack.h imstb_textedit.h imstb_truetype.h)
list(TRANSFORM _tov_imgui_headers PREPEND "${TOV_IMGUI_DIR}/")
if(TOV_IMGUI_STDLIB_SOURCE)
  list(APPEND _tov_imgui_headers "${TOV_IMGUI_DIR}/misc/cpp/imgui_stdlib.h")
endif()
install(FILES ${_tov_imgui_headers} "${CMAKE_CURRENT_LIST_DIR}/sdk/imconfig.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tov/imgui")
install(FILES "${TOV_STB_INCLUDE_DIR}/stb_image.h" "${TOV_STB_INCLUDE_DIR}/stb_image_write.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tov/stb")
install(FILES "${TOV_IMGUI_DIR}/LICENSE.txt" DESTINATION "${CMAKE_INSTALL_DATADIR}/licenses/tovui"
  RENAME imgui-LICENSE.txt)

# --- SDL3, carried along.
if(TOV_INSTALL_SDL3)
  install(DIRECTORY "${TOV_SDL3_PREFIX}/lib/" DESTINATION lib
    FILES_MATCHING PATTERN "libSDL3.so*" PATTERN "cmake" EXCLUDE PATTERN "pkgconfig" EXCLUDE)
  install(DIRECTORY "${TOV_SDL3_PREFIX}/lib/cmake/SDL3" DESTINATION lib/cmake)
  install(DIRECTORY "${TOV_SDL3_PREFIX}/include/SDL3" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  if(EXISTS "${TOV_SDL3_PREFIX}/share/licenses/SDL3")
    install(DIRECTORY "${TOV_SDL3_PREFIX}/share/licenses/SDL3" DESTINATION "${CMAKE_INSTALL_DATADIR}/licenses")
  endif()
  # Its pkg-config file names the cache prefix; the installed one finds its prefix itself.
  if(EXISTS "${TOV_SDL3_PREFIX}/lib/pkgconfig/sdl3.pc")
    file(READ "${TOV_SDL3_PREFIX}/lib/pkgconfig/sdl3.pc" _tov_sdl3_pc)
    string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=\${pcfiledir}/../.." _tov_sdl3_pc "${_tov_sdl3_pc}")
    file(WRITE "${PROJECT_BINARY_DIR}/sdk/sdl3.pc" "${_tov_sdl3_pc}")
    install(FILES "${PROJECT_BINARY_DIR}/sdk/sdl3.pc" DESTINATION lib/pkgconfig)
  endif()
endif()

# --- CMake package.
install(EXPORT tovuiTargets NAMESPACE tovui:: DESTINATION "${TOV_CMAKE_INSTALL_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/sdk/tovuiConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/sdk/tovuiConfig.cmake"
  INSTALL_DESTINATION "${TOV_CMAKE_INSTALL_DIR}"
  PATH_VARS TOV_MODULE_INSTALL_FILE TOV_SDL3_CMAKE_DIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/sdk/tovuiConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/sdk/tovuiConfig.cmake" "${PROJECT_BINARY_DIR}/sdk/tovuiConfigVersion.cmake"
  DESTINATION "${TOV_CMAKE_INSTALL_DIR}")

# --- pkg-config.
set(_tov_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH TOV_PC_PREFIX_FROM_PCDIR "/prefix/${_tov_pc_dir}" "/prefix")
string(REGEX REPLACE "/$" "" TOV_PC_PREFIX_FROM_PCDIR "${TOV_PC_PREFIX_FROM_PCDIR}")
foreach(_tov_pc tovbase tovhostsvc tovdriver-sdl3 tovrender-gl3 tovrender-vulkan tovui)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/sdk/${_tov_pc}.pc.in" "${PROJECT_BINARY_DIR}/sdk/${_tov_pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/sdk/${_tov_pc}.pc" DESTINATION "${_tov_pc_dir}")
endforeach()

unset(_tov_sdl3_default)
unset(_tov_imgui_headers)
unset(_tov_sdl3_pc)
unset(_tov_pc_dir)
unset(_tov_pc)
