#include "stack.hpp"

#if __has_include(<sys/resource.h>)
#include <cerrno>
#include <sys/resource.h>
#endif

stack_reservation reserve_stack() noexcept
{
#if __has_include(<sys/resource.h>)
    constexpr std::uintmax_t bytes_per_kib = 1024;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) {
        return {false, 0, errno};
    }
    // The main thread's stack grows up to the limit in force when it grows,
    // so raising it now is enough.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= required_stack_bytes) {
        return {true, 0, 0};
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < required_stack_bytes) {
        // Refused, but the refusal must still be said, and printing it takes
        // several KiB of stack: a soft limit of a page or two could end the
        // program in fprintf, the message lost. So the soft limit goes as far
        // up as the hard one allows; if even that fails, the refusal stands.
        const std::uintmax_t hard_limit_kib = limit.rlim_max / bytes_per_kib;
        if (limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            static_cast<void>(setrlimit(RLIMIT_STACK, &limit));
        }
        return {false, hard_limit_kib, 0};
    }
    limit.rlim_cur = required_stack_bytes;
    if (setrlimit(RLIMIT_STACK, &limit) != 0) {
        return {false, 0, errno};
    }
#endif
    return {true, 0, 0};
}
