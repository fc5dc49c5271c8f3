#pragma once
// The backend's side of the pipe to the login controller of the job's
// user. One instance per process (Instance()); it connects on the first
// command, keeps the connection for the rest of the job and is never
// destroyed while the process runs. Every operation blocks (GetLoginInfo
// as long as the user's prompts take), returns false on failure and
// traces through the Mac function tracer; no secret of an answer (release
// key, job information) is traced. One backend thread uses it.
#include "CoreFoundation.h"
#include "ZVPipeConstants.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

class ZVPipe_Transport
{
public:
    static ZVPipe_Transport* Instance();

    // The user name offered to the controllers (retained).
    void SetPortName(CFStringRef userName);

    // "Command_Login"; all four must be CFStrings.
    bool SendJobInfo(CFStringRef server, CFStringRef printer, CFStringRef application, CFStringRef document);

    // Waits for "Command_UserJobInfo". cancelType, jobKey and costPreview
    // stay as they were when their key is missing; the references are set
    // (retained for the caller, who releases them) or to null when missing.
    // A cancel type other than 0, 1 and 99 is taken as 99.
    bool GetLoginInfo(EPipe_CancelType& cancelType, unsigned& jobKey, CFStringRef& account, CFStringRef& accountType,
                      CFStringRef& releaseKey, CFStringRef& document, CFDictionaryRef& combinedJobInfo,
                      bool& costPreview);

    bool SendJobId(unsigned jobKey, unsigned jobId);
    // A null message is sent as the empty text.
    bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message);
    bool SendJobDone(unsigned jobKey);

    // True when connected, or when the scan found the controller of the
    // port name's user (it answered "TRUE" and its listening socket is that
    // user's); gives up after zvPipeTiming().maxScans scans.
    bool Connect();
    // Closes the connection, if any.
    void Disconnect();

private:
    enum class ScanEnd
    {
        Found,
        PastRange, // every port that accepted belonged to someone else
        NoSocket,  // no further port accepted, or the cancel code is set
    };

    ZVPipe_Transport() = default;
    ~ZVPipe_Transport() = default;
    ZVPipe_Transport(ZVPipe_Transport const&) = delete;
    ZVPipe_Transport& operator=(ZVPipe_Transport const&) = delete;

    ScanEnd Scan(unsigned& port);
    bool IsJobUsersController(unsigned port);
    bool SendPortName();
    bool GetPortNameOK(bool& ok);

    // Adds "Version" and "Command" to keys and writes the message.
    bool WriteCommand(CFStringRef command, CFMutableDictionaryRef keys);
    // The next message's command and the whole dictionary, both retained
    // for the caller. False on a failed read, a body longer than
    // kPipe_MaxMessageLength (which also ends the connection) or a body
    // that is no dictionary with a "Command" text.
    bool ReadCommand(CFStringRef& command, CFDictionaryRef& keys);

    static ZVPipe_Transport* sInstance;

    ZVScopedFd m_socket;
    zvCFRef<CFStringRef> m_portName;
};
