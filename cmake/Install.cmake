# Installation: the application folder (the executables and everything beside them), a
# `varomel` launcher in the prefix's bin, the desktop entry, the manual page and the icon, and
# a Debian package made by CPack.
include(GNUInstallDirs)

set(VAROMEL_INSTALL_APPDIR "lib/varomel" CACHE STRING
    "Where the application folder goes, relative to the prefix")

# The programs as targets, so that a package gets them stripped; then everything else the
# build laid into the application folder, but never scratch files a run from the build
# folder may have left there.
install(TARGETS varomel varomel-window varomel-batch varomel-decode varomel-tags varomel-convert
        RUNTIME DESTINATION "${VAROMEL_INSTALL_APPDIR}")
install(DIRECTORY "${VAROMEL_APP_DIR}/" DESTINATION "${VAROMEL_INSTALL_APPDIR}"
    USE_SOURCE_PERMISSIONS
    PATTERN "varomel" EXCLUDE
    PATTERN "varomel-window" EXCLUDE
    PATTERN "varomel-batch" EXCLUDE
    PATTERN "varomel-decode" EXCLUDE
    PATTERN "varomel-tags" EXCLUDE
    PATTERN "varomel-convert" EXCLUDE
    PATTERN "vesk.*" EXCLUDE
    PATTERN "*.lock" EXCLUDE
    PATTERN "*.part" EXCLUDE
    PATTERN "*.bat" EXCLUDE) # a build folder of old may hold a Windows script no test runs

# The launcher: a relative link, so the installed tree can move with its prefix.
file(RELATIVE_PATH VAROMEL_LAUNCHER_TARGET "/${CMAKE_INSTALL_BINDIR}"
     "/${VAROMEL_INSTALL_APPDIR}/varomel")
install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"${VAROMEL_LAUNCHER_TARGET}\" \"\${bin}/varomel\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/varomel -> ${VAROMEL_LAUNCHER_TARGET}\")")

# The desktop entry names the launcher by its full path, known only when installing.
install(CODE "
    set(VAROMEL_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/varomel\")
    configure_file(\"${CMAKE_SOURCE_DIR}/assets/desktop/varomel.desktop.in\"
                   \"${CMAKE_BINARY_DIR}/install/varomel.desktop\" @ONLY)")
install(FILES "${CMAKE_BINARY_DIR}/install/varomel.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/assets/man/varomel.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_SOURCE_DIR}/assets/icon/varomel.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" OPTIONAL)

# The Debian package installs under /usr, so the menu finds the entry.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "varomel")
set(CPACK_PACKAGE_VENDOR "Torvane")
set(CPACK_PACKAGE_CONTACT "${VAROMEL_SUPPORT_EMAIL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts a batch of OGG files into MP3 files")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Besides the libraries the binaries link (the codec libraries among them): Qt's platform
# plugins, the encoder the converter script runs, and the font the window asks for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Converts a batch of OGG files into MP3 files.\n Queue files with a dialog, a whole folder tree or drag and drop, pick an\n output folder and press Start Converting. Tags and cover pictures are kept.")
include(CPack)
