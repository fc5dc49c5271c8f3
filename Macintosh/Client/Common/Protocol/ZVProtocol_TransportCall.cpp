#include "ZVException.h"
#include "ZVHttpStatus.h"
#include "ZVIODeadline.h"
#include "ZVLoopbackGuard.h"
#include "ZVProtocol_Transport.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVXML_Parser.h"
#include "zvCFDictionaryZV.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>

namespace {

constexpr unsigned long kIOWaitSeconds = 15;

void traceFatal(std::string const& text)
{
    zvErrorLog(eZVSeverityFatal).Append(text);
}

// The factory may throw anything; none of it reaches the caller.
std::unique_ptr<ZVKumiroSyncGetToMemoryIf> makeGetter(ZVKumiroClientFactoryIf& factory,
                                                      ZVKumiroConnectionParametersIf const& parameters)
{
    try {
        return std::unique_ptr<ZVKumiroSyncGetToMemoryIf>(factory.makeMemoryGetter(parameters));
    } catch (std::runtime_error const& e) {
        traceFatal(std::string("std::runtime_error making client '") + e.what() + "'");
    } catch (std::exception const& e) {
        traceFatal(std::string("std:exception making client '") + e.what() + "'");
    } catch (ZVException& e) {
        ZVTraceFunction tracer(L"ZVProtocol_Transport::MakeKumiroCaller", eFuncRetVoid, nullptr, true);
        e.zvTrace(tracer);
    } catch (...) {
        traceFatal("Unknown exception making client.");
    }
    return {};
}

bool isLocalServer(std::string const& server)
{
    return server == "127.0.0.1" || server == "localhost";
}

// The path as a C string, or the result that says why not.
long pathText(CFStringRef path, std::unique_ptr<char[]>& text)
{
    CFIndex const size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(path), kCFStringEncodingUTF8) + 1;
    text.reset(new (std::nothrow) char[static_cast<std::size_t>(size)]);
    if (!text)
        return ZVProtocol_Transport::kNoMemory;
    if (!CFStringGetCString(path, text.get(), size, kCFStringEncodingUTF8))
        return ZVProtocol_Transport::kPathNotText;
    return 0;
}

// The "Response" element of an XML answer, retained for the caller.
long xmlResponse(zvCFunctionTracer& tracer, ZVKumiroSyncGetToMemoryIf& caller, bool unescapeAll,
                 unsigned long passLimit, CFDictionaryRef& response)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(caller.GetResponseData());
    zvCFRef const clean(zvCFAssume, ZVXML_Parser::GetCleanData(bytes, static_cast<long>(caller.GetResponseDataSize()),
                                                               unescapeAll, passLimit));
    if (!clean)
        return ZVProtocol_Transport::kAnswerNotClean;
    zvCFRef const answer(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(clean.get()));
    if (!answer)
        return ZVProtocol_Transport::kAnswerNotDictionary;
    CFTypeRef const element = CFDictionaryGetValue(answer.get(), CFSTR("Response"));
    if (element == nullptr || CFGetTypeID(element) != CFDictionaryGetTypeID()) {
        tracer.Trace("Cant get Response Dict", true);
        return ZVProtocol_Transport::kNoResponseElement;
    }
    response = static_cast<CFDictionaryRef>(CFRetain(element));
    return 0;
}

// A dictionary that holds the raw answer body under "Response".
long rawResponse(ZVKumiroSyncGetToMemoryIf& caller, CFDictionaryRef& response)
{
    zvCFRef answer(zvCFAssume, CFDictionaryCreateMutableZV(nullptr, 0));
    if (!answer)
        return ZVProtocol_Transport::kAnswerNotDictionary;
    zvCFRef const body(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(caller.GetResponseData()),
                                                static_cast<CFIndex>(caller.GetResponseDataSize())));
    CFDictionarySetValue(answer.get(), CFSTR("Response"), body.get());
    response = answer.release();
    return 0;
}

// 0 once a 2xx answer has come. A guarded local service's port held by
// another account fails the request before a byte is sent, and says so
// apart from a service that is down.
long requestAnswer(zvCFunctionTracer& tracer, ZVKumiroSyncGetToMemoryIf& caller, char const* path, UInt8 const* body,
                   CFIndex length, bool xml)
{
    // A refusal this thread's earlier connections left is not this call's.
    zvTakeLoopbackRefusal();
    // The limit is the whole exchange's, whichever transport carries it: a
    // server that sends a byte before each wait runs out must not hold the
    // call (and the job waiting on it) any longer.
    ZVIODeadlineScope const deadline{std::chrono::seconds(kIOWaitSeconds)};
    unsigned long const requested = caller.DoRequest(xml ? "POST" : "GET", path, static_cast<unsigned long>(length),
                                                     const_cast<UInt8*>(body), false, kIOWaitSeconds);
    // A request client reports a non-2xx answer as 108; that answer still
    // came, so it is judged by its status below.
    if (requested != 0 && requested != eRC_HttpStatusNotOK) {
        tracer.TracePrintf("caller->DoRequest failed. path='%s' err=%lu ioErr=%lu", path, requested,
                           caller.GetIOErrorCode());
        if (!zvTakeLoopbackRefusal().empty())
            return ZVProtocol_Transport::kLocalServiceNotTrusted;
        return static_cast<long>(requested);
    }
    unsigned long const status = caller.GetResponseCode();
    if (!zvHttpStatusIsSuccess(status)) {
        tracer.Trace("HTTP error. ulHTTPError=", status, false, true);
        return ZVProtocol_Transport::kHttpError;
    }
    return 0;
}

} // namespace

