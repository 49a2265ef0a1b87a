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

/* room for the pages at the largest page size a target uses (64 KiB) */
static char pages[KNOWN_PAGES * 65536L + 1];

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
