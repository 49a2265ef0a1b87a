/* The least a process can do to print the line: one write, no runtime. */
#include <unistd.h>

int main(void)
{
    static const char line[] = "1.64483\n";
    return write(1, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
