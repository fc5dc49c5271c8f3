/* The REST upload benchmark's sink: answers as the routing daemon's REST
 * side would, reading and throwing away every body. One thread, one
 * connection at a time, TLS on OpenSSL, kept for further requests until
 * the client closes.
 *
 *   POST ...   201 with Location: /inputqueue/1
 *   GET ...    200 with {"TrackingMode":"Track"}
 *   PUT ...    200 with an empty body (after the whole body was read)
 *
 * usage: sink CERT_PEM KEY_PEM READY_FILE PORT
 * Listens on 127.0.0.1:PORT and writes the port to READY_FILE. */
#include <arpa/inet.h>
#include <netinet/in.h>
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
    kDiscardSize = 1 << 18
};

static int listenOn(int port)
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    int const on = 1;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((unsigned short)port);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 64) != 0) {
        perror("sink: listen");
        exit(1);
    }
    return fd;
}

static int sendText(SSL* tls, char const* text)
{
    size_t written = 0;
    return SSL_write_ex(tls, text, strlen(text), &written) == 1;
}

static int answer(SSL* tls, char const* request)
{
    if (strncmp(request, "POST ", 5) == 0)
        return sendText(tls, "HTTP/1.1 201 Created\r\nLocation: /inputqueue/1\r\nContent-Length: 0\r\n\r\n");
    if (strncmp(request, "GET ", 4) == 0)
        return sendText(tls, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n"
                             "{\"TrackingMode\":\"Track\"}");
    return sendText(tls, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

/* The Content-Length of a request head; 0 without one. */
static size_t bodyLength(char const* head)
{
    for (char const* line = strstr(head, "\r\n"); line != NULL; line = strstr(line + 2, "\r\n"))
        if (strncasecmp(line + 2, "Content-Length:", 15) == 0)
            return strtoull(line + 17, NULL, 10);
    return 0;
}

/* Reads and drops the body bytes not already in the head buffer. */
static int discard(SSL* tls, size_t left)
{
    static char scratch[kDiscardSize];
    while (left > 0) {
        size_t got = 0;
        if (SSL_read_ex(tls, scratch, left < kDiscardSize ? left : kDiscardSize, &got) != 1)
            return 0;
        left -= got;
    }
    return 1;
}

static void serve(SSL* tls)
{
    char head[kHeadMax];
    size_t filled = 0;
    for (;;) {
        char* end;
        while ((head[filled] = '\0', end = strstr(head, "\r\n\r\n")) == NULL) {
            size_t got = 0;
            if (filled == kHeadMax - 1 || SSL_read_ex(tls, head + filled, kHeadMax - 1 - filled, &got) != 1)
                return;
            filled += got;
        }
        size_t const used = (size_t)(end + 4 - head);
        size_t const body = bodyLength(head);
        size_t const held = filled - used < body ? filled - used : body;
        if (!discard(tls, body - held) || !answer(tls, head))
            return;
        filled -= used + held;
        memmove(head, head + used + held, filled);
    }
}

static SSL_CTX* makeContext(char const* certificate, char const* key)
{
    SSL_CTX* const context = SSL_CTX_new(TLS_server_method());
    if (context == NULL || SSL_CTX_use_certificate_chain_file(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1) {
        fprintf(stderr, "sink: cannot load %s and %s\n", certificate, key);
        exit(1);
    }
    return context;
}

/* Written whole, then renamed into place: a reader never sees half a port. */
static void writeReady(char const* path, int port)
{
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.partial", path);
    FILE* const ready = fopen(partial, "w");
    if (ready == NULL || fprintf(ready, "%d\n", port) < 0 || fclose(ready) != 0 || rename(partial, path) != 0) {
        perror("sink: ready file");
        exit(1);
    }
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: sink CERT_PEM KEY_PEM READY_FILE PORT\n");
        return 2;
    }
    int const port = atoi(argv[4]);
    SSL_CTX* const context = makeContext(argv[1], argv[2]);
    signal(SIGPIPE, SIG_IGN);
    int const listener = listenOn(port);
    writeReady(argv[3], port);
    for (;;) {
        int const fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        SSL* const tls = SSL_new(context);
        SSL_set_fd(tls, fd);
        if (SSL_accept(tls) == 1)
            serve(tls);
        SSL_shutdown(tls);
        SSL_free(tls);
        close(fd);
    }
}
