/* The HTTPS download benchmark's server: one thread, one connection at a
 * time, TLS on OpenSSL, every body sent from one buffer filled once, in
 * large writes (OpenSSL cuts them into full records). Both clients of the
 * benchmark fetch from it.
 *
 *   GET /fixed    200 with a Content-Length and the whole buffer
 *   anything else 404 with an empty body
 *
 * Connections are kept for further requests until the client closes.
 *
 * usage: server CERT_PEM KEY_PEM READY_FILE [BYTES]   (default 256 MiB)
 * It listens on a free loopback port and writes that port to READY_FILE. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    kHeadMax = 8192,
    kWriteSize = 1 << 20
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

static int answer(SSL* tls, char const* request, char const* body, size_t size)
{
    char head[128];
    if (strncmp(request, "GET /fixed ", 11) != 0) {
        snprintf(head, sizeof head, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return sendAll(tls, head, strlen(head));
    }
    snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n", size);
    return sendAll(tls, head, strlen(head)) && sendAll(tls, body, size);
}

/* Serves request heads as they come; a request is its head alone. */
static void serve(SSL* tls, char const* body, size_t size)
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
        if (!answer(tls, head, body, size))
            return;
        size_t const used = (size_t)(end + 4 - head);
        filled -= used;
        memmove(head, head + used, filled);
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
        SSL* const tls = SSL_new(context);
        SSL_set_fd(tls, fd);
        if (SSL_accept(tls) == 1)
            serve(tls, body, size);
        SSL_shutdown(tls);
        SSL_free(tls);
        close(fd);
    }
}
