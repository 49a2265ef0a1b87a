// Runs the recursion from (1, 0) on a thread whose stack is the given KiB,
// and prints its sum as the program does. The stack is mapped here, with an
// inaccessible guard region right below it, rather than left to the C
// library: its own thread stacks come in whole pages, 64 KiB on POWER, and
// this one must end exactly at the given KiB on every target. A stack too
// small for the recursion ends the whole process by SIGSEGV, in the guard.
//
//   basel_stack_need KIB
#include "series.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int usage_error = 2;
constexpr int decimal = 10;
constexpr std::size_t bytes_per_kib = 1024;
// far more than any one frame of the recursion, so that none steps over it
constexpr std::size_t guard_bytes = 64 * bytes_per_kib;
constexpr double first_counter = 1.0;
constexpr double initial_total = 0.0;

double sum = 0.0;

void* run_recursion(void* /*unused*/)
{
    sum = sum_reciprocal_squares(first_counter, initial_total);
    return nullptr;
}

std::size_t round_up(std::size_t bytes, std::size_t page)
{
    return (bytes + page - 1) / page * page;
}

} // namespace

int main(int argc, char* argv[])
{
    char* end = nullptr;
    errno = 0;
    const unsigned long kib = argc == 2 ? std::strtoul(argv[1], &end, decimal) : 0;
    // a figure in KiB, well short of wrapping when made bytes
    constexpr unsigned long most_kib = 1UL << 20U;
    if (argc != 2 || kib == 0 || kib > most_kib || errno != 0 || *end != '\0') {
        std::fputs("usage: basel_stack_need KIB\n", stderr);
        return usage_error;
    }
    const std::size_t stack_bytes = kib * bytes_per_kib;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t guard = round_up(guard_bytes, page);
    // the stack's top need not fall on a page: what lies above it is unused
    void* mapping = mmap(nullptr, guard + round_up(stack_bytes, page), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        std::fprintf(stderr, "basel_stack_need: mmap: %s\n", std::strerror(errno));
        return 1;
    }
    if (mprotect(mapping, guard, PROT_NONE) != 0) {
        std::fprintf(stderr, "basel_stack_need: mprotect: %s\n", std::strerror(errno));
        return 1;
    }
    pthread_attr_t attributes;
    pthread_t thread;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error =
            pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, stack_bytes);
    }
    if (error == 0) {
        error = pthread_create(&thread, &attributes, run_recursion, nullptr);
    }
    if (error == 0) {
        error = pthread_join(thread, nullptr);
    }
    if (error != 0) {
        std::fprintf(stderr, "basel_stack_need: a thread of %lu KiB: %s\n", kib,
                     std::strerror(error));
        return 1;
    }
    std::printf("%.6g\n", sum);
    return 0;
}
