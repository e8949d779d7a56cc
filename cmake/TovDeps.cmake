# Finds every third-party piece once, for the whole build.
#
# Targets:   fmt::fmt, tomlplusplus::tomlplusplus, GTest::gtest, GTest::gtest_main, GTest::gmock,
#            GTest::gmock_main, benchmark::benchmark, benchmark::benchmark_main, Threads::Threads,
#            SDL3::SDL3, Vulkan::Vulkan, Vulkan::Headers, and tov_headers (see below).
# Variables: TOV_IMGUI_DIR, TOV_IMGUI_VERSION, TOV_IMGUI_VERSION_NUM, TOV_IMGUI_SOURCES,
#            TOV_IMGUI_STDLIB_SOURCE, TOV_STB_INCLUDE_DIR, TOV_PROGGY_TINY_TTF,
#            TOV_GLSLANG_VALIDATOR (compiles the Vulkan renderer's shaders at build time).
#
# scripts/setup-deps.sh fetches Dear ImGui and builds SDL3 and writes an initial-cache file for
# CMake (the Makefile passes it with -C); a host with its own copies sets TOV_IMGUI_DIR and
# CMAKE_PREFIX_PATH (or SDL3_DIR) instead.
include_guard(GLOBAL)

set(_tov_setup_hint "Run scripts/setup-deps.sh (make test does) and configure with -C <its cache folder>/deps.cmake")

find_package(Threads REQUIRED)
find_package(fmt REQUIRED)

find_package(tomlplusplus CONFIG QUIET)
if(NOT TARGET tomlplusplus::tomlplusplus)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(TOV_TOMLPLUSPLUS QUIET IMPORTED_TARGET tomlplusplus)
  endif()
  if(NOT TOV_TOMLPLUSPLUS_FOUND)
    message(FATAL_ERROR "toml++ not found (neither its CMake package nor tomlplusplus.pc). "
                        "Install it with: apt-get install libtomlplusplus-dev")
  endif()
  add_library(tomlplusplus::tomlplusplus ALIAS PkgConfig::TOV_TOMLPLUSPLUS)
endif()

find_package(GTest REQUIRED)
foreach(_tov_target GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main)
  if(NOT TARGET ${_tov_target})
    message(FATAL_ERROR "${_tov_target} not found. "
                        "Install it with: apt-get install libgtest-dev libgmock-dev")
  endif()
endforeach()

find_package(benchmark REQUIRED)

find_package(SDL3 3.2 CONFIG QUIET)
if(NOT TARGET SDL3::SDL3)
  message(FATAL_ERROR "SDL3 (3.2 or newer) not found. ${_tov_setup_hint}, "
                      "or point CMAKE_PREFIX_PATH at an installed SDL3.")
endif()

# --- Vulkan: the loader and headers (the Vulkan renderer, the demo's Vulkan presenter) and
# glslangValidator, which compiles the renderer's shaders into a generated header.
find_package(Vulkan QUIET)
if(NOT TARGET Vulkan::Vulkan)
  message(FATAL_ERROR "Vulkan not found. Install it with: apt-get install libvulkan-dev glslang-tools")
endif()
find_program(TOV_GLSLANG_VALIDATOR glslangValidator)
if(NOT TOV_GLSLANG_VALIDATOR)
  message(FATAL_ERROR "glslangValidator not found. Install it with: apt-get install glslang-tools")
endif()

# --- Dear ImGui: compiled from its sources into our base library, never installed.
set(TOV_IMGUI_DIR "" CACHE PATH "Dear ImGui source folder (the one holding imgui.h)")
if(TOV_IMGUI_DIR STREQUAL "" OR NOT EXISTS "${TOV_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found: TOV_IMGUI_DIR is '${TOV_IMGUI_DIR}' and must name "
                      "a Dear ImGui 1.92 source folder. ${_tov_setup_hint}.")
endif()
file(STRINGS "${TOV_IMGUI_DIR}/imgui.h" _tov_imgui_num_line
     REGEX "^#define[ \t]+IMGUI_VERSION_NUM[ \t]+[0-9]+")
file(STRINGS "${TOV_IMGUI_DIR}/imgui.h" _tov_imgui_ver_line
     REGEX "^#define[ \t]+IMGUI_VERSION[ \t]+\"")
