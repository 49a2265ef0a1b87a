/* The stack protector's canary and its failure, which GCC's libssp gives
   the other Windows targets and MinGW-w64 10's runtime lacks. As libssp
   does, the canary is seeded from the system's random numbers (ADVAPI32's
   RtlGenRandom) before any constructor it guards runs, and a changed canary
   ends the program at once. Built into the Arm64 toolchain's libssp.a by
   cmake/mingw-arm64-toolchain.sh. */
#include <windows.h>

#include <io.h>
#include <ntsecapi.h>
#include <stdlib.h>

/* used only if the system gives no random numbers */
void* __stack_chk_guard = (void*)0x2f8a4e5dc3b1d6a7ULL;

static void __attribute__((constructor(0))) seed_guard(void)
{
    void* guard;
    if (RtlGenRandom(&guard, sizeof guard))
        __stack_chk_guard = guard;
}

void __attribute__((noreturn)) __stack_chk_fail(void)
{
    static const char message[] = "*** stack smashing detected ***: terminated\n";
    _write(2, message, sizeof message - 1);
    abort();
}
