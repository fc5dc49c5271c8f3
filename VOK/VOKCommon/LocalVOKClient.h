#pragma once
// The backend's client of the local routing daemon's parameter-list
// requests on 127.0.0.1 port 2938. One object holds one connection, opened
// on first need: plain TCP, the in-band switch to TLS (which the daemon may
// ignore), then the logon with the system pass phrase. Every request
// blocks the calling thread, returns true only when the daemon accepted
// it, and otherwise leaves a non-zero code and, where there is one, a
// message in m_ulLastErrorCode and m_sLastErrorMsg. Each exchange has a
// deadline as a whole, however many reads it takes: the opening (connect,
// switch and logon) kOpenSeconds, each request kRequestSeconds.
// A request is sent again, on a newly opened and logged-on connection,
// only when the daemon cannot have acted on it: no byte of its answer came
// and the wait did not run out. Nothing is sent on a connection whose far
// end is held by a user other than root or a service account of the shared
// preferences (kUntrustedDaemon, the reason in m_sLastErrorMsg), each
// reconnect checked again. Nothing secret is traced. One thread.
#include "ZVHttpClientSocketSyncConnection.h"
#include "ZVSyncLogon.h"
#include "ZVSyncURLCall.h"

#include <functional>
#include <string>

class LocalVOKClient
{
public:
    explicit LocalVOKClient(std::string host);
    ~LocalVOKClient();
    LocalVOKClient(LocalVOKClient const&) = delete;
    LocalVOKClient& operator=(LocalVOKClient const&) = delete;

    bool Connect();
    void resetErrorCode();
    void setHostname();
    // 0, or 16 when no workstation name can be found.
    unsigned long zvAssertHostName();
    bool doRequest(ZVSyncURLCall* call);
    bool checkReturnCode(ZVParsedParameterListIf const* list);

    bool GetPrinterInformation(std::wstring printer, std::wstring portName, std::wstring& host, std::wstring& queue,
                               std::wstring& model, std::wstring& unused, std::wstring& pageCounters,
                               std::wstring& extraInfo, unsigned long& linesPerPage, unsigned long& portNumber,
                               bool& holdPortOpen, bool& noWaitForAck, bool& trackMonoTwinAsBW);
    bool RegisterPrinter(std::wstring const& printer, std::wstring const& host, std::wstring const& queue,
                         std::wstring const& port, std::wstring const& manufacturer, std::wstring const& model,
                         bool holdPortOpen);
    bool DeRegisterPrinter(std::wstring printer, std::wstring port);
    bool RegisterJob(unsigned long spoolerJobId, std::wstring const& jobGuid, std::wstring const& printerName,
                     bool doPageCount, bool needCostPreview, wchar_t const* primaryId, wchar_t const* secondaryId,
                     wchar_t const* accountName, wchar_t const* accountType, unsigned long jobGroupId,
                     unsigned long& vokJobId);
    bool StartJob(unsigned long jobId, std::wstring const& printerName, std::wstring const& printerPort,
                  std::wstring const& userId, std::wstring const& documentName, unsigned long& vokJobId,
                  std::wstring& certificate, std::wstring& spoolFile, unsigned long& processingMask,
                  unsigned long& jobSize, unsigned long& maxPages, std::wstring& accountingInfo,
                  std::wstring& rulesFile);
    bool EndJob(unsigned long vokJobId, std::wstring jobProperties, unsigned long disposition);
    bool GetPrinters(std::wstring& printers);
    bool GetNewJobID(unsigned long& jobId);
    bool GetPrinterModels(std::wstring& models);
    bool SetReleaseKey(unsigned long vokJobId, std::wstring const& releaseKey);
    bool AddJobInfo(unsigned long vokJobId, std::wstring const& jobInformation);

    // Read by the owner after a failed request; the workstation name is
    // replaced by the owner after Connect.
    std::string m_sLastErrorMsg;
    unsigned long m_ulLastErrorCode = 0;
    // Whether an answer to the last request came, refusal or not: false
    // when no connection or no answer came, or the answer did not end
    // within the request's deadline (a daemon that went away, fell silent
    // or sends a byte now and then).
    bool m_bLastAnswered = false;
    // Whether the last request ended at its deadline.
    bool m_bLastRanOut = false;
    std::wstring m_wsHostname;

    static constexpr unsigned short kPort = 2938;
    static constexpr unsigned long kRequestSeconds = 15;
    static constexpr unsigned long kOpenSeconds = 40;
    static constexpr unsigned long kUntrustedDaemon = 71001;
    // EndJob's disposition for a job the client gave up before its data
    // arrived whole (a cancel, a failure, a run that was killed): the value
    // the routing server's own end request gives its cancel flag. A job
    // whose upload ended whole needs no EndJob: its end mark completes it.
    static constexpr unsigned long kJobAbandoned = 1;

private:
    using Writer = std::function<int(ZVParameterListBuilder&)>;
    using Reader = std::function<void(ZVParsedParameterListIf const&)>;

    bool open();
    unsigned long openPlain();
    unsigned long upgrade();
    unsigned long logon();
    bool reopen();
    void closeConnection();
    void destroyConnection();
    unsigned long requestOnce(ZVSyncURLCall& call);
    bool wasNotExecuted(ZVSyncURLCall const& call, unsigned long long bytesBefore) const;
    bool request(char const* name, char const* path, Writer const& write, Reader const& read);
    bool send(char const* name, char const* path, Writer const& write, ZVSyncURLCall& call);
    bool fail(char const* name, unsigned long code, std::string const& why);
    void traceFailure(char const* name);

    // Members, so that they go in reverse order: the logon before the
    // connection it runs on.
    ZVHttpClientSocketSyncConnection m_connection;
    ZVSyncLogon m_logon;
    bool m_connected = false;
    std::string m_host;
};
