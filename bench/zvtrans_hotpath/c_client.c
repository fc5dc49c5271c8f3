/* The floor for zvtrans's upload: the same requests to the relay, with the
 * same headers and body sizes, each on a new connection, made as plainly as
 * C allows (one writev of head and body, the answer read by its
 * Content-Length and checked with strstr). The token is a fixed string of
 * the real token's length: the stub does not check it.
 *
 * Built with -DZV_CHECK_RELAY_HOLDER it is the floor of a client that trusts
 * the relay only for who holds its socket, as zvtrans does: after each
 * connect, before the first byte, the kernel is asked for the relay's end
 * of that very connection (one exact sock_diag look-up by its four
 * addresses and ports, on a netlink socket kept open for the run), which
 * must be root's. That is three system calls a request: getsockname,
 * sendto and recv.
 *
 * Built with -DZV_ASK_CONTROLLER it also makes zvtrans's exchange with the
 * login controller, plainly: on the first port of 1950..1960 whose
 * controller answers "Command_PortNameOK" for the user it runs as, it asks
 * "Command_Login" and waits for "Command_UserJobInfo" before StartJob, then
 * tells "Command_JobID" and at the end "Command_JobDone". Frames are a
 * 4-byte length in host order and an XML property list; an answer is
 * checked only for its command.
 *
 * usage: c_client PORT PRINTER USER DOCUMENT FILE */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef ZV_CHECK_RELAY_HOLDER
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#endif
#ifdef ZV_ASK_CONTROLLER
#include <pwd.h>
#include <stdint.h>
#endif

enum
{
    kBlock = 32768,
    kAnswerMax = 8192
};

static char const kToken[] = "8E8DB45ED9637451BEECC9786CFC99015E3B3201EB76C1E5044EEF9C5C1BAEEE";
static char const kServices[] = "http://127.0.0.1:2938/System/VOK/JobSubmissionServices/";

static int g_port;

static void fail(char const* what)
{
    fprintf(stderr, "c_client: %s\n", what);
    exit(1);
}

#ifdef ZV_CHECK_RELAY_HOLDER
static int g_diag = -1;

struct DiagRequest
{
    struct nlmsghdr header;
    struct inet_diag_req_v2 body;
};

/* The relay's end of the connection: its source is the relay's address,
 * its destination ours. */
static void checkRelayHolder(int fd, struct sockaddr_in const* relay)
{
    struct sockaddr_in local;
    socklen_t length = sizeof local;
    if (getsockname(fd, (struct sockaddr*)&local, &length) != 0)
        fail("getsockname failed");
    if (g_diag < 0 && (g_diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) < 0)
        fail("no sock_diag socket");
    struct DiagRequest request;
    memset(&request, 0, sizeof request);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << TCP_ESTABLISHED;
    request.body.id.idiag_src[0] = relay->sin_addr.s_addr;
    request.body.id.idiag_sport = relay->sin_port;
    request.body.id.idiag_dst[0] = local.sin_addr.s_addr;
    request.body.id.idiag_dport = local.sin_port;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    struct sockaddr_nl kernel;
    memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (sendto(g_diag, &request, sizeof request, 0, (struct sockaddr*)&kernel, sizeof kernel) != sizeof request)
        fail("the sock_diag request failed");
    union
    {
        struct nlmsghdr header;
        char bytes[8192];
    } answer;
    ssize_t const got = recv(g_diag, answer.bytes, sizeof answer.bytes, 0);
    if (got < (ssize_t)NLMSG_LENGTH(sizeof(struct inet_diag_msg)) || answer.header.nlmsg_type != SOCK_DIAG_BY_FAMILY)
        fail("the kernel did not find the relay's end");
    struct inet_diag_msg const* const message = NLMSG_DATA(&answer.header);
    if (message->idiag_state != TCP_ESTABLISHED || message->idiag_uid != 0)
        fail("the relay's end is not root's");
}
#endif

