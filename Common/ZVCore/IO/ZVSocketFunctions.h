#pragma once
// Free socket helpers of the core: name resolution to numeric text, IPv4
// text and number conversions, the local address of a socket, the text
// splitter the address tests use, and a guard that closes a socket. None
// throws; each answers empty text, false, 0xFFFFFFFF or a result code.
// Look-ups block on the resolver. (The other host-kind tests and the
// reverse look-up are in zvHostNames.h.)
#include <string>
#include <vector>

// The first IPv4 address of the host as numeric text, else its first IPv6
// address (never with ipv4Only); empty when there is none or the look-up
// fails (traced at severity 7).
std::string zvResolveHost(std::string const& host, bool ipv4Only);
std::wstring zvResolveHost(std::wstring const& host, bool ipv4Only);

// The host's IPv4 address in host byte order (first octet highest) and as
// text; false, with ip 0, for an empty host or one without an IPv4 address.
bool getIPFromHostName(std::wstring const& host, unsigned long& ip, std::wstring& ipText);

// Dotted text of the low 32 bits, taken as network byte order unless swap
// is set (a host-order value is given with swap true).
std::wstring getIPAddress(unsigned long ip, bool swap);

// The address in network byte order (byte-reversed with swap). Text that
// inet_addr refuses but that has four "."-separated parts is read part by
// part, each decimal modulo 256; anything else is 0xFFFFFFFF.
unsigned long sToIPAddress(std::wstring const& text, bool swap);

// True for a text of exactly four "."-separated parts, whatever they hold.
bool isIPAddress(std::wstring const& text);

// The local IPv4 address of the socket as dotted text: 0; 5 for socket -1;
// 1 when it cannot be read.
unsigned long zvGetIPAddrFromSocket(int socket, std::wstring& ip);

// True when the text is a numeric IPv6 address.
bool IsHostIPV6(std::string const& host);

// The text cut at every occurrence of the delimiter, empty pieces included;
// an empty text gives no piece. The delimiter must not be empty.
std::vector<std::wstring> ZVstrtok(std::wstring const& text, std::wstring const& delimiter);

// Shuts a socket variable's descriptor down both ways, closes it and sets
// the variable to -1 when the guard ends armed.
class SafeSocket
{
public:
    explicit SafeSocket(int& socket) : m_socket(socket) {}
    ~SafeSocket();
    SafeSocket(SafeSocket const&) = delete;
    SafeSocket& operator=(SafeSocket const&) = delete;

    // The socket was handed on: the guard leaves it alone.
    void disarm() { m_armed = false; }

private:
    int& m_socket;
    bool m_armed = true;
};
