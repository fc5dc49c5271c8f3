#pragma once
// Fixture of the accounting- and routing-server protocol tests: a fake
// request-client factory installed for the test's length, answers
// scripted per request path, and the trace of the test in a file.
#include "CFTestSupport.h"
#include "FakeKumiroFactory.h"
#include "MacUtilTestSupport.h"
#include "ZVProtocol_Transport.h"

#include <memory>
#include <string>

namespace zvtest {

class ServerProtocolTest : public MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        ZVProtocol_Transport::SetKumiroClientFactoryIf(factory);
    }
    void TearDown() override
    {
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        MacTraceTest::TearDown();
    }

    // A 200 answer whose body is "<Response>" + inner + "</Response>".
    void answer(std::string const& path, std::string const& inner)
    {
        factory->answerByPath[path].body = "<Response>" + inner + "</Response>";
    }

    // True when some trace record holds the text anywhere.
    bool traceHolds(std::string const& text) const
    {
        for (std::string const& message : messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<FakeKumiroFactory> factory = std::make_shared<FakeKumiroFactory>();
};

// The UTF-8 text of a string value in a dictionary, "<null>" when missing.
inline std::string textAt(CFDictionaryRef dictionary, char const* key)
{
    if (dictionary == nullptr)
        return "<null>";
    CFPtr<CFStringRef> const name = makeString(key);
    CFTypeRef const value = CFDictionaryGetValue(dictionary, name.get());
    return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() ? utf8Of(static_cast<CFStringRef>(value))
                                                                         : "<null>";
}

} // namespace zvtest
