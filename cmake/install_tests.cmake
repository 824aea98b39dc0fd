# Tests of what gets installed: the desktop entry and the AppStream file
# validate, the programs answer --help and --version without a display, and
# the Debian package installs into a scratch root and runs from there.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
add_test(NAME desktop_entry_validate COMMAND ${DESKTOP_FILE_VALIDATE} ${pelorin_desktop_file})
add_test(NAME metainfo_validate COMMAND ${APPSTREAMCLI} validate --no-net ${pelorin_metainfo_file})
# Warnings count as failures too; hints and pedantic notes do not.
set_tests_properties(desktop_entry_validate PROPERTIES FAIL_REGULAR_EXPRESSION "(error|warning): ")
set_tests_properties(metainfo_validate PROPERTIES FAIL_REGULAR_EXPRESSION "(^|\n)[EW]: ")

if(TARGET pelorin AND TARGET p2pserver AND TARGET camsim)
  add_test(NAME command_line_help
           COMMAND ${CMAKE_SOURCE_DIR}/packaging/tests/command_line_test.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set_tests_properties(command_line_help PROPERTIES TIMEOUT 60)
  # cpack installs every target first: this test assumes a complete build.
  add_test(NAME debian_package COMMAND ${CMAKE_SOURCE_DIR}/packaging/tests/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
