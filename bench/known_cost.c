/* A program of known cost, to prove the start-up counters against: built
 * with KNOWN_PAGES, it writes to that many fresh pages of its zeroed data,
 * each a minor fault the first time; with KNOWN_LOOPS, it runs that many
 * rounds of a loop the compiler must keep, each more than one instruction. */
#include <unistd.h>

#ifndef KNOWN_PAGES
#define KNOWN_PAGES 0
#endif
#ifndef KNOWN_LOOPS
#define KNOWN_LOOPS 0
#endif

/* Room for the most pages a program writes, at the largest page size a
 * target uses (64 KiB), the same in every program and kept in each, so that
 * the base is laid out as the others are and differs from them only in what
 * it does: a base that dropped the array it does not use was laid out
 * otherwise, and with Debian 13's toolchain cost a fault that the program of
 * 256 pages did not (255 faults apart). The array starts a page of its own,
 * which nothing else touches. */
#define PAGES_ROOM 256
#if KNOWN_PAGES > PAGES_ROOM
#error "KNOWN_PAGES is more than the room for them"
#endif
static char pages[PAGES_ROOM * 65536L] __attribute__((used, aligned(65536)));

int main(void)
{
    const long page = sysconf(_SC_PAGESIZE);
    volatile char *touch = pages;
    volatile unsigned long sink = 0;
    for (long i = 0; i < KNOWN_PAGES; ++i) {
        touch[i * page] = 1;
    }
    for (unsigned long i = 0; i < KNOWN_LOOPS; ++i) {
        sink += i;
    }
    return 0;
}
