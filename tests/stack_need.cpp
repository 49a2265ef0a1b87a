// Runs the recursion from (1, 0) on a thread whose stack is the given KiB,
// and prints its sum as the program does. A stack too small for it ends the
// whole process by SIGSEGV, at the guard page below the thread's stack.
//
//   basel_stack_need KIB
#include "series.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

constexpr int usage_error = 2;
constexpr int decimal = 10;
constexpr std::size_t bytes_per_kib = 1024;
constexpr double first_counter = 1.0;
constexpr double initial_total = 0.0;

double sum = 0.0;

void* run_recursion(void* /*unused*/)
{
    sum = sum_reciprocal_squares(first_counter, initial_total);
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    char* end = nullptr;
    const unsigned long kib = argc == 2 ? std::strtoul(argv[1], &end, decimal) : 0;
    if (argc != 2 || kib == 0 || *end != '\0') {
        std::fputs("usage: basel_stack_need KIB\n", stderr);
        return usage_error;
    }
    pthread_attr_t attributes;
    pthread_t thread;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, kib * bytes_per_kib);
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
