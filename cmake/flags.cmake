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
function(panel_tool_options target)
    # No build path reaches a binary: releases from any checkout are the same bytes.
    target_compile_options(${target} PRIVATE ${panel_warnings}
        -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
    if(PANEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_link_options(${target} PRIVATE -Wl,--as-needed -static-libgcc)
    if(PANEL_STATIC)
        target_link_options(${target} PRIVATE -static)
    endif()
    if(PANEL_SANITIZE)
        panel_sanitize(${target})
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        panel_program(${target})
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
