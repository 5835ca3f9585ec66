# The Debian packages, made by `cpack -G DEB` in a build tree (scripts/package-deb.sh): one
# per install component of packaging/CMakeLists.txt, under /usr. verdanthos-update-cli is
# the command line alone, for a bench with no desktop (no toolkit among its dependencies);
# verdanthos-update adds the window and needs the first at the same version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verdanthos-update)
set(CPACK_PACKAGE_VENDOR "the verdanthos-update authors")
set(CPACK_PACKAGE_CONTACT "${VERDANTHOS_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERDANTHOS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VERDANTHOS_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link (libudev, wxWidgets, libstdc++...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME verdanthos-update-cli)
set(CPACK_COMPONENT_CLI_DESCRIPTION "\
firmware updater for the Verdanthos USB MIDI sound module (command line)
Checks a .led update file, asks the Verdanthos sound module to enter update
mode, follows it through its restart into the loader and sends it the new
firmware record by record, resending what the module rejects.
.
This package is the command line, with a built-in simulated module so that an
update can be tried without hardware, and a udev rule that lets the user at the
seat reach the module without root. It needs no desktop.")
# The udev rule is this package's: its scripts apply it to a module already plugged in.
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

if(TARGET verdanthos-update)
    list(APPEND CPACK_COMPONENTS_ALL window)
    set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME verdanthos-update)
    set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
    set(CPACK_COMPONENT_WINDOW_DESCRIPTION "\
firmware updater for the Verdanthos USB MIDI sound module (window)
Checks a .led update file, asks the Verdanthos sound module to enter update
mode, follows it through its restart into the loader and sends it the new
firmware record by record, resending what the module rejects.
.
This package is the window: Open, Update and Exit, the log and a progress bar,
with its desktop entry. The command line, the udev rule and the simulated
module come with verdanthos-update-cli.")
endif()

include(CPack)
