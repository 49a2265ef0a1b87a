#include "series.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace {

[[nodiscard]] std::uint64_t bits_of(double value) noexcept
{
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct SeriesCase {
    const char* name;
    double n;
    double total;
    std::uint64_t expected_bits;
};

std::ostream& operator<<(std::ostream& out, const SeriesCase& c)
{
    return out << c.name;
}

// Expected results as bit patterns: a result one unit in the last place off
// (wider intermediates, another order of the additions) must fail.
constexpr SeriesCase series_cases[] = {
    // 1.6448340518460649; with wider intermediates it would end in ...6A90
    {"full_sum_from_one", 1.0, 0.0, 0x3FFA513D82C06A91},
    // the stop value returns the total untouched, adding no term for 9999
    {"at_stop_keeps_total", 9999.0, 0.5, 0x3FE0000000000000},
    {"at_stop_keeps_zero", 9999.0, 0.0, 0x0000000000000000},
    // 1/9998^2 = 1.000400120032008e-08, the last term alone
    {"last_term_only", 9998.0, 0.0, 0x3E457BC2009FB19F},
    // 1/9997^2 + 1/9998^2 = 2.0010003901400484e-08: exactly two terms
    {"last_two_terms", 9997.0, 0.0, 0x3E557C4ED874C41F},
    // 0.644834051846053: not the full sum minus 1, the roundings differ
    {"from_two", 2.0, 0.0, 0x3FE4A27B0580D4B7},
};

class SeriesTest : public testing::TestWithParam<SeriesCase> {};

TEST_P(SeriesTest, ResultIsBitExact)
{
    const SeriesCase& c = GetParam();
    const double result = sum_reciprocal_squares(c.n, c.total);
    EXPECT_EQ(bits_of(result), c.expected_bits) << "result " << result;
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesTest, testing::ValuesIn(series_cases),
                         [](const testing::TestParamInfo<SeriesCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

} // namespace
