#pragma once
// A port monitor (portmon): how zvpmon, the capture backend ("PMon"), sends a job straight to a printer.
//
// What the capture backend's passthrough copy calls to send one job to a
// printer: openPort(address), startDocPort(user, document), writeDocPort for
// each piece of print data until one is refused (or, for a regular file,
// one writeDocPortFile of the whole rest), endDocPort(), closePort(),
// then delete (which closes again). One monitor per job; single-threaded;
// nothing is thrown. The defaults do nothing and succeed (writeDocPort
// accepts nothing).
#include "ZVNetworkInfo.h"

#include <memory>
#include <string>

class ZVPortMonitorIf
{
public:
    ZVPortMonitorIf();
    virtual ~ZVPortMonitorIf();
    ZVPortMonitorIf(ZVPortMonitorIf const&) = delete;
    ZVPortMonitorIf& operator=(ZVPortMonitorIf const&) = delete;

    // address: the printer's IPv4 address in network byte order.
    virtual bool openPort(unsigned long address);
    virtual bool startDocPort(std::string const& user, std::string const& document);
    // length when the whole piece was taken; 0 when it was not, which ends
    // the job (a piece is never sent again on a new connection, where the
    // printer would take it as a new job).
    virtual long writeDocPort(unsigned char const* data, long length);
    // The same for length bytes of a regular file from its offset (which
    // moves past them), sent without passing through this process; length
    // when all were taken, else 0, which ends the job.
    virtual long long writeDocPortFile(int file, long long length);
    virtual bool endDocPort();
    virtual bool closePort();
    // Why the job failed on this side of the printer (its spool, say),
    // for the job's ERROR line; empty when the printer's side is the cause.
    std::string const& failure() const { return m_failure; }
    // The job is beyond what this monitor can ever send (its spool's
    // bound): it fails the same way on every try.
    bool jobTooLarge() const { return m_jobTooLarge; }

protected:
    unsigned long m_address = 0;
    std::unique_ptr<ZVNetworkInfo> m_network;
    std::string m_user;
    std::string m_document;
    std::string m_failure;
    bool m_jobTooLarge = false;
};
