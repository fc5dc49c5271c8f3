/* A stand-in for the local relay, as fast as a relay can be: one thread,
 * one connection at a time, each request read whole by its Content-Length
 * and answered with the success the routing server gives, then the
 * connection closed. Both sides of the benchmark meet the same stub.
 *
 * usage: relay_stub PORT READY_FILE [REQUEST_LOG]
 * READY_FILE is written once the port listens; REQUEST_LOG, when given,
 * gets one line per request: its target URL and body length, so that the
 * two sides can be shown to have made the same requests; and after each
 * EndJob "upload_ns N": the time from the StartJob answer to the EndJob
 * answer, on the stub's clock, which leaves out each client's start-up and
 * whatever it does before starting the job (zvtrans: the login controller). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum
{
    kHeadMax = 8192,
    kChunk = 65536
};

static char const kJobAnswer[] = "<Response><RetVal>0</RetVal><Message></Message><VOKJobId>1</VOKJobId></Response>";
static char const kPlainAnswer[] = "<Response><RetVal>0</RetVal><Message></Message></Response>";

static volatile sig_atomic_t stopping;
static long long jobStarted;

static long long nowNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void onTerm(int sig)
{
    (void)sig;
    stopping = 1;
}

static int listenOn(int port)
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    int const one = 1;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 64) != 0) {
        perror("relay_stub: listen");
        exit(1);
    }
    return fd;
}

/* The value of header NAME in HEAD (NUL-terminated), copied into OUT. */
static int headerValue(char const* head, char const* name, char* out, size_t size)
{
    size_t const length = strlen(name);
    for (char const* line = strstr(head, "\r\n"); line != NULL; line = strstr(line + 2, "\r\n")) {
        if (strncasecmp(line + 2, name, length) != 0 || line[2 + length] != ':')
            continue;
        char const* value = line + 3 + length;
        value += strspn(value, " ");
        size_t const n = strcspn(value, "\r");
        if (n >= size)
            return 0;
        memcpy(out, value, n);
        out[n] = '\0';
        return 1;
    }
    return 0;
}

/* Reads the head into HEAD; returns its length and leaves in *extra how
 * many body bytes came with it, or -1 when the client went away. */
static long readHead(int fd, char* head, long* extra)
{
    long filled = 0;
    for (;;) {
        ssize_t const n = read(fd, head + filled, kHeadMax - 1 - filled);
        if (n <= 0)
            return -1;
        filled += n;
        head[filled] = '\0';
        char const* end = strstr(head, "\r\n\r\n");
        if (end != NULL) {
            long const headLength = end + 4 - head;
            *extra = filled - headLength;
            head[headLength] = '\0';
            return headLength;
        }
        if (filled == kHeadMax - 1)
            return -1;
    }
}

static int skipBody(int fd, long remaining)
{
    static char sink[kChunk];
    while (remaining > 0) {
        ssize_t const n = read(fd, sink, remaining < kChunk ? (size_t)remaining : kChunk);
        if (n <= 0)
            return 0;
        remaining -= n;
    }
    return 1;
}

static void answer(int fd, int startJob)
{
    char const* body = startJob ? kJobAnswer : kPlainAnswer;
    char reply[512];
    int const n = snprintf(reply, sizeof reply,
                           "HTTP/1.1 200 OK\r\nDate: Sun, 13 Dec 2026 12:00:00 GMT\r\nContent-Type: text/xml\r\n"
                           "Content-Length: %zu\r\n\r\n%s",
                           strlen(body), body);
    if (write(fd, reply, (size_t)n) != n)
        perror("relay_stub: write");
}

static void serve(int fd, FILE* log)
{
    char head[kHeadMax];
    char length[32];
    char target[1024];
    long extra = 0;
    if (readHead(fd, head, &extra) < 0 || !headerValue(head, "Content-Length", length, sizeof length))
        return;
    long const body = strtol(length, NULL, 10);
    if (!skipBody(fd, body - extra))
        return;
    if (!headerValue(head, "ZV-Target-Url", target, sizeof target))
        target[0] = '\0';
    if (log != NULL)
        fprintf(log, "%s %ld\n", target, body);
    int const startJob = strstr(target, "/StartJob") != NULL;
    answer(fd, startJob);
    if (startJob)
        jobStarted = nowNs();
    if (log != NULL && strstr(target, "/EndJob") != NULL) {
        fprintf(log, "upload_ns %lld\n", nowNs() - jobStarted);
        fflush(log);
    }
}

static void writeReady(char const* path, int port)
{
    FILE* const ready = fopen(path, "w");
    if (ready == NULL || fprintf(ready, "%d\n", port) < 0 || fclose(ready) != 0) {
        perror("relay_stub: ready file");
        exit(1);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: relay_stub PORT READY_FILE [REQUEST_LOG]\n");
        return 2;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onTerm;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    int const port = atoi(argv[1]);
    int const listener = listenOn(port);
    FILE* const log = argc == 4 ? fopen(argv[3], "w") : NULL;
    writeReady(argv[2], port);
    while (!stopping) {
        int const fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        serve(fd, log);
        close(fd);
    }
    if (log != NULL)
        fclose(log);
    return 0;
}
