#pragma once
// The backend's side of the pipe to the login controller of the job's
// user. One instance per process (Instance()); it connects on the first
// command, keeps the connection for the rest of the job and is never
// destroyed while the process runs. Every operation blocks (GetLoginInfo
// as long as the user's prompts take, up to the answer limit), returns
// false on failure and traces through the Mac function tracer; no secret
// of an answer (release key, job information) is traced. One backend
// thread uses it.
#include "CoreFoundation.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_Frame.h"
#include "ZVPipe_LoginAnswer.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

class zvCFunctionTracer;

class ZVPipe_Transport
{
public:
    static ZVPipe_Transport* Instance();

    // The user name offered to the controllers (retained).
    void SetPortName(CFStringRef userName);

    // "Command_Login"; all four must be CFStrings. cupsJobId, unless 0,
    // goes with it as kPipe_Key_CupsJobID.
    bool SendJobInfo(CFStringRef server, CFStringRef printer, CFStringRef application, CFStringRef document,
                     unsigned long cupsJobId = 0);

    // Waits for "Command_UserJobInfo". cancelType, jobKey and costPreview
    // stay as they were when their key is missing; the references are set
    // or to null when missing (the reason from kPipe_Key_Message). A cancel
    // type other than 0, 1, 3 and 99 is taken as 99; 2 (nobody answers the
    // session's prompts) fails as the user's answer limit running out. The
    // whole answer must be in within the user's answer limit
    // (zvPipeUserAnswerLimit()), however it trickles in, and be at most
    // kPipe_MaxAnswerLength long; either failure ends the connection and
    // says why in FailureReason().
    bool GetLoginInfo(ZVPipe_LoginAnswer& answer);

    bool SendJobId(unsigned jobKey, unsigned jobId);
    // A null message is sent as the empty text.
    bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message);
    bool SendJobDone(unsigned jobKey);

    // True when connected, or when the scan found the controller of the
    // port name's user (its listening socket and the socket that took the
    // connection are that user's, and it answered "TRUE"); no byte is sent
    // to a port before both are known to be theirs. Gives up after
    // zvPipeTiming().maxScans scans, once the launch wait is over when
    // other accounts hold every port of the range, or at the job's search
    // deadline: the searches after a SetPortName share zvPipeSearchLimit(),
    // however many ports, scans and answers they wait for.
    bool Connect();
    // Closes the connection, if any.
    void Disconnect();

    // Why the last search or answer wait failed, in words for the held
    // job's message, where the cause is known beyond "no controller": every
    // port held by other accounts (naming them), a port of the user's that
    // took the connection and did not answer the port name in time (naming
    // the port), the user's answer that did not come whole in time (naming
    // the limit), or an answer longer than any answer can be. Empty
    // otherwise.
    std::string const& FailureReason() const { return m_failure; }
    // The limit of the wait that the last search or answer wait failed on
    // by running it out: zvPipeSearchLimit() for a search given up at its
    // deadline or after its last scan, the user's answer limit for an
    // answer that did not come within it. None for any other failure (a
    // cancel, every port held by others, a broken connection, the
    // controller's word that nobody answers, an answer refused).
    std::optional<std::chrono::milliseconds> RunOutLimit() const { return m_runOutLimit; }

private:
    ZVPipe_Transport() = default;
    ~ZVPipe_Transport() = default;
    ZVPipe_Transport(ZVPipe_Transport const&) = delete;
    ZVPipe_Transport& operator=(ZVPipe_Transport const&) = delete;

    bool Scan();
    // Why the search stops after a scan: a cancel or its deadline, before
    // any launch; every port held by others or the last scan, after it.
    bool SearchEnded(zvCFunctionTracer& tracer);
    bool SearchGivenUp(unsigned rounds, zvCFunctionTracer& tracer);
    bool PortsHeldByOthers() const;
    bool IsJobUsersController(unsigned port, uid_t user);
    bool SendPortName();
    bool GetPortNameOK(unsigned port, bool& ok);

    // Adds "Version" and "Command" to keys and writes the message.
    bool WriteCommand(CFStringRef command, CFMutableDictionaryRef keys);
    // The next message's command and the whole dictionary, both retained
    // for the caller, all of the message by the deadline. Message, or why
    // not: a failed or timed-out read, a body longer than
    // kPipe_MaxAnswerLength, or a body that is no dictionary with a
    // "Command" text (NotDictionary); each of these ends the connection.
    ZVPipe_ReadResult ReadCommand(CFStringRef& command, CFDictionaryRef& keys,
                                  std::chrono::steady_clock::time_point deadline);

    static ZVPipe_Transport* sInstance;

    ZVScopedFd m_socket;
    zvCFRef<CFStringRef> m_portName;
    std::optional<uid_t> m_user; // the port name's local user, when there is one
    // The job's search deadline, set by its first search; kNoSearchYet
    // until then.
    static constexpr std::chrono::steady_clock::time_point kNoSearchYet = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point m_searchDeadline = kNoSearchYet;
    std::string m_failure;
    std::optional<std::chrono::milliseconds> m_runOutLimit;
};
