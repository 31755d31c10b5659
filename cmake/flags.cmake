# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Compiler and linker settings shared by every target of the project.

set(panel_warnings
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wcast-align -Wformat=2 -Wnull-dereference -Wold-style-cast -Wundef)

# The tools run with nothing but the C library: no exceptions, no RTTI, and
# the linker drops every library whose symbols are not used (libstdc++
# included, since nothing of it is called). The compiler's own helpers (64-bit
# division on 32-bit ARM) are linked in from libgcc rather than libgcc_s.
#
# Hardened as a distribution hardens its programs: a canary in every function
# with an array or an address taken on its stack, the C library's checked
# string and output functions where the compiler knows an object's size
# (optimised builds only: the checks need the optimiser's object sizes, and
# the sanitizers check the same calls themselves), and relocations all done
# and made read-only before main. The tools are position-independent as the
# compiler's default makes them. On the dynamic ARM builds the two checked
# calls that only newer C libraries have are answered by the start-up object
# (glibc-floor.c), so that the GLIBC_2.4 floor holds.
#
# Each function and object in a section of its own, and the link keeps only
# those reached from the program's entry: code and tables of the start files
# and of the tools' own sources that nothing calls take no room in the file.
#
# The tools always carry debug information: the release moves it into the
# debug-symbols packages, and since the build ID covers it, the build
# directory is mapped away as the source directory is, so that every tree
# and every checkout gives the same binaries.
function(panel_tool_options target)
    target_compile_options(${target} PRIVATE ${panel_warnings}
        -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -g
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
        -fstack-protector-strong -ffunction-sections -fdata-sections)
    if(NOT PANEL_SANITIZE AND NOT PANEL_FUZZ)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    endif()
    if(PANEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_link_options(${target} PRIVATE -Wl,--as-needed -static-libgcc -Wl,-z,relro,-z,now -Wl,--gc-sections)
    if(PANEL_STATIC)
        target_link_options(${target} PRIVATE -static)
    endif()
    if(PANEL_SANITIZE)
        panel_sanitize(${target})
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        panel_program(${target})
        panel_tool_start_files(${target})
    endif()
endfunction()

# Test and emulator code: same warnings, exceptions left to GoogleTest; debug
# builds check every bound of the C++ library's containers and algorithms.
function(panel_support_options target)
    target_compile_options(${target} PRIVATE ${panel_warnings} $<$<CONFIG:Debug>:-D_GLIBCXX_ASSERTIONS>)
    if(PANEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(panel_sanitize target)
    target_compile_options(${target} PRIVATE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
endfunction()
