#pragma once
// The object behind CFHTTPMessageRef, shared by the request and the
// response units of this library.
#include "CFHTTPMessage.h"
#include "ZVCFObject.h"
#include "ZVWireText.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ZVCFHTTPMessage final : ZVCFObject
{
    static CFTypeID const kType;
    explicit ZVCFHTTPMessage(bool request) : ZVCFObject(kType, true, false), isRequest(request) {}
    ~ZVCFHTTPMessage() override { CFRelease(url); }

    // The field's position, or fields.size() when it is absent.
    std::size_t find(std::string_view name) const;

    bool const isRequest;
    std::string method;
    std::string version;
    CFURLRef url = nullptr;
    std::vector<std::pair<std::string, std::string>> fields;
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
