# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Cross-compiling for older devices: 32-bit little-endian ARM, soft-float EABI
# (armel), glibc. The cross C library comes with the compiler; LodePNG and
# GoogleTest for armel are unpacked by scripts/install-deps into
# build/sysroot-armel, since the archive's armel C library cannot be installed
# beside the host's when their versions differ.
set(PANEL_ABI armel)
set(PANEL_ARM_TRIPLE arm-linux-gnueabi)
get_filename_component(PANEL_ARMEL_LIBRARIES "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-armel/usr" ABSOLUTE)
list(APPEND CMAKE_PREFIX_PATH "${PANEL_ARMEL_LIBRARIES}")
list(APPEND CMAKE_IGNORE_PATH /usr/lib/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
