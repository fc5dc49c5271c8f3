/*
 * Implements the CFHTTPMessage calls over ZVCFHTTPMessage, one structure that serves both as an
 * outgoing request and as a response being read, told apart by isRequest. A request is built from
 * a method, URL and version, takes header fields and a body, and is serialised by
 * zvCFHTTPMessageCopySerializedHeader, with its body fetched apart through CFHTTPMessageCopyBody.
 * A response starts empty and is filled by CFHTTPMessageAppendBytes, which hands the bytes to
 * zvAppendResponseBytes; the getters then read its status, fields and body. Fields are an ordered
 * list of name and value pairs, searched by find.
 */
#include "Internal/ZVCFHTTPMessage.h"
#include "Internal/ZVCFNetworkText.h"
#include "zvCFRef.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

const CFStringRef kCFHTTPVersion1_0 = CFSTR("HTTP/1.0");
const CFStringRef kCFHTTPVersion1_1 = CFSTR("HTTP/1.1");

// The type identifier shared by every message, obtained once while statics are initialised.
CFTypeID const ZVCFHTTPMessage::kType = zvCFRegisterTypeID();

namespace {

ZVCFHTTPMessage* messageOf(CFHTTPMessageRef message)
{
    // zvCFCast gives a const pointer, and the setters and AppendBytes must change the message, so
    // const is removed here; they do nothing when the result is null.
    return const_cast<ZVCFHTTPMessage*>(zvCFCast<ZVCFHTTPMessage>(message));
}

bool isFieldValue(std::string_view value)
{
    // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would
    // stop before it. A value holding CR, LF or NUL could end the header line and start a field of
    // its own.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

CFStringRef createString(std::string_view bytes)
{
    auto const data = reinterpret_cast<UInt8 const*>(bytes.data());
    auto const length = static_cast<CFIndex>(bytes.size());
    CFStringRef const text = CFStringCreateWithBytes(nullptr, data, length, kCFStringEncodingUTF8, false);
    // Field bytes that are not valid UTF-8 make the first call fail; MacRoman, a single-byte
    // encoding, is then tried so that the caller still gets a string.
    return text != nullptr ? text : CFStringCreateWithBytes(nullptr, data, length, kCFStringEncodingMacRoman, false);
}

// "host[:port]" of the URL, an IPv6 literal in brackets.
std::string hostFieldOf(CFURLRef url)
{
    zvCFRef const host(zvCFAssume, CFURLCopyHostName(url));
    std::string field = zvUTF8Of(host.get());
    // A host holding a colon can only be an IPv6 literal, which the Host field writes in brackets:
    // host ::1 with port 8080 gives "[::1]:8080".
    if (field.find(':') != std::string::npos)
        field = "[" + field + "]";
    SInt32 const port = CFURLGetPortNumber(url);
    // CFURLGetPortNumber gives -1 when the URL names no port, and the field is then the host
    // alone.
    return port >= 0 ? field + ":" + std::to_string(port) : field;
}

std::string requestTargetOf(CFURLRef url)
{
    zvCFRef const path(zvCFAssume, CFURLCopyPath(url));
    zvCFRef const query(zvCFAssume, CFURLCopyQueryString(url, nullptr));
    std::string target = zvUTF8Of(path.get());
    if (target.empty())
        target = "/";
    if (query)
        target += "?" + zvUTF8Of(query.get());
    return target;
}

std::string serialisedHeader(ZVCFHTTPMessage const& request)
{
    std::string text = request.method + " " + request.requestTarget + " " + request.version + "\r\n";
    // find answers fields.size() when no field matches; only then is Host taken from the URL,
    // placed right after the request line.
    if (request.find("Host") == request.fields.size())
        text += "Host: " + request.hostField + "\r\n";
    for (auto const& [name, value] : request.fields)
        text.append(name).append(": ").append(value).append("\r\n");
    // The empty line ends the header; the body is fetched apart through CFHTTPMessageCopyBody.
    return text.append("\r\n");
}

ZVCFHTTPMessage const* requestOf(CFHTTPMessageRef message)
{
    ZVCFHTTPMessage const* const request = zvCFCast<ZVCFHTTPMessage>(message);
    // Responses have no serialised form here, so they give null, as a missing message does.
    return request != nullptr && request->isRequest ? request : nullptr;
}

CFDataRef createData(std::string_view bytes)
{
    return CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
}

} // namespace

std::size_t ZVCFHTTPMessage::find(std::string_view name) const
{
    // Linear search for the first field that zvSameFieldName matches, giving fields.size() when
    // none does; callers test the result with a less-than comparison. Duplicate names read from a
    // response are all kept, and only the first is ever found.
    auto const found = std::find_if(fields.begin(), fields.end(),
                                    [&](auto const& field) { return zvSameFieldName(field.first, name); });
    return static_cast<std::size_t>(found - fields.begin());
}

bool zvIsHTTPToken(std::string_view text)
{
    // Letters, digits and this punctuation; a blank, colon, CR or LF is never a token character,
    // so a token cannot split a line or start a value. The empty string is no token.
    constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        bool const alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alphanumeric || kPunctuation.find(c) != std::string_view::npos;
    });
}

CFHTTPMessageRef CFHTTPMessageCreateRequest(CFAllocatorRef, CFStringRef requestMethod, CFURLRef url,
                                            CFStringRef httpVersion)
{
    std::string method = zvUTF8Of(requestMethod);
    bool const knownVersion = CFEqual(httpVersion, kCFHTTPVersion1_0) || CFEqual(httpVersion, kCFHTTPVersion1_1);
    // The allocator is ignored. The method must be a token so that it cannot split the request
    // line, and the version must equal one of the two constants.
    if (!zvIsHTTPToken(method) || CFGetTypeID(url) != CFURLGetTypeID() || !knownVersion)
        return nullptr;
    auto const request = new ZVCFHTTPMessage(true);
    request->method = std::move(method);
    request->version = zvUTF8Of(httpVersion);
    // Target and Host are fixed from the URL at creation; a Host field set later is sent in place
    // of hostField.
    request->requestTarget = requestTargetOf(url);
    request->hostField = hostFieldOf(url);
    return request;
}

