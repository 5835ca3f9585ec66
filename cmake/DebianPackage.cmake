# The Debian package, made by `cpack -G DEB` in a build tree (scripts/package-deb.sh). It
# holds what packaging/CMakeLists.txt installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verdanthos-update)
set(CPACK_PACKAGE_VENDOR "the verdanthos-update authors")
set(CPACK_PACKAGE_CONTACT "${VERDANTHOS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Verdanthos USB MIDI sound module")
set(CPACK_PACKAGE_DESCRIPTION "\
Checks a .led update file, asks the Verdanthos sound module to enter update
mode, follows it through its restart into the loader and sends it the new
firmware record by record, resending what the module rejects.
.
It comes with a window and a command line, and with a built-in simulated
module so that an update can be tried without hardware. A udev rule lets the
user at the seat reach the module without root.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERDANTHOS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VERDANTHOS_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link (libudev, wxWidgets, libstdc++...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
