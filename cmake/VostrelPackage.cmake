# `cpack -G DEB` in the build tree makes a Debian package of what
# `cmake --install` puts in place. Its Depends come from dpkg-shlibdeps.
set(VOSTREL_MAINTAINER "vostrel maintainers <maintainers@users.noreply.c-seed-f7713fb6.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME vostrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VOSTREL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report the keyboard events GLUT delivers to a window")
set(CPACK_PACKAGE_DESCRIPTION
    "vostrel opens one GLUT window and writes to standard output, one flushed\n"
    "line per event, the keyboard events GLUT delivers to it: character key\n"
    "presses with the pointer position, the single modifier held, the release\n"
    "of a, four special keys, and F1 as a switch for auto-repeated key events.\n"
    "It is meant for people who write or debug GLUT programs.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# On Windows, `cpack -G ZIP` makes vostrel-<version>-win64.zip: one folder
# with vostrel.exe, the GLUT DLL, the licences and a README.txt.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(VOSTREL_GLUT_DLL "" CACHE FILEPATH
        "The GLUT DLL shipped beside vostrel.exe (from GLUT's CMake package when empty)")
    set(VOSTREL_GLUT_LICENSE "" CACHE FILEPATH "GLUT's licence (freeglut's COPYING) for the zip")
    get_target_property(_glut_type ${_vostrel_glut} TYPE)
    if(NOT VOSTREL_GLUT_DLL AND VOSTREL_GLUT_DIR AND EXISTS ${VOSTREL_GLUT_DIR}/glut32.dll)
        set(VOSTREL_GLUT_DLL ${VOSTREL_GLUT_DIR}/glut32.dll)
    endif()
    if(VOSTREL_GLUT_DLL)
        install(FILES ${VOSTREL_GLUT_DLL} DESTINATION .)
    elseif(_glut_type STREQUAL "SHARED_LIBRARY")
        install(FILES $<TARGET_FILE:${_vostrel_glut}> DESTINATION .)
    else()
        message(WARNING "The GLUT DLL is not known: set VOSTREL_GLUT_DLL for the zip.")
    endif()
    if(VOSTREL_GLUT_LICENSE)
        install(FILES ${VOSTREL_GLUT_LICENSE} DESTINATION . RENAME GLUT-COPYING.txt)
    else()
        message(WARNING "GLUT's licence is not known: set VOSTREL_GLUT_LICENSE for the zip.")
    endif()
endif()

# `cpack --config CPackSourceConfig.cmake` (the package_source target):
# vostrel-<version>.tar.gz, the tracked sources without build trees.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME vostrel-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
    "^${PROJECT_SOURCE_DIR}/[.]git/" "^${PROJECT_SOURCE_DIR}/build[^/]*/" "^${PROJECT_BINARY_DIR}/"
    "/__pycache__/" "~$")
include(CPack)
