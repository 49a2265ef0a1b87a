#include "write_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ios>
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

// Whether a write failed, from both streams: msvcrt can leave the C++ stream
// good while the C stream beneath it has recorded the failure, which no
// run under Wine shows, so the C stream's error flag is set here by hand.
struct WriteFailedCase {
    const char* name;
    bool c_stream_error;
    std::ios_base::iostate cpp_state;
    bool expected;
};

std::ostream& operator<<(std::ostream& out, const WriteFailedCase& c)
{
    return out << c.name;
}

const WriteFailedCase write_failed_cases[] = {
    {"both_good", false, std::ios_base::goodbit, false},
    {"c_stream_error_beneath_good_cpp_stream", true, std::ios_base::goodbit, true},
    {"cpp_stream_bad", false, std::ios_base::badbit, true},
    {"cpp_stream_failed", false, std::ios_base::failbit, true},
    // the end of a stream is no failure of a write
    {"cpp_stream_at_end", false, std::ios_base::eofbit, false},
};

class WriteFailedTest : public testing::TestWithParam<WriteFailedCase> {
  protected:
    // A file of the case's own, so that cases run at once do not share it,
    // opened for reading: a write to it fails and sets the stream's error flag.
    void SetUp() override
    {
        path_ = std::string("write_error_test.") + GetParam().name + ".txt";
        std::FILE* created = std::fopen(path_.c_str(), "w");
        ASSERT_NE(created, nullptr) << "cannot create " << path_;
        ASSERT_EQ(std::fclose(created), 0);
        stream_ = std::fopen(path_.c_str(), "r");
        ASSERT_NE(stream_, nullptr) << "cannot open " << path_ << " for reading";
    }

    void TearDown() override
    {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
        std::remove(path_.c_str());
    }

    std::string path_;
    std::FILE* stream_ = nullptr;
};

TEST_P(WriteFailedTest, FailsWhenEitherStreamHas)
{
    const WriteFailedCase& c = GetParam();
    if (c.c_stream_error) {
        ASSERT_EQ(std::fputc('x', stream_), EOF) << "a write to a file open for reading succeeded";
        ASSERT_NE(std::ferror(stream_), 0) << "a failed write left the C stream's error flag clear";
    }
    EXPECT_EQ(write_failed(stream_, c.cpp_state), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailedTest, testing::ValuesIn(write_failed_cases),
                         [](const testing::TestParamInfo<WriteFailedCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

} // namespace
