#pragma once
// Result codes of the core. 0 is success; layers pass codes up unchanged.
// Numbers owned by a single component live with that component, but are
// listed here in a comment so that no two components reuse one.
//   15, 16          resource-URL split
//   19700..19706    directory index
//   36000..36004    directory-tree deletion messages
//   36020..36022    whole-file reading
//   70002, 70080, 70100..70121  server calls
//   84000..84040, 90000         shared-engine service calls
//   999, 999999     server error codes of shared-engine answers
//   79000, 79001    capture job failed / cancelled
//   71000..72020    routing-server job relay
//   9999            job cancelled by a signal or the login controller

enum ZVResultCode : unsigned long
{
    eRC_Success = 0,
    eRC_Fail = 1,
    eRC_TraceControlException = 2,
    eRC_OutOfMemory = 3,
    eRC_InvalidArgument = 5,
    eRC_NoOpenSublist = 6,
    eRC_NotInitialized = 7,
    eRC_ConnectionFailed = 11,
    eRC_NotificationRefused = 12,
    eRC_Timeout = 13,
    eRC_ResolveFailed = 14,
    eRC_ThreadNotStarted = 19,
    eRC_BoundedInvalid = 22, // EINVAL from the bounded string functions
    eRC_BoundedRange = 34,   // ERANGE from the bounded string functions
    eRC_NotAvailable = 42,
    eRC_MalformedRequestHeader = 100,
    eRC_MalformedResponseHeader = 101,
    eRC_HttpStatusNotOK = 108,
    eRC_IO_HandleAlreadyRegistered = 200,
    eRC_IO_HandleNotRegistered = 201,
    eRC_IO_ReadAlreadyInProgress = 202,
    eRC_IO_WriteAlreadyInProgress = 203,
    eRC_ParamListMalformed = 300,
    eRC_ParamDuplicateName = 301,
    eRC_ParamNameNotFound = 302,
    eRC_ParamWrongKind = 303,
    eRC_AESInvalidKeyText = 900,
    eRC_AESInvalidLength = 901,
};
