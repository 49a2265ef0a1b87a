// Start-up of the whole program against a floor, a static C program that
// writes the same line. The two are spawned in alternation, so that both see
// the same machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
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

// Copies of the programs, timed instead of the linker's own output: here a
// file a linker has just written starts measurably slower than a copy of it.
class program_copies {
  public:
    program_copies(const char* basel_exe, const char* floor_exe)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "basel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        directory_ = pattern;
        basel_ = (directory_ / "basel").string();
        floor_ = (directory_ / "floor").string();
        std::error_code error;
        if (!std::filesystem::copy_file(basel_exe, basel_, error) ||
            !std::filesystem::copy_file(floor_exe, floor_, error)) {
            basel_.clear();
        }
    }
    program_copies(const program_copies&) = delete;
    program_copies& operator=(const program_copies&) = delete;
    program_copies(program_copies&&) = delete;
    program_copies& operator=(program_copies&&) = delete;
    ~program_copies()
    {
        std::error_code error;
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_, error);
        }
    }

    [[nodiscard]] bool ready() const noexcept
    {
        return !basel_.empty();
    }
    [[nodiscard]] const char* basel() const noexcept
    {
        return basel_.c_str();
    }
    [[nodiscard]] const char* floor() const noexcept
    {
        return floor_.c_str();
    }

  private:
    std::filesystem::path directory_;
    std::string basel_;
    std::string floor_;
};

void bm_startup_against_floor(benchmark::State& state, const char* floor_exe)
{
    const program_copies copies(BASEL_EXE, floor_exe);
    if (!copies.ready()) {
        state.SkipWithError("the programs could not be copied");
        return;
    }
    double basel_seconds = 0.0;
    double floor_seconds = 0.0;
    bool floor_first = true;
    for (auto _ : state) {
        // alternate which goes first, so neither always runs on a warmer cache
        const double first = run_once(floor_first ? copies.floor() : copies.basel());
        const double second = run_once(floor_first ? copies.basel() : copies.floor());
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
// The floor the release is judged against: the same real recursion, in C.
BENCHMARK_CAPTURE(bm_startup_against_floor, recursive_static_floor, BASEL_FLOOR_RECURSIVE_EXE)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
