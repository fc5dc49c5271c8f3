#pragma once
// What the backends and the login controller agree on over the pipe: the
// port range, the cancel codes, the protocol version and the command, key
// and value texts. Every message carries kPipe_Key_ProtocolVersion and
// kPipe_Key_Command besides its own keys; texts are UTF-8.
#include "ZVCupsSignals.h"

// The controller binds the first free port of kPipe_PortStart to
// kPipe_PortStart + kPipe_PortCount; clients scan them in order. The count
// is of the ports after the first, as the pipe's agreement names it: the
// range holds kPipe_PortsInAll ports, which loops count with.
inline constexpr int kPipe_PortStart = 1950;
inline constexpr int kPipe_PortCount = 10;
inline constexpr int kPipe_PortsInAll = kPipe_PortCount + 1;

// The longest message body a reader accepts; a longer length ends the
// connection instead of being allocated.
inline constexpr unsigned kPipe_MaxMessageLength = 1024 * 1024;

// The longest body a backend accepts from the controller. Its answers carry
// numbers, flags and five texts (account, account type, release key,
// document name, billing code): names and keys a user types or a server
// gives, the document name at most the 255 bytes CUPS allows a job's name.
// With 1024 characters each, every one written as "&amp;", the largest
// answer is under 27 KiB; the rest is margin. A longer length is a
// protocol error of the controller, never an allocation.
inline constexpr unsigned kPipe_MaxAnswerLength = 64 * 1024;

// The cancel code that SIGTERM leaves in gError.
inline constexpr int kPipe_JobCancelledErr = kZVCupsJobCancelled;

// The outcome of the user's prompts, sent as decimal text under
// kPipe_Key_CancelType.
enum EPipe_CancelType
{
    ePipe_CancelType_Proceed = 0,
    ePipe_CancelType_UserCancelled = 1,
    // Nobody answers: a job request of the session has waited past the
    // answer wait and still waits, so the controller answers at once and
    // the backend holds the job as for a prompt left unanswered.
    ePipe_CancelType_Unanswered = 2,
    // The controller could not prepare the job for a cause the user or an
    // administrator can mend (a full or read-only home, a folder of the
    // user's without rights, an accounting server's changed certificate);
    // the answer's kPipe_Key_Message says why, in the user's words, and the
    // backend holds the job with that reason.
    ePipe_CancelType_Held = 3,
    ePipe_CancelType_Error = 99,
};

inline constexpr char kPipe_ProtocolVersion[] = "2";
inline constexpr char kPipe_Key_ProtocolVersion[] = "Version";
inline constexpr char kPipe_Key_Command[] = "Command";

inline constexpr char kPipe_Command_PortName[] = "Command_PortName";
inline constexpr char kPipe_Key_PortName[] = "PortName";

inline constexpr char kPipe_Command_PortNameOK[] = "Command_PortNameOK";
inline constexpr char kPipe_Key_PortNameOK[] = "PortNameOK";

inline constexpr char kPipe_Command_Login[] = "Command_Login";
inline constexpr char kPipe_Key_Server[] = "Server";
inline constexpr char kPipe_Key_Printer[] = "Printer";
inline constexpr char kPipe_Key_Document[] = "Document";
inline constexpr char kPipe_Key_Application[] = "Application";
// cupsd's id of the job (the backend's first argument), as decimal text:
// the controller names the job by it when it tells the user how to
// release a held job. Optional: a request without it is served the same.
inline constexpr char kPipe_Key_CupsJobID[] = "CupsJobID";

inline constexpr char kPipe_Command_UserJobInfo[] = "Command_UserJobInfo";
inline constexpr char kPipe_Key_CancelType[] = "CancelType";
inline constexpr char kPipe_Key_JobKey[] = "JobKey";
inline constexpr char kPipe_Key_Account[] = "Account";
inline constexpr char kPipe_Key_AccountType[] = "AccountType";
inline constexpr char kPipe_Key_ReleaseKey[] = "ReleaseKey";
inline constexpr char kPipe_Key_CombinedJobInfo[] = "CombinedJobInfo"; // a dictionary, not a text
inline constexpr char kPipe_Key_Billable[] = "Billable";               // defined for both sides, sent by neither
inline constexpr char kPipe_Key_CostPreview[] = "CostPreview";

inline constexpr char kPipe_Command_JobID[] = "Command_JobID";
inline constexpr char kPipe_Key_JobID[] = "JobID";

inline constexpr char kPipe_Command_JobCancel[] = "Command_JobCancel";
inline constexpr char kPipe_Key_ErrorCode[] = "ErrorCode";
inline constexpr char kPipe_Key_Message[] = "Message";

inline constexpr char kPipe_Command_JobDone[] = "Command_JobDone";

// String flags: exactly these texts, compared case-sensitively.
inline constexpr char kPipe_Value_True[] = "TRUE";
inline constexpr char kPipe_Value_False[] = "FALSE";
inline constexpr char kPipe_Value_PortClassic[] = "Classic"; // defined for both sides, sent by neither
