#include "ZVQueueOpPolicy.h"

#include "ZVBackendTrace.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <cups/cups.h>
#include <memory>
#include <sys/socket.h>

namespace {

struct HttpClose
{
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete
{
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using ZVHttpConnection = std::unique_ptr<http_t, HttpClose>;
using ZVIppMessage = std::unique_ptr<ipp_t, IppDelete>;

constexpr double kAnswerTimeoutSeconds = kZVQueuePolicyTimeoutMs / 1000.0;

ZVIppMessage policyRequest(char const* queue)
{
    ZVIppMessage request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-op-policy");
    return request;
}

// The policy named in the answer, else empty with the reason traced.
std::string policyOfAnswer(ipp_t const* answer, ZVTraceFunction& tracer)
{
    if (answer == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        zvTraceRecord(tracer, L"The scheduler did not tell the queue's policy: ", A2Wstring(cupsLastErrorString()));
        return {};
    }
    ipp_attribute_t* found = ippFindAttribute(const_cast<ipp_t*>(answer), "printer-op-policy", IPP_TAG_NAME);
    char const* policy = found != nullptr ? ippGetString(found, 0, nullptr) : nullptr;
    if (policy == nullptr) {
        zvTraceRecord(tracer, L"The scheduler's answer names no printer-op-policy.");
        return {};
    }
    return policy;
}

} // namespace

std::string zvAskQueueOpPolicy(char const* queue)
{
    ZVTraceFunction tracer(L"zvAskQueueOpPolicy", eFuncRetVoid, nullptr, true);
    if (queue == nullptr || *queue == '\0') {
        zvTraceRecord(tracer, L"No queue name to ask the scheduler about.");
        return {};
    }
    ZVHttpConnection const http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                             kZVQueuePolicyTimeoutMs, nullptr));
    if (!http) {
        zvTraceRecord(tracer, L"Can't reach the scheduler at '", A2Wstring(cupsServer()), L"'.");
        return {};
    }
    httpSetTimeout(http.get(), kAnswerTimeoutSeconds, nullptr, nullptr);
    // cupsDoRequest takes the request whatever happens.
    ZVIppMessage const answer(cupsDoRequest(http.get(), policyRequest(queue).release(), "/"));
    std::string policy = policyOfAnswer(answer.get(), tracer);
    zvTraceRecord(tracer, L"Queue '", A2Wstring(queue), L"' has the operation policy '", A2Wstring(policy), L"'.");
    return policy;
}
