#include "series.hpp"
#include "stack.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

constexpr double first_counter = 1.0;
constexpr double initial_total = 0.0;
constexpr int exit_failure = 1;

} // namespace

int main(int /*argc*/, char* /*argv*/[], char* /*envp*/[])
{
    // Too little stack would end the recursion in a crash; refuse up front.
    const stack_reservation stack = reserve_stack();
    if (!stack.secured) {
        if (stack.error != 0) {
            std::fprintf(stderr, "basel: cannot reserve 1 MiB of stack: %s\n",
                         std::strerror(stack.error));
        } else {
            std::fprintf(stderr, "basel: cannot reserve 1 MiB of stack: the limit is %ju KiB\n",
                         stack.hard_limit_kib);
        }
        return exit_failure;
    }

    // Cleared so that a reason found after the write is the write's own.
    errno = 0;
    std::cout << sum_reciprocal_squares(first_counter, initial_total) << std::endl;

    // The flush can report success while the C stream has already recorded a
    // failed write (seen on msvcrt), so both must be checked.
    if (!std::cout || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "basel: write error: %s\n", std::strerror(errno != 0 ? errno : EIO));
        return exit_failure;
    }
    return 0;
}
