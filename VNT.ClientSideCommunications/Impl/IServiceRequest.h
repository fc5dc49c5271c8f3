#pragma once
// One HTTP request to a security framework service, carried unchanged
// through the gateways. Its creator fills it; during a call the pipeline
// adds and removes correlation and authentication fields, so one request
// must not be in two calls at once. No lock.
#include "Cancellation.h"
#include "ISyncReader.h"
#include "Interface.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace VNT::ClientCommunications {

using HeaderFieldVisitor = std::function<void(std::string const& name, std::string const& value)>;

class IServiceRequest : public Interface
{
public:
    // Names are compared byte by byte: "a" and "A" are two fields.
    virtual void addHeader(std::string const& name, std::string const& value) = 0;
    virtual void removeHeader(std::string const& name) = 0;
    // An empty pointer: no body.
    virtual void setBody(std::shared_ptr<ISyncReader> reader) = 0;
    virtual void setBody(std::string const& text) = 0;
    virtual void setBodyFromFilePath(std::string const& path) = 0;
    // The longest silence on the connection before a transfer is given up.
    virtual void setCommunicationsTimeout(std::chrono::microseconds timeout) = 0;
    // The longest time the whole call, every attempt included, may take.
    virtual void setOverallTimeout(std::chrono::microseconds timeout) = 0;
    virtual void setCancellationToken(VNT::Cancellation::Token token) = 0;
    // maxRetries + 1 attempts; -1: none.
    virtual void setMaxRetries(int maxRetries) = 0;
    virtual std::string getHttpVerb() = 0;
    virtual std::string getRelativeUrl() = 0;
    // In ascending byte order of the names.
    virtual void getAllHeaderFields(HeaderFieldVisitor visitor) = 0;
    // May be empty.
    virtual std::shared_ptr<ISyncReader> getBodyReader() = 0;
    virtual std::chrono::microseconds getCommunicationsTimeout() = 0;
    // The overall time-out counts from this call; the source's token also
    // ends when the request's own token does.
    virtual VNT::Cancellation::TokenSource makeOverallCancellationTokenSource() = 0;
    virtual int getMaxRetries() = 0;
    // Empty when absent: an absent field and an empty value look alike.
    virtual std::string getHeader(std::string const& name) = 0;
};

} // namespace VNT::ClientCommunications
