#pragma once
// Sends a job to a print queue by the line printer daemon protocol (RFC
// 1179) on TCP port 515 from a reserved source port (721 to 731; binding
// them needs root), or from any port with useOtherPorts.
//
// With dataSize 0 (unknown: print data from a pipe) the pieces go to a
// spool file without a name (0600, in $TMPDIR or /tmp), which no end of
// the process can leave behind, up to the spool limit and never into the
// last kSpoolFreeReserve bytes of its file system (a job beyond either
// fails, failure() telling which); endDocPort then sends the job with its size
// and closes it, as closePort and the destructor do. With the size given (a
// regular print file) the data goes straight to the printer, as pieces or
// as one writeDocPortFile of exactly dataSize bytes. An empty job contacts
// no printer and succeeds.
//
// A job that ends before it was delivered whole (a cancel, a refusal, a
// failed step) never stays at the printer: between two steps of the
// exchange it gets LPR's abort subcommand, which has the printer delete
// the files of the job; in the middle of a step (a file or a line partly
// sent) the connection is reset, and the printer drops the file that did not
// end with its zero byte, and with it the job.
//
// Every acknowledgement must be one zero byte; any other byte, or none,
// fails the step. Texts are cut to their RFC limits after losing their
// control characters (below 0x20, and 0x7F), so none can add a line.
#include "ZVPortMonitorIf.h"

#include <string>
#include <string_view>

class LPRMonitor : public ZVPortMonitorIf
{
public:
    LPRMonitor(std::string const& queue, std::string const& hostName, long long dataSize, bool useOtherPorts,
               bool noWaitForAck);
    ~LPRMonitor() override;

    bool openPort(unsigned long address) override;
    bool startDocPort(std::string const& user, std::string const& document) override;
    long writeDocPort(unsigned char const* data, long length) override;
    long long writeDocPortFile(int file, long long length) override;
    bool endDocPort() override;
    bool closePort() override;

    static constexpr long long kDefaultSpoolLimit = 1024LL * 1024 * 1024;
    static constexpr long long kSpoolFreeReserve = 64LL * 1024 * 1024;
    // The most a job from a pipe may spool; 0 or less keeps the default.
    void limitSpool(long long bytes);

    // The control file for the job as it would be sent, for the trace and
    // for tests: H host, P user, J document (99 bytes), l and U the data
    // file name, N document (132 bytes), each line ended by a line feed.
    std::string controlFile() const;

private:
    long spoolPiece(unsigned char const* data, long length);
    bool openSpool();
    bool spoolTakes(long length);
    long sendPiece(unsigned char const* data, long length);
    bool startedAtPrinter();
    bool startJobAtPrinter();
    bool connectToPrinter();
    bool sendLPRHeader(long long dataSize);
    long sendLPRData(char const* data, long length, bool waitForAck, bool endsStep);
    void abandonAtPrinter();
    bool receiveAcknowledgement();
    bool sendSpool();
    bool endDataFile();
    std::string fileName(std::string_view prefix) const;

    std::string m_queue;
    std::string m_hostName;
    unsigned long m_jobNumber = 0;
    bool m_useOtherPorts;
    bool m_noWaitForAck;
    bool m_firstPiece = true;
    bool m_failed = false;
    // Where the exchange with the printer is: whether a cancel can still
    // send the abort subcommand, or must close in the middle of a step.
    // kNothingSent also stands for a receive-job command not accepted: the
    // printer has no job of this connection to abort.
    enum class Stage
    {
        kNothingSent,
        kBetweenSteps,
        kInStep,
    };
    Stage m_stage = Stage::kNothingSent;
    long long m_dataSize; // a job may pass 2 GiB
    ZVScopedFd m_spool;
    std::string m_spoolFolder;
    long long m_spoolLimit = kDefaultSpoolLimit;
    long long m_spooled = 0;
};