static int connectToRelay(void)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)g_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0)
        fail("cannot connect to the relay");
#ifdef ZV_CHECK_RELAY_HOLDER
    checkRelayHolder(fd, &address);
#endif
    return fd;
}

static void sendAll(int fd, struct iovec* parts, int count)
{
    while (count > 0) {
        ssize_t n = writev(fd, parts, count);
        if (n < 0)
            fail("write failed");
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
}

#ifdef ZV_ASK_CONTROLLER
enum
{
    kFirstControllerPort = 1950,
    kLastControllerPort = 1960,
    kFrameMax = 65536
};

static int g_controller = -1;

static int readAll(int fd, char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t const n = read(fd, bytes, length);
        if (n <= 0)
            return 0;
        bytes += n;
        length -= (size_t)n;
    }
    return 1;
}

/* One frame: COMMAND and the <key>/<string> pairs in KEYS. */
static void tellController(int fd, char const* command, char const* keys)
{
    char frame[4096];
    int const length = snprintf(frame + 4, sizeof frame - 4,
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                "<key>Command</key><string>%s</string>\n<key>Version</key><string>2</string>\n"
                                "%s</dict>\n</plist>\n",
                                command, keys);
    uint32_t const size = (uint32_t)length;
    memcpy(frame, &size, 4);
    struct iovec whole = {frame, 4 + (size_t)length};
    sendAll(fd, &whole, 1);
}

/* Whether the next frame holds COMMAND. */
static int controllerAnswered(int fd, char const* command)
{
    static char body[kFrameMax + 1];
    uint32_t size = 0;
    if (!readAll(fd, (char*)&size, 4) || size > kFrameMax || !readAll(fd, body, size))
        return 0;
    body[size] = '\0';
    char wanted[128];
    snprintf(wanted, sizeof wanted, "<string>%s</string>", command);
    return strstr(body, wanted) != NULL;
}

static int controllerOn(int port, char const* user)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("no socket");
    char keys[512];
    snprintf(keys, sizeof keys, "<key>PortName</key><string>%s</string>\n", user);
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    tellController(fd, "Command_PortName", keys);
    if (controllerAnswered(fd, "Command_PortNameOK"))
        return fd;
    close(fd);
    return -1;
}

static void askController(char const* printer, char const* document)
{
    struct passwd const* const user = getpwuid(geteuid());
    if (user == NULL)
        fail("no user name");
    for (int port = kFirstControllerPort; port <= kLastControllerPort && g_controller < 0; ++port)
        g_controller = controllerOn(port, user->pw_name);
    if (g_controller < 0)
        fail("no login controller answered");
    char keys[1024];
    snprintf(keys, sizeof keys,
             "<key>Application</key><string></string>\n<key>CupsJobID</key><string>1</string>\n"
             "<key>Document</key><string>%s</string>\n<key>Printer</key><string>%s</string>\n"
             "<key>Server</key><string>127.0.0.1</string>\n",
             document, printer);
    tellController(g_controller, "Command_Login", keys);
    if (!controllerAnswered(g_controller, "Command_UserJobInfo"))
        fail("the login controller did not answer the job");
}

static void tellControllerJob(char const* command, unsigned jobId)
{
    char keys[256];
    int const length = snprintf(keys, sizeof keys, "<key>JobKey</key><string>1</string>\n");
    if (jobId != 0)
        snprintf(keys + length, sizeof keys - (size_t)length, "<key>JobID</key><string>%u</string>\n", jobId);
    tellController(g_controller, command, keys);
}
#endif

/* Reads the whole answer into ANSWER (NUL-terminated); returns its body. */
static char const* readAnswer(int fd, char* answer)
{
    size_t filled = 0;
    for (;;) {
        ssize_t const n = read(fd, answer + filled, kAnswerMax - 1 - filled);
        if (n <= 0)
            fail("the relay's answer ended early");
        filled += (size_t)n;
        answer[filled] = '\0';
        char const* const end = strstr(answer, "\r\n\r\n");
        char const* const length = strstr(answer, "Content-Length:");
        if (end != NULL && length != NULL && answer + filled >= end + 4 + atol(length + 15))
            return end + 4;
    }
}

