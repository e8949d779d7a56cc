# The commit header of the build stamp (cmake/TovBuildCommit.cmake) for trees without a
# git checkout of their own: a plain folder, and a folder inside the source tree's own
# repository (a copy unpacked there must not take that repository's commit). Run with
# -DSCRIPT=... -DSOURCE_DIR=... -DGIT_EXECUTABLE=... -DWORK_DIR=... -P this file.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/plain")

function(expect_commit source want)
  set(out "${WORK_DIR}/build_commit.h")
  file(REMOVE "${out}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DOUTPUT=${out} -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
                          -P ${SCRIPT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the script failed for ${source}")
  endif()
  file(READ "${out}" text)
  if(NOT text MATCHES "#define TOV_BUILD_COMMIT \"${want}\"")
    message(FATAL_ERROR "for ${source} the header reads:\n${text}\nexpected the commit ${want}")
  endif()
endfunction()

expect_commit("${WORK_DIR}/plain" unknown)
expect_commit("${SOURCE_DIR}/cmake" unknown)
# Without git at all.
set(GIT_EXECUTABLE "")
expect_commit("${SOURCE_DIR}" unknown)

# An unchanged text leaves the file alone (its time stays), so nothing is rebuilt.
set(out "${WORK_DIR}/build_commit.h")
file(TIMESTAMP "${out}" before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${out} -P ${SCRIPT})
file(TIMESTAMP "${out}" after "%s")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the header was rewritten with the same text")
endif()
message(STATUS "build commit header: as expected")
