/* The download benchmark's server, as fast as a loopback server can be:
 * one thread, one connection at a time, every body sent from one buffer
 * that is filled once. Both clients of the benchmark fetch from it.
 *
 *   GET /fixed    200 with a Content-Length and the whole buffer
 *   GET /chunked  200 with the same bytes in 32 KiB chunks
 *   anything else 404 with an empty body
 *
 * Connections are kept for further requests until the client closes.
 *
 * usage: server READY_FILE [BYTES]   (default 256 MiB)
 * It listens on a free loopback port and writes that port to READY_FILE. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

enum
{
    kHeadMax = 8192,
    kChunk = 32768,
    kChunksPerWrite = 256 /* three iovecs each: within the 1024 one writev takes */
};

static char const kChunkLine[] = "8000\r\n";
static char const kLineEnd[] = "\r\n";

struct Head
{
    char bytes[kHeadMax];
    size_t filled;
    size_t length;
};

static int listenOnFreePort(int* port)
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    socklen_t size = sizeof address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, (struct sockaddr*)&address, &size) != 0) {
        perror("server: listen");
        exit(1);
    }
    *port = ntohs(address.sin_port);
    return fd;
}

/* Writes every part, resuming after short writes; 0 when the client left. */
static int sendAll(int fd, struct iovec* parts, int count)
{
    while (count > 0) {
        ssize_t n = writev(fd, parts, count);
        if (n < 0)
            return 0;
        while (count > 0 && (size_t)n >= parts->iov_len) {
            n -= (ssize_t)parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = (char*)parts->iov_base + n;
            parts->iov_len -= (size_t)n;
        }
    }
    return 1;
}

static int sendText(int fd, char const* text)
{
    struct iovec part = {(void*)text, strlen(text)};
    return sendAll(fd, &part, 1);
}

static int sendFixed(int fd, char const* body, size_t size)
{
    char head[128];
    snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n", size);
    struct iovec parts[2] = {{head, strlen(head)}, {(void*)body, size}};
    return sendAll(fd, parts, 2);
}

/* Up to kChunksPerWrite chunks of the body from offset, framed in place by
 * iovecs so no byte of the body is copied; the bytes of body they took.
 * Only the body's last chunk can be short, so one size line buffer serves. */
static size_t frameChunks(char const* body, size_t size, size_t offset, struct iovec* parts, int* count, char* sizeLine,
                          size_t sizeLineMax)
{
    size_t const start = offset;
    *count = 0;
    for (int n = 0; n < kChunksPerWrite && offset < size; ++n) {
        size_t const length = size - offset < kChunk ? size - offset : kChunk;
        char const* line = kChunkLine;
        if (length != kChunk) {
            snprintf(sizeLine, sizeLineMax, "%zx\r\n", length);
            line = sizeLine;
        }
        parts[(*count)++] = (struct iovec){(void*)line, strlen(line)};
        parts[(*count)++] = (struct iovec){(void*)(body + offset), length};
        parts[(*count)++] = (struct iovec){(void*)kLineEnd, 2};
        offset += length;
    }
    return offset - start;
}

static int sendChunked(int fd, char const* body, size_t size)
{
    struct iovec parts[3 * kChunksPerWrite];
    char sizeLine[32];
    int count = 0;
    if (!sendText(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
        return 0;
    for (size_t offset = 0; offset < size;) {
        offset += frameChunks(body, size, offset, parts, &count, sizeLine, sizeof sizeLine);
        if (!sendAll(fd, parts, count))
            return 0;
    }
    return sendText(fd, "0\r\n\r\n");
}

/* Reads the next request head; 0 when the client left or sent too much.
 * Bytes after the head stay in the buffer for the next request. */
static int readHead(int fd, struct Head* head)
{
    if (head->length > 0) {
        head->filled -= head->length;
        memmove(head->bytes, head->bytes + head->length, head->filled);
        head->length = 0;
    }
    for (;;) {
        head->bytes[head->filled] = '\0';
        char const* end = strstr(head->bytes, "\r\n\r\n");
        if (end != NULL) {
            head->length = (size_t)(end + 4 - head->bytes);
            return 1;
        }
        if (head->filled == kHeadMax - 1)
            return 0;
        ssize_t const n = read(fd, head->bytes + head->filled, kHeadMax - 1 - head->filled);
        if (n <= 0)
            return 0;
        head->filled += (size_t)n;
    }
}

static int answer(int fd, char const* request, char const* body, size_t size)
{
    if (strncmp(request, "GET /fixed ", 11) == 0)
        return sendFixed(fd, body, size);
    if (strncmp(request, "GET /chunked ", 13) == 0)
        return sendChunked(fd, body, size);
    return sendText(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

static void serve(int fd, char const* body, size_t size)
{
    struct Head head = {.filled = 0, .length = 0};
    for (;;) {
        if (!readHead(fd, &head) || !answer(fd, head.bytes, body, size))
            return;
    }
}

static char* makeBody(size_t size)
{
    char* const body = malloc(size > 0 ? size : 1);
    if (body == NULL) {
        perror("server: body");
        exit(1);
    }
    for (size_t i = 0; i < size; ++i)
        body[i] = (char)(i % 251);
    return body;
}

/* Written whole, then renamed into place: a reader never sees half a port. */
static void writeReady(char const* path, int port)
{
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.partial", path);
    FILE* const ready = fopen(partial, "w");
    if (ready == NULL || fprintf(ready, "%d\n", port) < 0 || fclose(ready) != 0 || rename(partial, path) != 0) {
        perror("server: ready file");
        exit(1);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: server READY_FILE [BYTES]\n");
        return 2;
    }
    size_t const size = argc == 3 ? strtoull(argv[2], NULL, 10) : (size_t)256 << 20;
    char* const body = makeBody(size);
    signal(SIGPIPE, SIG_IGN);
    int port = 0;
    int const listener = listenOnFreePort(&port);
    writeReady(argv[1], port);
    for (;;) {
        int const fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        serve(fd, body, size);
        close(fd);
    }
}
