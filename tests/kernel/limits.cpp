// Runs a program under the given soft and hard stack limits, each in bytes or
// "unlimited": the rows of the stack cases are set to the byte, which
// busybox's ulimit, counting in KiB, cannot do.
//
//   basel_limits SOFT HARD PROGRAM [ARGUMENT...]
//   basel_limits --page-size      (prints the system's page size in KiB)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int usage_error = 2;
constexpr int decimal = 10;
constexpr long bytes_per_kib = 1024;
// as a shell reports a program it could not start
constexpr int not_started = 127;

bool parse_limit(const char* text, rlim_t& limit)
{
    if (std::string(text) == "unlimited") {
        limit = RLIM_INFINITY;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, decimal);
    if (errno != 0 || end == text || *end != '\0') {
        return false;
    }
    limit = static_cast<rlim_t>(value);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::string(argv[1]) == "--page-size") {
        std::printf("%ld\n", sysconf(_SC_PAGESIZE) / bytes_per_kib);
        return 0;
    }
    rlimit limit{};
    if (argc < 4 || !parse_limit(argv[1], limit.rlim_cur) ||
        !parse_limit(argv[2], limit.rlim_max)) {
        std::fputs("usage: basel_limits SOFT HARD PROGRAM [ARGUMENT...]\n", stderr);
        return usage_error;
    }
    if (setrlimit(RLIMIT_STACK, &limit) != 0) {
        std::fprintf(stderr, "basel_limits: setrlimit: %s\n", std::strerror(errno));
        return not_started;
    }
    execv(argv[3], &argv[3]);
    std::fprintf(stderr, "basel_limits: %s: %s\n", argv[3], std::strerror(errno));
    return not_started;
}
