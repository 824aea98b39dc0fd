# The Debian package: `cpack -G DEB` in the build folder, after a build.
set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VENDOR "The Pelorin developers")
set(CPACK_PACKAGE_CONTACT "The Pelorin developers <pelorin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for network cameras reached through a P2P service")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Pelorin keeps a list of network cameras, connects to them through a\n"
  "peer-to-peer connection service and shows their live video in up to sixteen\n"
  "panes, with pan and tilt. The package also holds p2pserver, a rendezvous and\n"
  "relay server for that service, and camsim, a camera simulator for trying the\n"
  "viewer out.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# Library dependencies come from dpkg-shlibdeps; it finds our own libraries
# in the build folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# What is loaded at run time rather than linked: Qt's X11 platform plugin
# is part of libqt6gui6 (found above); the local playback needs VLC's
# decoders and its window output.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "vlc-plugin-base, vlc-plugin-video-output")
# The Chinese texts need a CJK font; Qt's Wayland platform plugin lets the
# viewer run on a Wayland session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-wayland")
set(CPACK_GENERATOR DEB)
include(CPack)
