/*
 * Passes the print data unchanged to the network object. openPort stores the address and port, and
 * with holdPortOpen starts connecting in a background thread. startDocPort then connects, first
 * waiting for that thread to end. The write methods send, and closePort or the destructor closes
 * the connection.
 */
#include "RawPortMonitor.h"

#include "ZVTraceFunction.h"

#include <ios>

RawPortMonitor::RawPortMonitor(unsigned long port, bool holdPortOpen) : m_holdPortOpen(holdPortOpen), m_port(port) {}

RawPortMonitor::~RawPortMonitor()
{
    closePort();
}

bool RawPortMonitor::openPort(unsigned long address)
{
    ZVTraceFunction scope(L"RawPortMonitor::openPort", eFuncRetVoid, nullptr, true);
    m_address = address;
    scope.log(L"IP: ", std::hex, address, std::dec, L" Port : ", m_port, L" HoldPortOpen: ", m_holdPortOpen);
    // The local port argument 0 keeps whatever source port was set before.
    m_network->SetSocketAddress(address, static_cast<unsigned short>(m_port), 0);
    if (m_holdPortOpen)
        m_network->ConnectSocketAsync();
    return true;
}

bool RawPortMonitor::startDocPort(std::string const& user, std::string const& document)
{
    m_user = user;
    m_document = document;
    return m_network->ConnectSocket();
}

long RawPortMonitor::writeDocPort(unsigned char const* data, long length)
{
    int const sent = m_network->PrinterSend(reinterpret_cast<char const*>(data), static_cast<int>(length), 0);
    // Any short count, the 0 of a failed send included, becomes 0 through tookPart: for example,
    // 1000 of 4096 bytes sent returns 0.
    return sent == length ? length : static_cast<long>(tookPart(sent, length));
}

long long RawPortMonitor::writeDocPortFile(int file, long long length)
{
    long long const sent = m_network->PrinterSendFile(file, length, 0);
    return sent == length ? length : tookPart(sent, length);
}

// The printer has taken part of the job; the rest on a new connection would
// print as a job of its own, so the job fails here instead.
long long RawPortMonitor::tookPart(long long sent, long long length)
{
    ZVTraceFunction scope(L"RawPortMonitor::writeDocPort", eFuncRetVoid, nullptr, true);
    scope << eZVSeverityError;
    scope.log(L"Sent ", sent, L" of ", length, L" bytes; the job is not sent again");
    return 0;
}

bool RawPortMonitor::endDocPort()
{
    return true;
}

bool RawPortMonitor::closePort()
{
    m_network->CloseSocket();
    return true;
}
