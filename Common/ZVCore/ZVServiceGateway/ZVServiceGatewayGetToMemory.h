#pragma once
// A request whose answer is kept whole in memory, over any request client.
// The answer is capped at 16 MiB: a longer one gives 3 and is not kept.
#include "ZVIOBuffer.h"
#include "ZVKumiroClientBaseImpl.h"
#include "ZVKumiroInterfaces.h"

class ZVServiceGatewayGetToMemory final : public ZVKumiroClientBaseImpl<ZVKumiroSyncGetToMemoryIf>
{
public:
    static constexpr unsigned long kMaxResponseBytes = 16UL * 1024 * 1024;

    explicit ZVServiceGatewayGetToMemory(std::unique_ptr<ZVKumiroSyncHttpClientIf> client);

    void SetBaseURL(std::string const& baseUrl) override;
    // 5 for a null body of non-zero length.
    unsigned long DoRequest(char const* method, char const* path, unsigned long length, void* body, bool closeAfter,
                            unsigned long timeoutSeconds) override;
    // A form without data goes without body and without "Content-Type";
    // 5 for a null form. The form is read whole before sending, so that a
    // repeated attempt sends it again from its first byte.
    unsigned long DoRequest(char const* method, char const* path, std::shared_ptr<ZVHttpMultipartFormData> form,
                            bool closeAfter, unsigned long timeoutSeconds) override;
    unsigned long GetResponseDataSize() override { return m_response.length(); }
    char const* GetResponseData() override { return reinterpret_cast<char const*>(m_response.data()); }
    unsigned long ClearResponse() override;
    void AddRequestHeader(std::string const& name, std::string const& value) override;
    bool GetResponseHeader(std::string const& name, std::string& value) override;

private:
    unsigned long sendFromMemory(char const* method, char const* path, unsigned char const* body, unsigned long length,
                                 bool closeAfter, unsigned long timeoutSeconds);

    ZVIOBuffer m_response;
};
