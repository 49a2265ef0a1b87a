#include "series.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

constexpr double first_counter = 1.0;
constexpr double initial_total = 0.0;
constexpr int exit_write_error = 1;

} // namespace

int main(int /*argc*/, char* /*argv*/[], char* /*envp*/[])
{
    // Cleared so that a reason found after the write is the write's own.
    errno = 0;
    std::cout << sum_reciprocal_squares(first_counter, initial_total) << std::endl;

    // The flush can report success while the C stream has already recorded a
    // failed write (seen on msvcrt), so both must be checked.
    if (!std::cout || std::ferror(stdout) != 0) {
        const int reason = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "basel: write error: %s\n", std::strerror(reason));
        return exit_write_error;
    }
    return 0;
}