void ZVProtocol_Transport::SetKumiroClientFactoryIf(std::shared_ptr<ZVKumiroClientFactoryIf> factory)
{
    // A job's set-up may rebuild the environment while another thread is
    // inside a call: the swap must never hand that call a torn pointer.
    std::lock_guard<std::mutex> const lock(kumiroClientFactoryLock_);
    kumiroClientFactory_.swap(factory);
}

std::shared_ptr<ZVKumiroClientFactoryIf> ZVProtocol_Transport::CurrentKumiroClientFactory()
{
    std::lock_guard<std::mutex> const lock(kumiroClientFactoryLock_);
    return kumiroClientFactory_;
}

std::unique_ptr<ZVKumiroSyncGetToMemoryIf> ZVProtocol_Transport::MakeKumiroCaller(CFStringRef server, short port)
{
    zvCFunctionTracer tracer("ZVProtocol_Transport::MakeKumiroCaller", nullptr, zvCFunctionTracer::eZVRetNone);
    std::shared_ptr<ZVKumiroClientFactoryIf> const factory = CurrentKumiroClientFactory();
    if (!factory) {
        tracer.Trace("kumiroClientFactory_ is null - init required.", true);
        return {};
    }
    std::string name;
    if (!zvGetMacRomanString(server, name)) {
        tracer.Trace("can't convert to cstring inServer: ", server);
        return {};
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ZVKumiroConnectionParameters parameters(name.c_str(), static_cast<unsigned short>(port));
    // A local server is always reached with the Kumiro transport.
    if (isLocalServer(name))
        parameters.ForceLegacyClient(true);
    tracer.TracePrintf("strServer=%s:%hd", name.c_str(), port);
    return makeGetter(*factory, parameters);
}

long ZVProtocol_Transport::CallServer(CFStringRef server, short port, CFStringRef path, CFStringRef body,
                                      CFDictionaryRef& response, bool xml, bool* spare, bool unescapeAll,
                                      unsigned long passLimit)
{
    long result = 0;
    zvCFunctionTracer tracer("ZVProtocol_Transport::CallServer(CFString)", &result, zvCFunctionTracer::eZVRetLong);
    if (body == nullptr) {
        tracer.Trace("Invalid input parameters - exiting.", true);
        return result = kInvalidArgument;
    }
    zvCFRef const data(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, body, kCFStringEncodingUTF8, '_'));
    if (!data) {
        tracer.Trace("Can't create parameters data.", true);
        return result = kBodyNotAvailable;
    }
    return result = CallServer(server, port, path, data.get(), response, xml, spare, unescapeAll, 0, passLimit);
}

long ZVProtocol_Transport::CallServer(CFStringRef server, short port, CFStringRef path, CFDataRef body,
                                      CFDictionaryRef& response, bool xml, bool*, bool unescapeAll, unsigned int,
                                      unsigned long passLimit)
{
    long result = 0;
    zvCFunctionTracer tracer("ZVProtocol_Transport::CallServer(CFData)", &result, zvCFunctionTracer::eZVRetLong);
    if (server == nullptr || path == nullptr || body == nullptr) {
        tracer.Trace("Invalid input parameters - exiting.", true);
        return result = kInvalidArgument;
    }
    std::unique_ptr<char[]> pathBytes;
    result = pathText(path, pathBytes);
    if (result != 0) {
        tracer.Trace("Can't get path C string.", true);
        return result;
    }
    // An empty body has no byte pointer and is sent as it is.
    CFIndex const length = CFDataGetLength(body);
    UInt8 const* const bytes = CFDataGetBytePtr(body);
    if (bytes == nullptr && length != 0) {
        tracer.Trace("Can't get params data buffer pointer.", true);
        return result = kBodyNotAvailable;
    }
    std::unique_ptr<ZVKumiroSyncGetToMemoryIf> const caller = MakeKumiroCaller(server, port);
    if (!caller) {
        tracer.Trace("Can't make caller.", true);
        return result = kNoClient;
    }
    result = requestAnswer(tracer, *caller, pathBytes.get(), bytes, length, xml);
    if (result != 0)
        return result;
    return result =
               xml ? xmlResponse(tracer, *caller, unescapeAll, passLimit, response) : rawResponse(*caller, response);
}
