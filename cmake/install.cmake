# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# What a device gets: fbpoke and tricmp for users, mmcnotify beside the other
# system helpers (sbin: run only by root's hot-plug mechanism, and found at the
# same path by udev and by busybox mdev, which has no /lib/udev), the manual
# pages, the udev rule where udev reads the rules packages ship
# (lib/udev/rules.d) and the mdev line as an example, made for the installed
# path, and the licence, notice and changelog in share/doc/panel-tools.
set(CMAKE_INSTALL_DOCDIR share/doc/panel-tools CACHE PATH "Documentation of the panel tools")
include(GNUInstallDirs)

install(TARGETS fbpoke tricmp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mmcnotify RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
# The manual pages carry the project's version.
foreach(page fbpoke.1 tricmp.1 mmcnotify.8)
    configure_file(docs/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/man/fbpoke.1 ${PROJECT_BINARY_DIR}/man/tricmp.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/mmcnotify.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

set(PANEL_MMCNOTIFY_PATH ${CMAKE_INSTALL_FULL_SBINDIR}/mmcnotify)
configure_file(examples/udev/90-mmcnotify.rules.in ${PROJECT_BINARY_DIR}/examples/90-mmcnotify.rules @ONLY)
configure_file(examples/mdev/mdev.conf.in ${PROJECT_BINARY_DIR}/examples/mdev.conf @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/examples/90-mmcnotify.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_BINARY_DIR}/examples/mdev.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES LICENSE CHANGELOG.md docs/NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR})
