# What a device gets: fbpoke and tricmp for users, mmcnotify beside the other
# system helpers (sbin: run only by root's hot-plug mechanism, and found at the
# same path by udev and by busybox mdev, which has no /lib/udev), the manual
# pages and the hot-plug examples, made for the installed path.
include(GNUInstallDirs)

install(TARGETS fbpoke tricmp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mmcnotify RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES docs/man/fbpoke.1 docs/man/tricmp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/man/mmcnotify.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

set(PANEL_MMCNOTIFY_PATH ${CMAKE_INSTALL_FULL_SBINDIR}/mmcnotify)
configure_file(examples/udev/90-mmcnotify.rules.in ${PROJECT_BINARY_DIR}/examples/90-mmcnotify.rules @ONLY)
configure_file(examples/mdev/mdev.conf.in ${PROJECT_BINARY_DIR}/examples/mdev.conf @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/examples/90-mmcnotify.rules ${PROJECT_BINARY_DIR}/examples/mdev.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(NOT DEFINED PANEL_ABI)
    set(PANEL_ABI ${CMAKE_SYSTEM_PROCESSOR})
endif()
if(PANEL_STATIC)
    string(APPEND PANEL_ABI -static)
endif()
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME panel-tools)
set(CPACK_PACKAGE_FILE_NAME panel-tools-${PROJECT_VERSION}-${PANEL_ABI})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
