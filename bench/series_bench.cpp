#include "series.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The same sum, same operations in the same order, without the recursion:
// the floor the recursion is measured against.
[[gnu::noinline]] double loop_sum(double n, double total) noexcept
{
    constexpr double stop_counter = 9999.0;
    constexpr double exponent = 2.0;
    for (; n != stop_counter; n += 1.0) {
        total += 1.0 / std::pow(n, exponent);
    }
    return total;
}

using sum_function = double (*)(double, double) noexcept;

[[nodiscard]] bool same_bits(double a, double b) noexcept
{
    std::uint64_t a_bits = 0;
    std::uint64_t b_bits = 0;
    std::memcpy(&a_bits, &a, sizeof a_bits);
    std::memcpy(&b_bits, &b, sizeof b_bits);
    return a_bits == b_bits;
}

// The full evaluation from (1, 0) by the given function, which must give the
// recursion's sum bit for bit or the figure would compare different work.
void bm_sum(benchmark::State& state, sum_function sum)
{
    const double recursion_sum = sum_reciprocal_squares(1.0, 0.0);
    if (sum(1.0, 0.0) != recursion_sum) {
        state.SkipWithError("this function does not give the recursion's sum");
        return;
    }
    // Read anew for every call, so that the call can be neither folded nor
    // hoisted. Not DoNotOptimize on a double&: GCC splits its "+m,r" into a
    // memory output and a memory input that need not be the same place, and
    // the empty asm copies nothing, so the call read a slot nothing wrote.
    const volatile double first_counter = 1.0;
    const volatile double initial_total = 0.0;
    double timed_sum = 0.0;
    for (auto _ : state) {
        timed_sum = sum(first_counter, initial_total);
        // its address escapes, so the sum is stored each round; not the
        // const& overload, which Google Benchmark 1.9 deprecates
        benchmark::DoNotOptimize(&timed_sum);
    }
    // What was timed must be the sum checked above, not one from other arguments.
    if (state.iterations() > 0 && !same_bits(timed_sum, recursion_sum)) {
        state.SkipWithError("the timed call does not give the recursion's sum");
    }
}
BENCHMARK_CAPTURE(bm_sum, recursion, &sum_reciprocal_squares);
BENCHMARK_CAPTURE(bm_sum, loop, &loop_sum);

} // namespace
