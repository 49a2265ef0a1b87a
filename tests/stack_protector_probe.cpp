// Puts the stack protector the program is linked with to work, for the
// tests that prove it:
//
//   basel_stack_protector_probe canary   prints the canary this run was given
//   basel_stack_protector_probe smash    overruns a buffer into its canary,
//                                        which must end the program before
//                                        the function returns
#include <cstdint>
#include <cstdio>
#include <cstring>

// the canary, as the compiler's checks read it
extern "C" void* __stack_chk_guard; // NOLINT(bugprone-reserved-identifier)

namespace {

constexpr int usage_error = 2;
constexpr std::size_t buffer_bytes = 16;
// Past the buffer and its padding, over the canary above them and on into
// the saved registers, which the return reads only after the check. Read at
// run time, so that the
// optimiser can neither see the overrun nor, from it, cut the loop short.
volatile std::size_t overrun_bytes = 3 * buffer_bytes;

// The stores go through a volatile pointer so that none is dropped, however
// little of the buffer is read afterwards.
__attribute__((noinline)) int overrun(std::size_t bytes)
{
    char buffer[buffer_bytes] = {};
    volatile char* bytes_of = buffer;
    for (std::size_t i = 0; i < bytes; ++i) {
        bytes_of[i] = 'x';
    }
    return bytes_of[0];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "canary") == 0) {
        std::printf("%016llx\n", static_cast<unsigned long long>(
                                     reinterpret_cast<std::uintptr_t>(__stack_chk_guard)));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "smash") == 0) {
        // reached only if the overrun went unseen
        std::printf("returned %d\n", overrun(overrun_bytes));
        return 0;
    }
    std::fputs("usage: basel_stack_protector_probe canary|smash\n", stderr);
    return usage_error;
}
