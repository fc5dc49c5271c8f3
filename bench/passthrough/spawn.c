/* Runs one sender of the passthrough benchmark as CUPS runs a backend and
 * writes its peak RSS. A launcher of its own because the peak RSS that
 * wait4 reports covers the child from the fork on, before its exec: forked
 * from the Python that times it, every sender would weigh as much as that
 * interpreter.
 *
 * The child gets argv[0] as given (zvpmon takes its device URI there),
 * fd 3 the back channel (/dev/null) and fd 4 the side channel (one end of
 * a socket pair that nothing answers); stdin, stdout and stderr are this
 * program's.
 *
 * usage: spawn RESULT_FILE PROGRAM ARGV0 [ARG...]
 * RESULT_FILE receives "PEAK_RSS_KIB EXIT_STATUS"; the exit status is the
 * child's (128 + the signal when a signal ended it). */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static void startChild(char** argv, int backChannel, int sideChannel)
{
    /* Moved above 4 first, so that placing one cannot overwrite the other. */
    int const back = fcntl(backChannel, F_DUPFD, 10);
    int const side = fcntl(sideChannel, F_DUPFD, 10);
    if (back < 0 || side < 0 || dup2(back, 3) != 3 || dup2(side, 4) != 4)
        _exit(126);
    execv(argv[2], argv + 3);
    perror("spawn: exec");
    _exit(127);
}

int main(int argc, char** argv)
{
    int channel[2];
    if (argc < 4 || socketpair(AF_UNIX, SOCK_STREAM, 0, channel) != 0) {
        fprintf(stderr, "usage: spawn RESULT_FILE PROGRAM ARGV0 [ARG...]\n");
        return 2;
    }
    int const backChannel = open("/dev/null", O_RDONLY);
    pid_t const child = fork();
    if (child == 0)
        startChild(argv, backChannel, channel[0]);
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        perror("spawn: child");
        return 2;
    }
    int const exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* result = fopen(argv[1], "w");
    if (result == NULL || fprintf(result, "%ld %d\n", usage.ru_maxrss, exitStatus) < 0 || fclose(result) != 0) {
        perror("spawn: result file");
        return 2;
    }
    return exitStatus;
}
