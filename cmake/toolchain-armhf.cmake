# Cross-compiling for the device: 32-bit little-endian ARM, hard-float EABI, glibc.
# Libraries for the target (LodePNG, GoogleTest) come from Debian's multiarch
# packages under /usr/lib/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PANEL_ABI armhf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Keep the host's own libraries out of every search.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test binaries built here run under qemu-user with the cross C library.
set(PANEL_ARM_SYSROOT /usr/arm-linux-gnueabihf)
find_program(PANEL_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(PANEL_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PANEL_QEMU_ARM} -L ${PANEL_ARM_SYSROOT})
endif()
