#include "series.hpp"
#include "stack.hpp"
#include "write_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <cstdlib>
#include <winerror.h>

static_assert(windows_broken_pipe == ERROR_BROKEN_PIPE && windows_no_data == ERROR_NO_DATA &&
              windows_pipe_not_connected == ERROR_PIPE_NOT_CONNECTED);
#endif

namespace {

constexpr double first_counter = 1.0;
constexpr double initial_total = 0.0;
constexpr int exit_failure = 1;

// The system's own error beside errno, where the C runtime keeps one.
[[nodiscard]] unsigned long system_error() noexcept
{
#ifdef _WIN32
    return _doserrno;
#else
    return 0;
#endif
}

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
    // Flushed here, so that a failed write shows in the streams checked below.
    std::cout << sum_reciprocal_squares(first_counter, initial_total) << '\n' << std::flush;

    if (write_failed(stdout, std::cout.rdstate())) {
        std::fprintf(stderr, "basel: write error: %s\n",
                     std::strerror(write_error_reason(errno, system_error())));
        return exit_failure;
    }
    return 0;
}
