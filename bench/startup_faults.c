/* Counts the minor page faults of one whole run of a program: the least of
 * RUNS runs (200 unless given: single runs vary by a few faults, and under
 * load the least takes more runs to show), each spawned in an empty
 * environment with standard output on /dev/null, of a copy of the program
 * (a file a linker has just written faults more than a copy of it). The
 * faults are the child's own, from wait4, so the counting adds none.
 *
 *   basel_startup_faults EXE [BUDGET [RUNS]]
 *
 * Prints the count; with BUDGET, exits 1 when the count is over it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static int copy_file(const char *from, const char *to)
{
    int in = open(from, O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0700);
    char buffer[65536];
    ssize_t got = 0;
    int ok = in >= 0 && out >= 0;
    while (ok && (got = read(in, buffer, sizeof buffer)) > 0) {
        ok = write(out, buffer, (size_t)got) == got;
    }
    ok = ok && got == 0;
    if (in >= 0) {
        close(in);
    }
    if (out >= 0 && close(out) != 0) {
        ok = 0;
    }
    return ok;
}

/* The minor faults of one run, or -1 if it did not run to a clean end. */
static long faults_of_one_run(const char *path)
{
    posix_spawn_file_actions_t actions;
    char *argv[] = {(char *)path, NULL};
    char *envp[] = {NULL};
    pid_t pid = 0;
    int status = 0;
    struct rusage usage;
    long faults = -1;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, path, &actions, NULL, argv, envp) == 0 && wait4(pid, &status, 0, &usage) == pid &&
        WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        faults = usage.ru_minflt;
    }
    posix_spawn_file_actions_destroy(&actions);
    return faults;
}

int main(int argc, char **argv)
{
    const long budget = argc > 2 ? atol(argv[2]) : -1;
    const int runs = argc > 3 ? atoi(argv[3]) : 200;
    char directory[] = "/tmp/basel-faults-XXXXXX";
    char copy[sizeof directory + 8];
    long least = -1;
    if (argc < 2 || runs < 1) {
        fprintf(stderr, "usage: %s EXE [BUDGET [RUNS]]\n", argv[0]);
        return 2;
    }
    if (mkdtemp(directory) == NULL) {
        perror("basel_startup_faults: mkdtemp");
        return 2;
    }
    snprintf(copy, sizeof copy, "%s/basel", directory);
    if (!copy_file(argv[1], copy)) {
        fprintf(stderr, "basel_startup_faults: cannot copy %s\n", argv[1]);
        rmdir(directory);
        return 2;
    }
    for (int run = 0; run < runs; ++run) {
        const long faults = faults_of_one_run(copy);
        if (faults < 0) {
            fprintf(stderr, "basel_startup_faults: %s did not run cleanly\n", argv[1]);
            least = -1;
            break;
        }
        if (least < 0 || faults < least) {
            least = faults;
        }
    }
    unlink(copy);
    rmdir(directory);
    if (least < 0) {
        return 2;
    }
    if (budget >= 0) {
        printf("minor page faults for the whole process: %ld (budget %ld)\n", least, budget);
    } else {
        printf("minor page faults for the whole process: %ld\n", least);
    }
    if (budget >= 0 && least > budget) {
        printf("over budget\n");
        return 1;
    }
    return 0;
}
