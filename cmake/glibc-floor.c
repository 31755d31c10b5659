// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

/*
 * Start-up object of the dynamic ARM builds: it lets a program built against
 * a current C library load on every C library of the ARM EABI, whose first
 * symbol version is GLIBC_2.4. It is linked into each program beside the C
 * library's own start files and stands in for the references that would
 * otherwise ask for a newer library.
 *
 * The program's entry. The start file (Scrt1.o) calls __libc_start_main with
 * no initialisation function, and the linker binds that call to
 * __libc_start_main@GLIBC_2.34, which runs the program's constructors itself.
 * A library older than 2.34 has no such version, and its __libc_start_main
 * runs constructors only through the function it is passed. Here
 * __libc_start_main is defined inside the program (hidden, so the start
 * file's call lands on it and nothing is exported), and it calls the
 * library's GLIBC_2.4 version with run_constructors as that function. Every
 * library honours it: before 2.34 it is the only way; from 2.34 a non-null
 * function selects the same legacy path, and the library then runs nothing
 * of the program's by itself. run_constructors does what the old start code
 * (__libc_csu_init of libc_nonshared.a) did for a dynamically linked program:
 * _init, then .init_array in order. The loader runs .preinit_array before
 * any of this, and at exit runs .fini_array and _fini; so no finalisation
 * function is passed, and nothing runs twice.
 *
 * fcntl. Since 2.28, fcntl is fcntl64 (64-bit locks) at GLIBC_2.28; the
 * GLIBC_2.4 one serves every command a program built for 32-bit file offsets
 * gives, and its argument is passed on as it came.
 *
 * fstat. Before 2.33 the C library exported no fstat: every program called
 * __fxstat with the version of struct stat it was built for, which later
 * libraries keep. Version 3 is the struct stat of these headers (32-bit
 * off_t), so a file whose size does not fit is EOVERFLOW, as before.
 *
 * The checked calls of _FORTIFY_SOURCE. Two of them came after GLIBC_2.4:
 * FD_SET, FD_CLR and FD_ISSET find a descriptor's word through __fdelt_chk
 * (2.15), which stops the program when the descriptor is outside the set, and
 * siglongjmp is __longjmp_chk (2.11), which also refuses a jump down the
 * stack. The descriptor check is made here, the same test ending in the
 * library's __chk_fail of GLIBC_2.4. The jump cannot be checked without the
 * library's private layout of the jump buffer, so it is the plain siglongjmp
 * of GLIBC_2.4, as in every program built without _FORTIFY_SOURCE.
 *
 * Every definition is hidden, and each is reached only by the program's own
 * references; the host build does not use this object. Built against a C
 * library older than these changes (a board vendor's SDK), the start file and
 * the headers already ask for the old symbols, and the object adds nothing.
 */
#include <fcntl.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/select.h>
#include <sys/stat.h>

#if !defined(__arm__) || !defined(__ARM_EABI__)
#error "the GLIBC_2.4 floor is the ARM EABI's"
#endif

typedef int main_function(int, char**, char**);
typedef void init_function(int, char**, char**);
typedef void fini_function(void);

/* Provided by the start files (_init, in crti.o) and by the linker. */
extern void _init(void);
extern init_function* __init_array_start[] __attribute__((visibility("hidden")));
extern init_function* __init_array_end[] __attribute__((visibility("hidden")));

/* The C library's entry at its first ARM EABI version. */
__attribute__((noreturn)) extern void start_main_eabi(main_function* main, int argc, char** argv, init_function* init,
                                                      fini_function* fini, fini_function* rtld_fini, void* stack_end);
__asm__(".symver start_main_eabi, __libc_start_main@GLIBC_2.4");

/* _STAT_VER of the ARM struct stat. */
enum { stat_version_linux = 3 };
extern int fxstat_eabi(int version, int fd, struct stat* info);
__asm__(".symver fxstat_eabi, __fxstat@GLIBC_2.4");

#if __GLIBC_PREREQ(2, 34)
static void run_constructors(int argc, char** argv, char** envp)
{
    _init();
    const size_t count = (size_t)(__init_array_end - __init_array_start);
    for (size_t i = 0; i < count; ++i)
        __init_array_start[i](argc, argv, envp);
}

#ifdef PANEL_FLOOR_NO_INIT
/* For the start-up test only: hands over no function, which a library older
 * than 2.34 takes as "nothing to run". */
#define PANEL_FLOOR_INIT NULL
#else
#define PANEL_FLOOR_INIT run_constructors
#endif

__attribute__((visibility("hidden"), noreturn)) void __libc_start_main(main_function* main, int argc, char** argv,
                                                                       init_function* init, fini_function* fini,
                                                                       fini_function* rtld_fini, void* stack_end)
{
    (void)init; /* null from the current start file, __libc_csu_init from an older one */
    (void)fini;
    start_main_eabi(main, argc, argv, PANEL_FLOOR_INIT, NULL, rtld_fini, stack_end);
}
#endif

#if __GLIBC_PREREQ(2, 33)
__attribute__((visibility("hidden"))) int fstat(int fd, struct stat* info)
{
    return fxstat_eabi(stat_version_linux, fd, info);
}
#endif

#if __GLIBC_PREREQ(2, 28)
extern int fcntl_eabi(int fd, int command, ...);
__asm__(".symver fcntl_eabi, fcntl@GLIBC_2.4");

__attribute__((visibility("hidden"))) int fcntl(int fd, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    void* argument = va_arg(rest, void*); /* an int or a pointer: one register either way */
    va_end(rest);
    return fcntl_eabi(fd, command, argument);
}
#endif

#if __GLIBC_PREREQ(2, 15)
__attribute__((noreturn)) extern void chk_fail_eabi(void);
__asm__(".symver chk_fail_eabi, __chk_fail@GLIBC_2.4");

__attribute__((visibility("hidden"))) long int __fdelt_chk(long int descriptor)
{
    if (descriptor < 0 || descriptor >= FD_SETSIZE)
        chk_fail_eabi();
    return descriptor / NFDBITS;
}
#endif

#if __GLIBC_PREREQ(2, 11)
__attribute__((noreturn)) extern void siglongjmp_eabi(sigjmp_buf env, int value);
__asm__(".symver siglongjmp_eabi, siglongjmp@GLIBC_2.4");

__attribute__((visibility("hidden"), noreturn)) void __longjmp_chk(sigjmp_buf env, int value)
{
    siglongjmp_eabi(env, value);
}
#endif
