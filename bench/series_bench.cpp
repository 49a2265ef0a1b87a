#include "series.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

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

// The full evaluation from (1, 0) by the given function, which must give the
// recursion's sum bit for bit or the figure would compare different work.
void bm_sum(benchmark::State& state, sum_function sum)
{
    if (sum(1.0, 0.0) != sum_reciprocal_squares(1.0, 0.0)) {
        state.SkipWithError("this function does not give the recursion's sum");
        return;
    }
    for (auto _ : state) {
        double n = 1.0;
        double total = 0.0;
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(sum(n, total));
    }
}
BENCHMARK_CAPTURE(bm_sum, recursion, &sum_reciprocal_squares);
BENCHMARK_CAPTURE(bm_sum, loop, &loop_sum);

} // namespace
