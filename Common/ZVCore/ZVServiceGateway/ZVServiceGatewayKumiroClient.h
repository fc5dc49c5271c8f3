#pragma once
// A parameter-list call (always a POST) over any request client: the
// request is built with the inherited builder, the answer parsed into a
// list. The answer is capped at 16 MiB: a longer one gives 3.
#include "ZVIOBuffer.h"
#include "ZVKumiroClientBaseImpl.h"
#include "ZVKumiroClientIf.h"
#include "ZVParameterListParser.h"

#include <string>

class ZVServiceGatewayKumiroClient final : public ZVKumiroClientBaseImpl<ZVKumiroClientIf>
{
public:
    static constexpr unsigned long kMaxResponseBytes = 16UL * 1024 * 1024;

    explicit ZVServiceGatewayKumiroClient(std::unique_ptr<ZVKumiroSyncHttpClientIf> client);

    int StartRequest(char const* path, bool disconnect) override;
    int EndRequest() override;
    unsigned long DoRequest(unsigned long timeoutSeconds) override;
    ZVParsedParameterListIf const* GetResponse(bool whole) override;
    unsigned long SetCallInfo(char const* path, bool disconnect) override;
    int Clear() override;
    unsigned long ClearResponse() override;

private:
    std::string m_path;
    bool m_disconnect = false;
    ZVIOBuffer m_response;
    ZVParameterListParser m_parser;
    bool m_parsed = false;
};
