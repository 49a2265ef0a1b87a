#include "write_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace {

struct WriteErrorCase {
    const char* name;
    int error;
    unsigned long system_error;
    int expected;
};

std::ostream& operator<<(std::ostream& out, const WriteErrorCase& c)
{
    return out << c.name;
}

// Wine only ever produces the last pipe error, so each of them is a row here.
const WriteErrorCase write_error_cases[] = {
    {"broken_pipe", EINVAL, windows_broken_pipe, EPIPE},
    {"no_data", EINVAL, windows_no_data, EPIPE},
    {"pipe_not_connected", EINVAL, windows_pipe_not_connected, EPIPE},
    // a pipe error beside another errno is that errno's failure
    {"full_device_beside_pipe_error", ENOSPC, windows_broken_pipe, ENOSPC},
    // EINVAL for any other reason stays EINVAL
    {"invalid_without_system_error", EINVAL, 0, EINVAL},
    {"invalid_with_access_denied", EINVAL, 5, EINVAL},
    {"bad_descriptor", EBADF, 0, EBADF},
    {"no_errno_is_an_io_error", 0, 0, EIO},
};

class WriteErrorTest : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteErrorTest, ReasonAsUsersKnowIt)
{
    const WriteErrorCase& c = GetParam();
    EXPECT_EQ(write_error_reason(c.error, c.system_error), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteErrorTest, testing::ValuesIn(write_error_cases),
                         [](const testing::TestParamInfo<WriteErrorCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

} // namespace
