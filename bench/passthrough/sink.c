/* The passthrough benchmark's printer: a raw TCP sink or a bare line
 * printer daemon that reads with large buffers and throws the bytes away,
 * so that the sender and never the printer sets the pace. One connection
 * at a time; each is one job.
 *
 *   raw  every byte up to the client's close
 *   lpr  RFC 1179 receive-job: the 0x02 queue line, then subcommands 0x02
 *        and 0x03 ("count name") each followed by count bytes and a zero
 *        byte; every line and every file is acknowledged with one zero
 *        byte; the job ends at the client's close
 *
 * After each job one line goes to REPORT_FILE: "raw BYTES" or
 * "lpr CONTROL_BYTES DATA_BYTES", so the benchmark can check that the whole
 * job arrived before it believes a time.
 *
 * usage: sink raw|lpr PORT READY_FILE REPORT_FILE
 * Listens on 127.0.0.1:PORT (0: any free port) and writes the port taken to
 * READY_FILE. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    kBufferSize = 1 << 20,
    kLineMax = 1024
};

struct Reader
{
    int fd;
    char* buffer;
    size_t start;
    size_t end;
};

static int listenOn(int port, char const* readyFile)
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    int const on = 1;
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((unsigned short)port);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, (struct sockaddr*)&address, &length) != 0) {
        perror("sink: listen");
        exit(1);
    }
    /* Written whole, then renamed into place: a reader never sees half a
     * number. */
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.partial", readyFile);
    FILE* ready = fopen(partial, "w");
    if (ready == NULL || fprintf(ready, "%d\n", ntohs(address.sin_port)) < 0 || fclose(ready) != 0 ||
        rename(partial, readyFile) != 0) {
        perror("sink: ready file");
        exit(1);
    }
    return fd;
}

/* Reads once into the empty buffer; 0 at the end of the stream or on an
 * error. */
static int fill(struct Reader* reader)
{
    ssize_t got;
    do
        got = recv(reader->fd, reader->buffer, kBufferSize, 0);
    while (got < 0 && errno == EINTR);
    reader->start = 0;
    reader->end = got > 0 ? (size_t)got : 0;
    return got > 0;
}

static unsigned long long drainRaw(struct Reader* reader)
{
    unsigned long long total = 0;
    while (fill(reader))
        total += reader->end;
    return total;
}

/* One line without its line feed into line (kLineMax bytes); 0 at the end
 * of the stream or for a line too long. */
static int readLine(struct Reader* reader, char* line)
{
    size_t used = 0;
    for (;;) {
        if (reader->start == reader->end && !fill(reader))
            return 0;
        char const c = reader->buffer[reader->start++];
        if (c == '\n') {
            line[used] = '\0';
            return 1;
        }
        if (used + 1 == kLineMax)
            return 0;
        line[used++] = c;
    }
}

/* Skips count bytes and the zero byte after them; 0 when the stream ends
 * first or the byte after them is not zero. */
static int skipFile(struct Reader* reader, unsigned long long count)
{
    while (count > 0) {
        if (reader->start == reader->end && !fill(reader))
            return 0;
        size_t const held = reader->end - reader->start;
        size_t const taken = count < held ? (size_t)count : held;
        reader->start += taken;
        count -= taken;
    }
    if (reader->start == reader->end && !fill(reader))
        return 0;
    return reader->buffer[reader->start++] == '\0';
}

static int acknowledge(int fd)
{
    return send(fd, "", 1, MSG_NOSIGNAL) == 1;
}

/* One receive-job exchange; the sizes of the control and data files. */
static void drainLpr(struct Reader* reader, unsigned long long* control, unsigned long long* data)
{
    char line[kLineMax];
    *control = *data = 0;
    if (!readLine(reader, line) || line[0] != '\2' || !acknowledge(reader->fd))
        return;
    while (readLine(reader, line) && (line[0] == '\2' || line[0] == '\3')) {
        char* end = NULL;
        unsigned long long const count = strtoull(line + 1, &end, 10);
        if (end == line + 1 || *end != ' ' || !acknowledge(reader->fd) || !skipFile(reader, count) ||
            !acknowledge(reader->fd))
            return;
        *(line[0] == '\2' ? control : data) += count;
    }
}

static void serve(int listener, int lpr, char const* reportFile)
{
    struct Reader reader = {.fd = -1, .buffer = malloc(kBufferSize), .start = 0, .end = 0};
    if (reader.buffer == NULL) {
        perror("sink: buffer");
        exit(1);
    }
    for (;;) {
        reader.fd = accept(listener, NULL, NULL);
        if (reader.fd < 0)
            continue;
        reader.start = reader.end = 0;
        FILE* report = fopen(reportFile, "a");
        if (lpr) {
            unsigned long long control = 0, data = 0;
            drainLpr(&reader, &control, &data);
            if (report != NULL)
                fprintf(report, "lpr %llu %llu\n", control, data);
        } else {
            unsigned long long const total = drainRaw(&reader);
            if (report != NULL)
                fprintf(report, "raw %llu\n", total);
        }
        close(reader.fd);
        if (report != NULL)
            fclose(report);
    }
}

int main(int argc, char** argv)
{
    if (argc != 5 || (strcmp(argv[1], "raw") != 0 && strcmp(argv[1], "lpr") != 0)) {
        fprintf(stderr, "usage: sink raw|lpr PORT READY_FILE REPORT_FILE\n");
        return 2;
    }
    serve(listenOn(atoi(argv[2]), argv[3]), strcmp(argv[1], "lpr") == 0, argv[4]);
    return 0;
}
