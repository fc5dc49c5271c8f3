#pragma once
// The object behind CFHTTPMessageRef, shared by the request and the
// response units of this library.
#include "CFHTTPMessage.h"
#include "ZVCFObject.h"
#include "ZVWireText.h"
#include "zvCFRef.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ZVCFHTTPMessage final : ZVCFObject
{
    static CFTypeID const kType;
    explicit ZVCFHTTPMessage(bool request) : ZVCFObject(kType, true, false), isRequest(request) {}

    // The field's position, or fields.size() when it is absent.
    std::size_t find(std::string_view name) const;

    bool const isRequest;
    std::string method;
    std::string version;
    // Read from the request's URL when it is made.
    std::string requestTarget;
    std::string hostField;
    std::vector<std::pair<std::string, std::string>> fields;
    // A request's body is held as given (immutable data is not copied);
    // a response's grows in body as it is read.
    zvCFRef<CFDataRef> requestBody;
    std::string body;

    // Response reading state.
    int statusCode = 0;
    std::string header;
    bool headerComplete = false;
    bool bad = false;
    // -1 while the body runs to the end of the connection.
    CFIndex bodyLength = -1;
};

// A field name: one or more characters of an HTTP token.
bool zvIsHTTPToken(std::string_view text);

// The response's next bytes; false when they make it bad.
bool zvAppendResponseBytes(ZVCFHTTPMessage& message, std::string_view bytes);
