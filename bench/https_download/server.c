/* The HTTPS benchmarks' server: one thread, one connection at a time, TLS
 * on OpenSSL with neither session cache nor tickets (so every new
 * connection costs a full handshake, whoever the client), every body sent
 * from one buffer filled once, in large writes (OpenSSL cuts them into full
 * records). Every client of the benchmarks talks to it.
 *
 *   GET /fixed    200 with a Content-Length and the whole buffer
 *   GET /small    200 with a small body, the connection kept
 *   GET /close    the same small answer with "Connection: close", then the
 *                 connection is closed
 *   PUT ...       the body (Content-Length only) read and thrown away; 200
 *                 with an empty body (411 and close without a length)
 *   anything else 404 with an empty body
 *
 * Other connections are kept for further requests until the client closes.
 *
 * usage: server CERT_PEM KEY_PEM READY_FILE [BYTES]   (default 256 MiB)
 * It listens on a free loopback port and writes that port to READY_FILE. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    kHeadMax = 8192,
    kWriteSize = 1 << 20,
    kReadSize = 1 << 20
};

static char const kSmallBody[] = "a small answer of a few dozen bytes, for request rates\n";

/* Bytes of a request head kept across requests: the next head (or a PUT's
 * body) may arrive in the same read as the last one. */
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

static int sendAll(SSL* tls, char const* bytes, size_t size)
{
    while (size > 0) {
        size_t const piece = size < kWriteSize ? size : kWriteSize;
        size_t written = 0;
        if (SSL_write_ex(tls, bytes, piece, &written) != 1)
            return 0;
        bytes += written;
        size -= written;
    }
    return 1;
}

/* Head and body in one write when the body is small: two records sent
 * apart would wait for the client's delayed acknowledgement. */
static int sendAnswer(SSL* tls, char const* status, char const* extra, char const* body, size_t length)
{
    char answer[kHeadMax];
    int const head =
        snprintf(answer, sizeof answer, "HTTP/1.1 %s\r\nContent-Length: %zu\r\n%s\r\n", status, length, extra);
    if (length <= sizeof answer - (size_t)head) {
        memcpy(answer + head, body, length);
        return sendAll(tls, answer, (size_t)head + length);
    }
    return sendAll(tls, answer, (size_t)head) && sendAll(tls, body, length);
}

/* The value of a Content-Length field in the head, or -1 when it has none. */
static long long contentLength(char const* head)
{
    for (char const* line = strstr(head, "\r\n"); line != NULL; line = strstr(line + 2, "\r\n")) {
        if (strncasecmp(line + 2, "Content-Length:", 15) == 0)
            return strtoll(line + 17, NULL, 10);
    }
    return -1;
}

/* Reads and drops the body: first what came with the head, then the rest. */
static int dropBody(SSL* tls, struct Head* head, unsigned long long length)
{
    static char sink[kReadSize];
    size_t const buffered = head->filled - head->length;
    size_t const taken = length < buffered ? (size_t)length : buffered;
    head->length += taken;
    length -= taken;
    while (length > 0) {
        size_t got = 0;
        if (SSL_read_ex(tls, sink, length < kReadSize ? (size_t)length : kReadSize, &got) != 1)
            return 0;
        length -= got;
    }
    return 1;
}

/* 1 to keep the connection for a further request. */
static int answer(SSL* tls, struct Head* head, char const* body, size_t size)
{
    char const* const request = head->bytes;
    if (strncmp(request, "PUT ", 4) == 0) {
        long long const length = contentLength(request);
        if (length < 0) {
            sendAnswer(tls, "411 Length Required", "Connection: close\r\n", "", 0);
            return 0;
        }
        return dropBody(tls, head, (unsigned long long)length) && sendAnswer(tls, "200 OK", "", "", 0);
    }
    if (strncmp(request, "GET /small", 10) == 0 || strncmp(request, "GET /close", 10) == 0) {
        int const keep = request[5] == 's';
        return sendAnswer(tls, "200 OK", keep ? "" : "Connection: close\r\n", kSmallBody, sizeof kSmallBody - 1) &&
               keep;
    }
    if (strncmp(request, "GET /fixed ", 11) != 0)
        return sendAnswer(tls, "404 Not Found", "", "", 0);
    return sendAnswer(tls, "200 OK", "", body, size);
}

/* Reads until the buffer holds a whole head; its length (with the blank
 * line) goes to head->length. 0 when the client left or the head is too
 * long. */
static int readHead(SSL* tls, struct Head* head)
{
    char* end;
    while ((head->bytes[head->filled] = '\0', end = strstr(head->bytes, "\r\n\r\n")) == NULL) {
        size_t got = 0;
        if (head->filled == kHeadMax - 1 ||
            SSL_read_ex(tls, head->bytes + head->filled, kHeadMax - 1 - head->filled, &got) != 1)
            return 0;
        head->filled += got;
    }
    head->length = (size_t)(end + 4 - head->bytes);
    return 1;
}

static void serve(SSL* tls, char const* body, size_t size)
{
    static struct Head head;
    head.filled = 0;
    while (readHead(tls, &head) && answer(tls, &head, body, size)) {
        head.filled -= head.length;
        memmove(head.bytes, head.bytes + head.length, head.filled);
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

static SSL_CTX* makeContext(char const* certificate, char const* key)
{
    SSL_CTX* const context = SSL_CTX_new(TLS_server_method());
    if (context == NULL || SSL_CTX_use_certificate_chain_file(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1) {
        fprintf(stderr, "server: cannot load %s and %s\n", certificate, key);
        exit(1);
    }
    /* No resumption: a client that caches sessions and one that does not
     * pay the same handshake. */
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    return context;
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
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: server CERT_PEM KEY_PEM READY_FILE [BYTES]\n");
        return 2;
    }
    size_t const size = argc == 5 ? strtoull(argv[4], NULL, 10) : (size_t)256 << 20;
    char* const body = makeBody(size);
    SSL_CTX* const context = makeContext(argv[1], argv[2]);
    signal(SIGPIPE, SIG_IGN);
    int port = 0;
    int const listener = listenOnFreePort(&port);
    writeReady(argv[3], port);
    for (;;) {
        int const fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        int const on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* const tls = SSL_new(context);
        SSL_set_fd(tls, fd);
        if (SSL_accept(tls) == 1)
            serve(tls, body, size);
        SSL_shutdown(tls);
        SSL_free(tls);
        close(fd);
    }
}
