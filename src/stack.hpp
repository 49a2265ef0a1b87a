#ifndef BASEL_STACK_HPP
#define BASEL_STACK_HPP

#include <cstddef>
#include <cstdint>

// The stack the recursion needs: 9999 nested calls fit in 1 MiB.
constexpr std::size_t required_stack_bytes = 1048576;

// What securing the stack came to. When it failed, either the hard limit was
// too low (hard_limit_kib) or the system refused for a reason of its own
// (error, an errno value).
struct stack_reservation {
    bool secured;
    std::uintmax_t hard_limit_kib;
    int error;
};

// Makes sure the main thread's stack may grow to required_stack_bytes before
// the recursion starts: where the soft stack limit is lower and the hard limit
// allows it, raises the soft limit to that size; where it does not, raises
// the soft limit to the hard one, so that the refusal can be printed even
// from a stack of a page or two. Never lowers a limit. Where
// the stack is not a resource limit (Windows: the image's header reserves it)
// there is nothing to do.
[[nodiscard]] stack_reservation reserve_stack() noexcept;

#endif // BASEL_STACK_HPP
