# Cross-compiling for older devices: 32-bit little-endian ARM, soft-float EABI
# (armel), glibc. The cross C library comes with the compiler; LodePNG and
# GoogleTest for armel are unpacked by scripts/install-deps into
# build/sysroot-armel, since the archive's armel C library cannot be installed
# beside the host's when their versions differ.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PANEL_ABI armel)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

get_filename_component(PANEL_ARMEL_LIBRARIES "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-armel/usr" ABSOLUTE)
list(APPEND CMAKE_PREFIX_PATH "${PANEL_ARMEL_LIBRARIES}")

set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(PANEL_ARM_SYSROOT /usr/arm-linux-gnueabi)
find_program(PANEL_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(PANEL_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PANEL_QEMU_ARM} -L ${PANEL_ARM_SYSROOT})
endif()
