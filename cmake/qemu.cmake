# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# qemu-user for the ARM programs of the tests, found once for the toolchain
# files and the host's end-to-end suite: the static qemu-arm-static, whose own
# loader never sees the guest's preload. (bench/arm-instructions uses the
# dynamic qemu-arm, which loads its counting plugin.)
find_program(PANEL_QEMU_ARM NAMES qemu-arm-static qemu-arm)
