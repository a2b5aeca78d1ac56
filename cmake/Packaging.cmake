# The Debian package: `cpack -G DEB` in a build folder (a Release build, for a package to hand out)
# makes korvel_VERSION_ARCH.deb, whose library dependencies dpkg-shlibdeps works out.
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "The KoRvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch stamper for Clavia Nord Modular patches")
set(CPACK_PACKAGE_DESCRIPTION
    "KoRvel browses folders of Nord Modular patches (*.pch), shows and edits a
patch's notes, and appends a copyright message from a small library of named
messages. Saving writes the notes back while every other byte of the patch
stays as it was. korvel-stamp does the same from the command line, for whole
folders at once.")
set(CPACK_PACKAGE_CONTACT "The KoRvel developers <korvel@korvel.org>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# Only what `cmake --install` puts in place: no test programs or build tools.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};KoRvel;ALL;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvel.org/")
# Wine runs the Windows Nord Modular Editor; KoRvel works without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS wine)

include(CPack)
