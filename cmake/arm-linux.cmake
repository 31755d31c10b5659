# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# What both ARM toolchain files share: 32-bit little-endian ARM Linux with
# glibc, compilers and libraries named by PANEL_ARM_TRIPLE, the host's own
# libraries kept out of every search, and test binaries run under qemu-user
# with the cross C library of /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER ${PANEL_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PANEL_ARM_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PANEL_ARM_TRIPLE})

list(APPEND CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(PANEL_ARM_SYSROOT /usr/${PANEL_ARM_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)
if(PANEL_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PANEL_QEMU_ARM} -L ${PANEL_ARM_SYSROOT})
endif()
