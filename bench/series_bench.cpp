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

void bm_recursion(benchmark::State& state)
{
    for (auto _ : state) {
        double n = 1.0;
        double total = 0.0;
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(sum_reciprocal_squares(n, total));
    }
}
BENCHMARK(bm_recursion);

void bm_loop(benchmark::State& state)
{
    if (loop_sum(1.0, 0.0) != sum_reciprocal_squares(1.0, 0.0)) {
        state.SkipWithError("the loop does not give the recursion's sum");
        return;
    }
    for (auto _ : state) {
        double n = 1.0;
        double total = 0.0;
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(loop_sum(n, total));
    }
}
BENCHMARK(bm_loop);

} // namespace
