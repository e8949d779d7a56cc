# tov_add_gtest: one GoogleTest executable, its tests registered with CTest one by one.
#
#   tov_add_gtest(<name>
#     [SOURCES] <file>...            # the word SOURCES is optional
#     [LIBS <target>...]             # linked PRIVATE; GoogleTest/GoogleMock come on their own
#     [LABELS <label>...]            # unit (default), integration, e2e, slow, ...
#     [ENVIRONMENT <VAR=value>...]   # set for every test of this executable
#     [TIMEOUT <seconds>]            # per test
#     [WORKING_DIRECTORY <dir>]      # default: the executable's folder
#     [NO_MAIN])                     # the sources bring their own main()
#
# Tests are named "<name>.<Suite>.<Case>", so equal suite names in two executables never clash
# and `ctest -R <name>` picks one executable. Discovery runs when ctest starts (PRE_TEST), so a
# build never runs test code. Label e2e and slow tests so that `ctest -LE "e2e|slow"` (the
# ThreadSanitizer run) can leave them out.
include_guard(GLOBAL)
include(GoogleTest)

function(tov_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MAIN" "TIMEOUT;WORKING_DIRECTORY"
                        "SOURCES;LIBS;LABELS;ENVIRONMENT")
  set(sources ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "tov_add_gtest(${name}): no source files given")
  endif()
  set(labels ${arg_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  set(workdir "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_WORKING_DIRECTORY)
    set(workdir "${arg_WORKING_DIRECTORY}")
  endif()

  add_executable(${name} ${sources})
  if(arg_NO_MAIN)
    set(gtest_libs GTest::gmock GTest::gtest)
  else()
    set(gtest_libs GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS} ${gtest_libs} Threads::Threads)

  set(test_list "tov_gtest_${name}_tests")
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    TEST_LIST ${test_list}
    WORKING_DIRECTORY "${workdir}"
    # A parameter's printed value is not part of the name: for a record, GoogleTest prints its
    # bytes (pointers included), which made names hundreds of characters long and different on
    # every run. The cases' own names (or indexes) keep the names short and stable for -R.
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    # Sanitizer builds start slowly; the default of 5 s is too tight on a busy 2-core runner.
    DISCOVERY_TIMEOUT 120)

  # gtest_discover_tests(PROPERTIES) loses the separators of list values (two labels, two
  # variables), so the properties are set by a script of our own that CTest reads right after
  # the discovered tests; bracket arguments keep every value as written.
  set(props "LABELS [==[${labels}]==]")
  if(arg_ENVIRONMENT)
    string(APPEND props " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
  endif()
  if(arg_TIMEOUT)
    string(APPEND props " TIMEOUT [==[${arg_TIMEOUT}]==]")
  endif()
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${props_file}"
    "if(${test_list})\n"
    "  set_tests_properties(\${${test_list}} PROPERTIES ${props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# tov_require_listed(<pattern> <file>...): stops the configure when a file of this folder that
# matches <pattern> is not among the files given. Sources are listed by name; this keeps a test
# file that was written but never listed from silently never running. The folder is looked at
# again on every build, so a file added later is caught without a manual reconfigure.
function(tov_require_listed pattern)
  file(GLOB present CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
  foreach(file IN LISTS present)
    if(NOT file IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file} is not listed in "
                          "${CMAKE_CURRENT_LIST_FILE}: add it to its sources.")
    endif()
  endforeach()
endfunction()
