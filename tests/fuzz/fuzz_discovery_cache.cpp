// The directory cache file and the directory's Cache-Control field come
// from outside (an earlier run, a damaged disk, the server): the cache
// must load whatever the file holds, seeding when it cannot use it, and
// the field parser must take any text without failing.
#include "CacheControl.h"
#include "FoundServices.h"
#include "SSDFoundServicesCache.h"
#include "Service.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace VNT::ClientCommunications;

class MemoryStorage : public IStorage
{
public:
    explicit MemoryStorage(std::string text) : m_text(std::move(text)) {}
    std::string Load() override { return m_text; }
    void Save(std::string const& content) override { m_text = content; }

private:
    std::string m_text;
};

std::shared_ptr<IFoundServices> seed()
{
    ServiceDto record;
    record.endpointUrl = "https://sf.example/";
    auto found = FoundServices::Create([] { return 7u; });
    found->AddLocalService(Service::Create(record));
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    SSDFoundServicesCache cache(seed(), std::make_shared<MemoryStorage>(text), nullptr,
                                [] { return std::chrono::system_clock::time_point{}; });
    cache.Load()->getAllServices();
    cache.ExpiryTime();
    parseCacheControl(text);
    return 0;
}