CFHTTPMessageRef CFHTTPMessageCreateEmpty(CFAllocatorRef, Boolean isRequest)
{
    // Only responses can be filled from bytes; a request cannot be read here.
    return isRequest ? nullptr : new ZVCFHTTPMessage(false);
}

void CFHTTPMessageSetHeaderFieldValue(CFHTTPMessageRef message, CFStringRef headerField, CFStringRef value)
{
    ZVCFHTTPMessage* const target = messageOf(message);
    std::string name = zvUTF8Of(headerField);
    std::string text = zvUTF8Of(value);
    // The name is checked even when value is null, so removing a field under an invalid name is
    // refused and reported too.
    if (target == nullptr || !zvIsHTTPToken(name) || !isFieldValue(text)) {
        std::fprintf(stderr, "%s: CFHTTPMessageSetHeaderFieldValue: refused a field that would break the header\n",
                     program_invocation_short_name);
        return;
    }
    std::size_t const at = target->find(name);
    if (value == nullptr) {
        if (at < target->fields.size())
            target->fields.erase(target->fields.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (at < target->fields.size()) {
        // Replacing keeps the field's place and its name as first spelled: setting "Accept" and
        // then "accept" leaves one field named "Accept" with the new value.
        target->fields[at].second = std::move(text);
    } else {
        // A new name goes to the end, so fields serialise in the order they were first set.
        target->fields.emplace_back(std::move(name), std::move(text));
    }
}

void CFHTTPMessageSetBody(CFHTTPMessageRef message, CFDataRef bodyData)
{
    ZVCFHTTPMessage* const target = messageOf(message);
    if (target == nullptr)
        return;
    if (target->isRequest) {
        // An empty body is held as none, so CopyBody then answers null.
        target->requestBody =
            zvCFRef(zvCFAssume, CFDataGetLength(bodyData) > 0 ? CFDataCreateCopy(nullptr, bodyData) : nullptr);
        return;
    }
    // A response's body is copied in, replacing whatever bytes were read before.
    target->body.assign(reinterpret_cast<char const*>(CFDataGetBytePtr(bodyData)),
                        static_cast<std::size_t>(CFDataGetLength(bodyData)));
}

CFDataRef zvCFHTTPMessageCopySerializedHeader(CFHTTPMessageRef message)
{
    ZVCFHTTPMessage const* const request = requestOf(message);
    return request != nullptr ? createData(serialisedHeader(*request)) : nullptr;
}

Boolean CFHTTPMessageAppendBytes(CFHTTPMessageRef message, UInt8 const* newBytes, CFIndex numBytes)
{
    ZVCFHTTPMessage* const response = messageOf(message);
    // Only responses take bytes; a null pointer is allowed only with a count of 0, which adds
    // nothing.
    if (response == nullptr || response->isRequest || numBytes < 0 || (newBytes == nullptr && numBytes > 0))
        return false;
    auto const bytes = reinterpret_cast<char const*>(newBytes);
    return zvAppendResponseBytes(*response, std::string_view(bytes, static_cast<std::size_t>(numBytes)));
}

Boolean CFHTTPMessageIsHeaderComplete(CFHTTPMessageRef message)
{
    ZVCFHTTPMessage const* const source = zvCFCast<ZVCFHTTPMessage>(message);
    // A request counts as complete at once, since its header is built rather than read.
    return source != nullptr && (source->isRequest || source->headerComplete);
}

CFIndex CFHTTPMessageGetResponseStatusCode(CFHTTPMessageRef message)
{
    ZVCFHTTPMessage const* const source = zvCFCast<ZVCFHTTPMessage>(message);
    // 0 until the final header has been read; interim 1xx statuses never show here because the
    // reader drops them.
    return source != nullptr && source->headerComplete ? source->statusCode : 0;
}

CFStringRef CFHTTPMessageCopyHeaderFieldValue(CFHTTPMessageRef message, CFStringRef headerField)
{
    ZVCFHTTPMessage const* const source = zvCFCast<ZVCFHTTPMessage>(message);
    if (source == nullptr || headerField == nullptr)
        return nullptr;
    std::size_t const at = source->find(zvUTF8Of(headerField));
    return at < source->fields.size() ? createString(source->fields[at].second) : nullptr;
}

CFDataRef CFHTTPMessageCopyBody(CFHTTPMessageRef message)
{
    ZVCFHTTPMessage const* const source = zvCFCast<ZVCFHTTPMessage>(message);
    if (source == nullptr)
        return nullptr;
    // The caller gets its own reference: a retain of the held data, not a new copy.
    if (source->isRequest)
        return source->requestBody ? static_cast<CFDataRef>(CFRetain(source->requestBody.get())) : nullptr;
    // An empty response body gives null rather than empty data.
    return source->body.empty() ? nullptr : createData(source->body);
}

CFIndex zvCFHTTPMessageGetMissingBodyLength(CFHTTPMessageRef message)
{
    ZVCFHTTPMessage const* const source = zvCFCast<ZVCFHTTPMessage>(message);
    if (source == nullptr || !source->headerComplete || source->bodyLength < 0)
        return -1;
    // body never grows past bodyLength, so the result is 0 or more: a Content-Length of 10 with 4
    // bytes read gives 6.
    return source->bodyLength - static_cast<CFIndex>(source->body.size());
}
