# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# The dynamic ARM builds ask the board's C library for nothing newer than
# GLIBC_2.4, the first version of the ARM EABI: every program is linked with
# the start-up object glibc-floor.c (see there), the way the C library's own
# start files are. Host and static builds are ordinary.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "arm" AND NOT PANEL_STATIC)
    set(PANEL_GLIBC_FLOOR 2.4)
    add_library(panel_glibc_floor OBJECT ${CMAKE_CURRENT_LIST_DIR}/glibc-floor.c)
    set_target_properties(panel_glibc_floor PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # It runs before the C library has started: no stack protector.
    target_compile_options(panel_glibc_floor PRIVATE -Wall -Wextra -Wpedantic -Wconversion -fno-stack-protector)
    if(PANEL_WERROR)
        target_compile_options(panel_glibc_floor PRIVATE -Werror)
    endif()
endif()

# Links the start-up object into a program of a dynamic ARM build, with both
# symbol hash tables: loaders before 2.5 read only the SysV one, and it costs
# a few dozen bytes.
function(panel_program target)
    if(TARGET panel_glibc_floor)
        target_link_libraries(${target} PRIVATE panel_glibc_floor)
        target_link_options(${target} PRIVATE -Wl,--hash-style=both)
    endif()
endfunction()
