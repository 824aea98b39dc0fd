# What `cmake --install` puts where, and the Debian package made from it
# (`cpack -G DEB`). Targets are installed by name; one that is not built in
# this tree (yet) is skipped. A new shared library or program that users
# need joins one of the two lists below.
include(GNUInstallDirs)

set(PELORIN_APP_ID org.pelorin.Pelorin)
# Our libraries are the program's own, not for the system linker's search
# path: they live in a folder of their own that the programs find through
# their run path.
set(PELORIN_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/pelorin)
file(RELATIVE_PATH pelorin_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/pelorin)

foreach(library p2papi korrin32 taskmill linkvane audrel)
  if(TARGET ${library})
    # Linkvane needs Taskmill beside it.
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${library} LIBRARY DESTINATION ${PELORIN_INSTALL_LIBDIR} COMPONENT pelorin)
  endif()
endforeach()

foreach(program pelorin p2pserver camsim)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${pelorin_bin_to_lib}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pelorin)
  endif()
endforeach()

# --- desktop integration ----------------------------------------------------
set(pelorin_packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(pelorin_desktop_file ${pelorin_packaging_dir}/${PELORIN_APP_ID}.desktop)
set(pelorin_metainfo_file ${CMAKE_BINARY_DIR}/packaging/${PELORIN_APP_ID}.metainfo.xml)
# SOURCE_DATE_EPOCH, when set, fixes the release date for reproducible packages.
string(TIMESTAMP PELORIN_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${pelorin_packaging_dir}/${PELORIN_APP_ID}.metainfo.xml.in ${pelorin_metainfo_file} @ONLY)

install(FILES ${pelorin_desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT pelorin)
install(FILES ${pelorin_metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT pelorin)

# The application icon at the sizes of the hicolor theme, drawn by the
# artwork generator from the same drawing as the window icon.
set(PELORIN_ICON_SIZES 16 24 32 48 64 128 256)
if(TARGET pelorin_artgen)
  set(pelorin_icon_dir ${CMAKE_BINARY_DIR}/packaging/icons)
  set(pelorin_icon_files "")
  foreach(size IN LISTS PELORIN_ICON_SIZES)
    list(APPEND pelorin_icon_files ${pelorin_icon_dir}/${size}x${size}/128.png)
  endforeach()
  string(REPLACE ";" "," pelorin_icon_size_list "${PELORIN_ICON_SIZES}")
  add_custom_command(
    OUTPUT ${pelorin_icon_files}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:pelorin_artgen> --icons ${pelorin_icon_size_list}
            ${CMAKE_SOURCE_DIR}/ui/art/catalogue.tsv ${pelorin_icon_dir}
    DEPENDS pelorin_artgen ${CMAKE_SOURCE_DIR}/ui/art/catalogue.tsv
    COMMENT "Drawing the application icon"
    VERBATIM)
  add_custom_target(pelorin_icons ALL DEPENDS ${pelorin_icon_files})
  foreach(size IN LISTS PELORIN_ICON_SIZES)
    install(FILES ${pelorin_icon_dir}/${size}x${size}/128.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${PELORIN_APP_ID}.png COMPONENT pelorin)
  endforeach()
endif()

# p2pserver as a systemd user service (installed, not enabled).
install(FILES ${CMAKE_SOURCE_DIR}/tools/p2pserver/pelorin-p2pserver.service
        DESTINATION lib/systemd/user COMPONENT pelorin)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/install_tests.cmake)
