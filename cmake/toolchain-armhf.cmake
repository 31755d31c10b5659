# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Cross-compiling for the device: 32-bit little-endian ARM, hard-float EABI, glibc.
# Libraries for the target (LodePNG, GoogleTest) come from Debian's multiarch
# packages under /usr/lib/arm-linux-gnueabihf.
set(PANEL_ABI armhf)
set(PANEL_ARM_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
