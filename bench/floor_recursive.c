/* The least a process with a real recursion can do to print the line: the
 * same 9999 nested calls as the program, each adding one term with pow, then
 * one write of the fixed line. No C++ runtime, no formatting. */
#include <math.h>
#include <unistd.h>

__attribute__((noinline)) static double sum(double n, double total)
{
    if (n == 9999.0) {
        return total;
    }
    return sum(n + 1.0, total + 1.0 / pow(n, 2.0));
}

int main(void)
{
    static const char line[] = "1.64483\n";
    /* the sum must be used, or the recursion could be dropped */
    const ssize_t expected = sum(1.0, 0.0) > 1.0 ? (ssize_t)(sizeof line - 1) : 0;
    return write(1, line, sizeof line - 1) == expected ? 0 : 1;
}