string(REGEX MATCH "[0-9]+" TOV_IMGUI_VERSION_NUM "${_tov_imgui_num_line}")
string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" TOV_IMGUI_VERSION "${_tov_imgui_ver_line}")
if(NOT TOV_IMGUI_VERSION_NUM OR TOV_IMGUI_VERSION_NUM LESS 19200 OR TOV_IMGUI_VERSION_NUM GREATER 19299)
  message(FATAL_ERROR "Dear ImGui in ${TOV_IMGUI_DIR} has IMGUI_VERSION_NUM "
                      "'${TOV_IMGUI_VERSION_NUM}'; tovui needs the 1.92 series (19200..19299).")
endif()
set(TOV_IMGUI_SOURCES)
foreach(_tov_file imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp)
  if(NOT EXISTS "${TOV_IMGUI_DIR}/${_tov_file}")
    message(FATAL_ERROR "${TOV_IMGUI_DIR} lacks ${_tov_file}; it is not a complete Dear ImGui "
                        "source folder.")
  endif()
  list(APPEND TOV_IMGUI_SOURCES "${TOV_IMGUI_DIR}/${_tov_file}")
endforeach()
# std::string helpers for InputText; optional, so only set when the tree has them.
set(TOV_IMGUI_STDLIB_SOURCE "")
if(EXISTS "${TOV_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp")
  set(TOV_IMGUI_STDLIB_SOURCE "${TOV_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp")
endif()
message(STATUS "Dear ImGui ${TOV_IMGUI_VERSION} (${TOV_IMGUI_VERSION_NUM}) in ${TOV_IMGUI_DIR}")

# --- stb (header-only use: define STB_IMAGE_IMPLEMENTATION in exactly one source file).
find_path(TOV_STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH)
if(NOT TOV_STB_INCLUDE_DIR OR NOT EXISTS "${TOV_STB_INCLUDE_DIR}/stb_image_write.h")
  message(FATAL_ERROR "stb_image.h / stb_image_write.h not found in /usr/include/stb. "
                      "Install them with: apt-get install libstb-dev")
endif()

# --- ProggyTiny, embedded into the base library at build time.
set(TOV_PROGGY_TINY_TTF "/usr/share/fonts/truetype/proggy/ProggyTiny.ttf"
    CACHE FILEPATH "ProggyTiny font file")
if(NOT EXISTS "${TOV_PROGGY_TINY_TTF}")
  message(FATAL_ERROR "ProggyTiny font not found at ${TOV_PROGGY_TINY_TTF}. "
                      "Install it with: apt-get install fonts-proggy")
endif()
file(SIZE "${TOV_PROGGY_TINY_TTF}" _tov_proggy_size)
if(NOT _tov_proggy_size EQUAL 35656)
  message(FATAL_ERROR "${TOV_PROGGY_TINY_TTF} has ${_tov_proggy_size} bytes, expected 35656. "
                      "Reinstall it with: apt-get install --reinstall fonts-proggy")
endif()

# --- tov_headers: what every target of ours sees, so all of them agree on one Dear ImGui ABI.
# IMGUI_API exports ImGui from the base library even under -fvisibility=hidden, and the same
# definition makes every user import those symbols rather than compile its own copy.
if(NOT TARGET tov_headers)
  # Installed, the same settings come from the SDK's own imconfig.h (cmake/imconfig.h), so
  # a host that includes the installed imgui.h agrees with the base library without any flags.
  add_library(tov_headers INTERFACE)
  target_include_directories(tov_headers INTERFACE
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>" "$<INSTALL_INTERFACE:include>")
  target_include_directories(tov_headers SYSTEM INTERFACE
    "$<BUILD_INTERFACE:${TOV_IMGUI_DIR}>" "$<INSTALL_INTERFACE:include/tov/imgui>")
  target_compile_definitions(tov_headers INTERFACE
    "$<BUILD_INTERFACE:IMGUI_API=__attribute__((visibility(\"default\")))>"
    "$<BUILD_INTERFACE:IMGUI_DISABLE_OBSOLETE_FUNCTIONS>"
    "$<BUILD_INTERFACE:IMGUI_USE_WCHAR32>")
  target_link_libraries(tov_headers INTERFACE fmt::fmt)
  # Installed as tovui::headers.
  set_target_properties(tov_headers PROPERTIES EXPORT_NAME headers)
endif()

unset(_tov_target)
unset(_tov_file)
unset(_tov_imgui_num_line)
unset(_tov_imgui_ver_line)
unset(_tov_proggy_size)
