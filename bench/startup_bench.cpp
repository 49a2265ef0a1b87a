// Start-up of the whole program against a floor, a static C program that
// only writes the same line. The two are spawned in alternation, so that
// both see the same machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double microseconds_per_second = 1e6;

// Runs the program once with stdout on /dev/null; returns the wall time in
// seconds, or a negative value if it could not be run or did not succeed.
[[nodiscard]] double run_once(const char* path) noexcept
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    int status = 0;
    const bool ran = spawned == 0 && waitpid(pid, &status, 0) == pid;
    const auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);

    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    return std::chrono::duration<double>(stop - start).count();
}

void bm_startup_against_floor(benchmark::State& state, const char* floor_exe)
{
    double basel_seconds = 0.0;
    double floor_seconds = 0.0;
    bool floor_first = true;
    for (auto _ : state) {
        // alternate which goes first, so neither always runs on a warmer cache
        const double first = run_once(floor_first ? floor_exe : BASEL_EXE);
        const double second = run_once(floor_first ? BASEL_EXE : floor_exe);
        if (first < 0.0 || second < 0.0) {
            state.SkipWithError("a program failed to run");
            return;
        }
        basel_seconds += floor_first ? second : first;
        floor_seconds += floor_first ? first : second;
        state.SetIterationTime(first + second);
        floor_first = !floor_first;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["basel_us"] = basel_seconds / runs * microseconds_per_second;
    state.counters["floor_us"] = floor_seconds / runs * microseconds_per_second;
    state.counters["ratio"] = basel_seconds / floor_seconds;
}
BENCHMARK_CAPTURE(bm_startup_against_floor, plain_static_floor, BASEL_FLOOR_EXE)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_startup_against_floor, hardened_static_floor, BASEL_FLOOR_HARDENED_EXE)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
