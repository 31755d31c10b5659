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

# A tool of a dynamic ARM build is linked with the C library's start files
# alone (Scrt1.o, crti.o, crtn.o), not the compiler's crtbeginS.o and
# crtendS.o. Those register transactional-memory clone tables and call
# __cxa_finalize when a shared library is unloaded: nothing a tool has or
# does, and they cost it three weak dynamic symbols with their relocations,
# an entry in each of .init_array and .fini_array, and their code, some 430
# bytes of fbpoke's. A tool that came to need them (a static object with a
# destructor wants their __dso_handle) fails to link. When the compiler
# does not know where a start file is, the tool keeps the usual ones.
if(TARGET panel_glibc_floor)
    set(sysroot_option)
    if(CMAKE_SYSROOT)
        set(sysroot_option --sysroot=${CMAKE_SYSROOT})
    endif()
    foreach(file Scrt1.o crti.o crtn.o)
        execute_process(COMMAND ${CMAKE_C_COMPILER} ${sysroot_option} -print-file-name=${file}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        string(MAKE_C_IDENTIFIER ${file} name)
        if(NOT failed AND IS_ABSOLUTE "${path}" AND EXISTS "${path}")
            set(panel_start_${name} ${path})
        endif()
    endforeach()
endif()

function(panel_tool_start_files target)
    if(TARGET panel_glibc_floor AND panel_start_Scrt1_o AND panel_start_crti_o AND panel_start_crtn_o)
        # crti.o opens _init and _fini, crtn.o closes them: first and last of
        # the objects, as the compiler's driver places them (crtn.o once the
        # directory has named all of the target's libraries).
        target_link_options(${target} PRIVATE -nostartfiles ${panel_start_Scrt1_o} ${panel_start_crti_o})
        cmake_language(EVAL CODE
            "cmake_language(DEFER CALL target_link_libraries [[${target}]] PRIVATE [[${panel_start_crtn_o}]])")
    endif()
endfunction()
