// Prints 1.5 as the C library formats it in the environment's locale, so that
// a test can tell whether the locale it asked for took effect.
#include <clocale>
#include <cstdio>

int main()
{
    // A decimal-comma locale prints this as 1,5.
    constexpr double probe_value = 1.5;
    if (std::setlocale(LC_ALL, "") == nullptr) {
        return 1;
    }
    std::printf("%g\n", probe_value);
    return 0;
}
