# Installing and packaging: `cmake --install BUILD [--prefix P]` puts the game, the
# server, the content tables (share/cagebreak, where the game looks beside its bin
# folder), a desktop entry and icon, the server's systemd unit and a settings example;
# `cpack -G DEB` in the build folder makes one .deb of all of it.
include(GNUInstallDirs)

install(TARGETS cagebreak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET cagebreak-server)
    install(TARGETS cagebreak-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/content/heroes.json ${PROJECT_SOURCE_DIR}/content/robots.json
              ${PROJECT_SOURCE_DIR}/content/title_data.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cagebreak)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/cagebreak.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/cagebreak.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/cagebreak-server.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/server.conf.example ${PROJECT_SOURCE_DIR}/packaging/nginx-cagebreak.conf.example
        ${PROJECT_SOURCE_DIR}/docs/deploy.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME cagebreak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cagebreak developers <dev@cagebreak.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D team arena shooter, with its game back-end")
set(CPACK_PACKAGE_DESCRIPTION "Three teams of four heroes fight timed matches in an arena; downed heroes are caged
and freed by team-mates. The package holds the game (with an embedded back-end) and
cagebreak-server, the back-end on its own for many players.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries it links, as Debian names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
