#pragma once
// HTTP/1.x messages: requests to build and serialise, responses to fill
// from the bytes of a connection. Header names compare without regard to
// case and keep the order in which they were first set.
//
// Requests: header fields whose name is no HTTP token, or whose value holds
// a line break or NUL, are refused (the message stays as it was), so
// nothing a caller passes can add a header or a request of its own. The
// serialised form is "METHOD path?query VERSION", a "Host" field unless one
// was set, the fields, an empty line and the body, with CRLF line ends.
//
// Responses: the header begins with a status line; interim (1xx) answers
// are skipped and the message is the final answer after them. The header
// may take at most 64 KiB and the body 16 MiB; a larger or malformed header
// (one without a status line, say), a Content-Length that is not one decimal
// number or exceeds the cap, or a Transfer-Encoding (not decoded here)
// make the message bad: AppendBytes then answers false from that call on.
// Bytes past the end of a body with a Content-Length are dropped. Without
// a Content-Length the body runs to the end of the connection.
//
// A message belongs to one thread at a time.
#include "CoreFoundation.h"
#include "ZVWireText.h"

typedef struct ZVCFHTTPMessage* CFHTTPMessageRef;

extern const CFStringRef kCFHTTPVersion1_0;
extern const CFStringRef kCFHTTPVersion1_1;

inline constexpr CFIndex kZVHTTPMaxHeaderBytes = kZVMaxHttpHeaderBytes;
inline constexpr CFIndex kZVHTTPMaxBodyBytes = kZVMaxHttpBodyBytes;

// Null when the method is no HTTP token, the URL is null or the version is
// not one of the two above.
CFHTTPMessageRef CFHTTPMessageCreateRequest(CFAllocatorRef, CFStringRef requestMethod, CFURLRef url,
                                            CFStringRef httpVersion);
// An empty response to fill with CFHTTPMessageAppendBytes; requests cannot
// be read here (isRequest true gives null).
CFHTTPMessageRef CFHTTPMessageCreateEmpty(CFAllocatorRef, Boolean isRequest);

// A null value removes the field.
void CFHTTPMessageSetHeaderFieldValue(CFHTTPMessageRef message, CFStringRef headerField, CFStringRef value);
// A null body removes it. A request's body is held, not copied, unless it
// is mutable data.
void CFHTTPMessageSetBody(CFHTTPMessageRef message, CFDataRef bodyData);
// The serialised request without its body, which CFHTTPMessageCopyBody
// gives: a request can go out in two pieces, its body never copied.
CFDataRef zvCFHTTPMessageCopySerializedHeader(CFHTTPMessageRef message);

// False when the message is, or becomes, bad (see above).
Boolean CFHTTPMessageAppendBytes(CFHTTPMessageRef message, UInt8 const* newBytes, CFIndex numBytes);
Boolean CFHTTPMessageIsHeaderComplete(CFHTTPMessageRef message);
// 0 until the header is complete.
CFIndex CFHTTPMessageGetResponseStatusCode(CFHTTPMessageRef message);
// Null when the field is absent.
CFStringRef CFHTTPMessageCopyHeaderFieldValue(CFHTTPMessageRef message, CFStringRef headerField);
// Null when the message has no body bytes.
CFDataRef CFHTTPMessageCopyBody(CFHTTPMessageRef message);

// For a response being read: the body bytes still missing once the header
// is complete (0 when the body is whole, also for statuses without a body),
// or -1 while the body runs to the end of the connection. -1 also before
// the header is complete.
CFIndex zvCFHTTPMessageGetMissingBodyLength(CFHTTPMessageRef message);
