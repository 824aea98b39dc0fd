# Environment variables for the tests that gtest_discover_tests() finds.
#
# gtest_discover_tests(... PROPERTIES ENVIRONMENT "A=1;B=2") loses the list:
# the discovery script flattens it, so a discovered test gets A=1 only and
# B=2 is taken for a property name. Call this right after gtest_discover_tests()
# instead; it sets the whole list on every discovered test of the target once
# CTest has read the discovered tests:
#
#   gtest_discover_tests(my_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
#   pelorin_discovered_tests_environment(my_tests ENVIRONMENT "A=1;B=2")
#
# TEST_LIST names the list variable when gtest_discover_tests() was given one.
# Each call also leaves a note in build/test-environment/ that the test
# discovered_tests_environment reads to check every variable arrived.
function(pelorin_discovered_tests_environment target)
  # Not PARSE_ARGV: that would keep "A=1;B=2" as one escaped entry.
  cmake_parse_arguments(arg "" "TEST_LIST" "ENVIRONMENT" ${ARGN})
  if(NOT arg_ENVIRONMENT OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pelorin_discovered_tests_environment(${target} [TEST_LIST var] ENVIRONMENT vars...)")
  endif()
  set(list_var ${target}_TESTS)
  if(arg_TEST_LIST)
    set(list_var ${arg_TEST_LIST})
  endif()
  foreach(variable IN LISTS arg_ENVIRONMENT)
    if(variable MATCHES "]==]")
      message(FATAL_ERROR "${target}: ${variable} cannot be quoted for CTest")
    endif()
  endforeach()

  # A bracket argument keeps the semicolons, so the whole list is one value.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${script}"
    "if(${list_var})\n"
    "  set_tests_properties(\${${list_var}} PROPERTIES ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\n"
    "endif()\n")
  # Included after the file gtest_discover_tests() added, so the list is there.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")

  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/test-environment/${target}.txt"
    CONTENT "$<TARGET_FILE:${target}>\n${arg_ENVIRONMENT}\n")
endfunction()
