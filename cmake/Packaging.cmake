# SPDX-License-Identifier: Apache-2.0
# The Debian package, built by CPack from the install rules:
#   ./build.sh package      (a Release build in build-package/, then cpack -G DEB)
# Its version is the project's; its dependencies come from dpkg-shlibdeps.

set(PLUMEWICK_MAINTAINER "The Plumewick developers <developers@plumewick.org>")
set(PLUMEWICK_DEBIAN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/plumewick)

# Debian's policy wants the licence and the changelog beside every package.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^plumewick \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/debian/changelog does not begin with an entry for ${PROJECT_VERSION}: "
        "add one when the version changes")
endif()
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${PLUMEWICK_DEBIAN_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plumewick)
set(CPACK_PACKAGE_VENDOR "The Plumewick developers")
set(CPACK_PACKAGE_CONTACT ${PLUMEWICK_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLUMEWICK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${PLUMEWICK_HELP_HOST}/plumewick")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's translations of its standard dialogs; the window works in English without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text editor whose documents exist on disk only in encrypted form")
set(CPACK_PACKAGE_DESCRIPTION
    "Plumewick is a desktop text editor for private notes. You type plain text,
usually Markdown, switch between the editor and a rendered GitHub-flavoured
Markdown preview, and save into .etxt files sealed under a password with
AES-256-GCM. The text never touches the disk in the clear: there are no
settings, no logs and no autosave.

The etxt command encrypts, decrypts and checks .etxt files from scripts.")

include(CPack)