/* One request on a new connection; returns the VOKJobId answered, if any. */
static unsigned call(char const* service, unsigned jobId, char const* body, size_t length)
{
    char head[1024];
    char jobHeader[32] = "";
    if (jobId != 0)
        snprintf(jobHeader, sizeof jobHeader, "VOKJobId: %x\r\n", jobId);
    int const headLength = snprintf(head, sizeof head,
                                    "POST /System/ZVSharedEngine/CallServer HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                                    "ZV-Target-Url: %s%s\r\nContent-Type: text/xml\r\nZVAuthInfo: %s\r\n"
                                    "%sContent-Length: %zu\r\n\r\n",
                                    g_port, kServices, service, kToken, jobHeader, length);
    struct iovec parts[2] = {{head, (size_t)headLength}, {(void*)body, length}};
    int const fd = connectToRelay();
    sendAll(fd, parts, 2);
    char answer[kAnswerMax];
    char const* const reply = readAnswer(fd, answer);
    close(fd);
    if (strncmp(answer, "HTTP/1.1 200", 12) != 0 || strstr(reply, "<RetVal>0</RetVal>") == NULL)
        fail("the relay refused a request");
    char const* const id = strstr(reply, "<VOKJobId>");
    return id != NULL ? (unsigned)strtoul(id + 10, NULL, 10) : 0;
}

static unsigned startJob(char const* printer, char const* user, char const* document)
{
    char workstation[256];
    char body[2048];
    if (gethostname(workstation, sizeof workstation) != 0)
        fail("no host name");
    int const length = snprintf(body, sizeof body,
                                "<Request><PrintServer>127.0.0.1</PrintServer><Printer>%s</Printer>"
                                "<SubmitAccount>%s</SubmitAccount><SubmitAccountType></SubmitAccountType>"
                                "<DocumentName>%s</DocumentName><ClientWorkstation>%s</ClientWorkstation>"
                                "<CostPreview>0</CostPreview></Request>",
                                printer, user, document, workstation);
    unsigned const jobId = call("StartJob", 0, body, (size_t)length);
    if (jobId == 0)
        fail("no job id");
    return jobId;
}

static void upload(char const* path, unsigned jobId)
{
    static char block[kBlock];
    int const fd = open(path, O_RDONLY);
    if (fd < 0)
        fail("cannot open the file");
    for (;;) {
        size_t filled = 0;
        ssize_t n = 0;
        while (filled < kBlock && (n = read(fd, block + filled, kBlock - filled)) > 0)
            filled += (size_t)n;
        if (n < 0)
            fail("cannot read the file");
        if (filled == 0)
            break;
        call("WriteBinaryJobBuffer", jobId, block, filled);
    }
    close(fd);
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: c_client PORT PRINTER USER DOCUMENT FILE\n");
        return 2;
    }
    g_port = atoi(argv[1]);
#ifdef ZV_ASK_CONTROLLER
    askController(argv[2], argv[4]);
#endif
    unsigned const jobId = startJob(argv[2], argv[3], argv[4]);
#ifdef ZV_ASK_CONTROLLER
    tellControllerJob("Command_JobID", jobId);
#endif
    upload(argv[5], jobId);
    char end[128];
    int const length = snprintf(end, sizeof end, "<Request><VOKJobId>%u</VOKJobId><Cancel>0</Cancel></Request>", jobId);
    call("EndJob", 0, end, (size_t)length);
#ifdef ZV_ASK_CONTROLLER
    tellControllerJob("Command_JobDone", 0);
    close(g_controller);
#endif
    return 0;
}
