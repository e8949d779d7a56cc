# cmake -DROOT=<source dir> -P TovCheckIncludes.cmake
#
# Tests, benchmarks and fuzz targets include public headers (tov/...), the test support, or a
# library's internal headers through that library's include directories ("system/ui_system.h"),
# never by a relative path into the sources ("../../src/..."): such a path breaks as soon as a
# file moves, and hides which target's internals a test depends on. Fails listing every offender.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(offenders "")
foreach(dir tests bench fuzz examples)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.cc"
       "${ROOT}/${dir}/*.c")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*[\"<](\\.\\./|\\./\\.\\./|src/)" OR line MATCHES "include[ \t]*[\"<][^\">]*/\\.\\./")
        file(RELATIVE_PATH rel "${ROOT}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND offenders "\n  ${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offenders)
  message(FATAL_ERROR "includes by relative path into the sources (use the target's include "
                      "directories or a public header instead):${offenders}")
endif()
message(STATUS "no relative source includes in tests, bench, fuzz or examples")
