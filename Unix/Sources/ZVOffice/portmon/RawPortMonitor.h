#pragma once
// Sends the print data unchanged over one TCP connection, made by
// startDocPort (or, with holdPortOpen, from a thread at openPort).
#include "ZVPortMonitorIf.h"

class RawPortMonitor : public ZVPortMonitorIf
{
public:
    RawPortMonitor(unsigned long port, bool holdPortOpen);
    ~RawPortMonitor() override;

    bool openPort(unsigned long address) override;
    bool startDocPort(std::string const& user, std::string const& document) override;
    long writeDocPort(unsigned char const* data, long length) override;
    long long writeDocPortFile(int file, long long length) override;
    bool endDocPort() override;
    bool closePort() override;

private:
    static long long tookPart(long long sent, long long length);

    bool m_holdPortOpen;
    unsigned long m_port;
};
