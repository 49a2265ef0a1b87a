#include "series.hpp"

#include <cfloat>
#include <cmath>

// The result is only reproducible bit for bit when every operation is rounded
// once to binary64. Refuse builds that cannot promise that rather than print a
// different sum.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
// On 32-bit x86 this means x87 arithmetic: build with -msse2 -mfpmath=sse.
#error "basel needs plain binary64 arithmetic: FLT_EVAL_METHOD is not 0 (excess precision)"
#endif
#if defined(__FAST_MATH__)
#error "basel needs plain binary64 arithmetic, but fast-math is on; build without -ffast-math"
#endif

namespace {

constexpr double stop_counter = 9999.0;
constexpr double exponent = 2.0;

} // namespace

// noinline keeps the optimiser from folding the recursion into itself; the
// build also turns off sibling-call optimisation so each term is a real frame.
[[gnu::noinline]] double sum_reciprocal_squares(double n, double total) noexcept
{
    if (n == stop_counter) {
        return total;
    }
    const double term = 1.0 / std::pow(n, exponent);
    const double next_total = total + term;
    const double next_n = n + 1.0;
    return sum_reciprocal_squares(next_n, next_total);
}
