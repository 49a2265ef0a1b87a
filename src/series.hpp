#ifndef BASEL_SERIES_HPP
#define BASEL_SERIES_HPP

// Adds 1/n² + 1/(n+1)² + ... + 1/9998² onto total, one recursive call per
// term, and returns the result. n must be a whole number from 1 to 9999: the
// stop test is exact, so any other counter never meets it.
[[nodiscard]] double sum_reciprocal_squares(double n, double total) noexcept;

#endif // BASEL_SERIES_HPP
