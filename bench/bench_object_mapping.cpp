// A list of 10,000 records of ten mixed fields written to JSON text and read
// back through the object mapping, beside hand-written rapidjson code that
// builds and walks a Document with the same content, in the same run.
#include "ObjectMapping.h"
#include "bench_repeated.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <list>
#include <string>
#include <vector>

namespace {

using namespace VNT::ObjectMapping;

// The record count; it is also the item count reported per iteration.
constexpr int kRecords = 10000;
// The same parse options as the mapping's reader, so that only the mapping's own cost differs.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

// The record both sides write and read. Each side must give the same text for it, which
// SameResults checks.
struct Account : ObjectIf
{
    int id = 0;
    std::string name;
    std::string email;
    double balance = 0.0;
    long long pages = 0;
    bool active = false;
    unsigned short port = 0;
    std::string note;
    // noteSet and limitSet mark whether note and limit are present. The rapidjson side writes null
    // when a flag is false, and SameResults requires the mapping's text to match.
    bool noteSet = false;
    unsigned int limit = 0;
    bool limitSet = false;
    std::list<std::string> tags;

    // The order of the Map calls is the order of the members in the text; WriteWithDocument adds
    // them in this same order, because the two texts are compared.
    void ApplySerializationMap(MapperIf& mapper) override
    {
        mapper.Map("id", id, nullptr);
        mapper.Map("name", name, nullptr);
        mapper.Map("email", email, nullptr);
        mapper.Map("balance", balance, nullptr);
        mapper.Map("pages", pages, nullptr);
        mapper.Map("active", active, nullptr);
        mapper.Map("port", port, nullptr);
        mapper.Map("note", note, &noteSet);
        mapper.Map("limit", limit, &limitSet);
        MapValue(mapper, "tags", tags, nullptr);
    }
    void clear() override { *this = Account(); }

    // All fields are compared, balance exactly. That works because the readers parse with full
    // precision and the balances are multiples of 0.25.
    bool operator==(const Account& other) const
    {
        return id == other.id && name == other.name && email == other.email && balance == other.balance &&
               pages == other.pages && active == other.active && port == other.port && noteSet == other.noteSet &&
               note == other.note && limitSet == other.limitSet && limit == other.limit && tags == other.tags;
    }
};

// For i = 3 this gives balance -999.75, pages 3000000, active false, port 1953, a note, no limit
// (3 % 3 == 0) and tags mono, duplex, floor3. pages goes up to 9999000000, beyond 32 bits.
std::vector<Account> MakeAccounts()
{
    std::vector<Account> accounts(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        Account& a = accounts[i];
        a.id = i;
        a.name = "User " + std::to_string(i);
        a.email = "user" + std::to_string(i) + "@example.org";
        a.balance = i * 0.25 - 1000.5;
        a.pages = 1000000LL * i;
        a.active = i % 2 == 0;
        a.port = static_cast<unsigned short>(1950 + i % 11);
        a.noteSet = i % 2 == 1;
        // The note holds quotes, so writing and reading must escape them.
        a.note = a.noteSet ? "colour pages billed to \"project\" " + std::to_string(i) : "";
        a.limitSet = i % 3 != 0;
        a.limit = a.limitSet ? 500u + i : 0u;
        a.tags = {"mono", "duplex", "floor" + std::to_string(i % 7)};
    }
    return accounts;
}

const std::vector<Account>& Accounts()
{
    // Built once and shared by every benchmark. Callers that need a mutable vector copy it.
    static const std::vector<Account> accounts = MakeAccounts();
    return accounts;
}

rapidjson::Value Text(const std::string& text)
{
    // StringRef does not copy, so the value points into text's buffer, and the Account must
    // outlive the Document.
    return rapidjson::Value(rapidjson::StringRef(text.data(), static_cast<rapidjson::SizeType>(text.size())));
}

std::string WriteWithDocument(const std::vector<Account>& accounts)
{
    rapidjson::Document document(rapidjson::kArrayType);
    auto& allocator = document.GetAllocator();
    // Reserving the full size spares the array repeated growth.
    document.Reserve(static_cast<rapidjson::SizeType>(accounts.size()), allocator);
    for (const Account& a : accounts) {
        rapidjson::Value record(rapidjson::kObjectType);
        record.AddMember("id", a.id, allocator);
        record.AddMember("name", Text(a.name), allocator);
        record.AddMember("email", Text(a.email), allocator);
        record.AddMember("balance", a.balance, allocator);
        // The casts pick rapidjson's int64 and unsigned overloads, so pages and port are written
        // with those types.
        record.AddMember("pages", static_cast<int64_t>(a.pages), allocator);
        record.AddMember("active", a.active, allocator);
        record.AddMember("port", static_cast<unsigned>(a.port), allocator);
        // An unset note or limit is written as null.
        record.AddMember("note", a.noteSet ? Text(a.note) : rapidjson::Value(), allocator);
        record.AddMember("limit", a.limitSet ? rapidjson::Value(a.limit) : rapidjson::Value(), allocator);
        rapidjson::Value tags(rapidjson::kArrayType);
        for (const std::string& tag : a.tags) {
            tags.PushBack(Text(tag), allocator);
        }
        record.AddMember("tags", tags, allocator);
        document.PushBack(record, allocator);
    }
    rapidjson::StringBuffer buffer;
    // SameResults requires this text to equal the mapping's, so the writer kind and member order
    // have to match the mapping's output.
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

const rapidjson::Value& Member(const rapidjson::Value& object, const char* name)
{
    // A missing member reads as this static null. For note and limit that means unset; for any
    // other field the type check below fails.
    static const rapidjson::Value null;
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? null : member->value;
}

bool ReadAccount(const rapidjson::Value& json, Account& a)
{
    const auto& id = Member(json, "id");
    const auto& name = Member(json, "name");
    const auto& email = Member(json, "email");
    const auto& balance = Member(json, "balance");
    const auto& pages = Member(json, "pages");
    const auto& active = Member(json, "active");
    const auto& port = Member(json, "port");
    const auto& note = Member(json, "note");
    const auto& limit = Member(json, "limit");
    const auto& tags = Member(json, "tags");
    // All types are checked before any field is written. port over 65535 is rejected, so the cast
    // below fits unsigned short.
    if (!id.IsInt() || !name.IsString() || !email.IsString() || !balance.IsDouble() || !pages.IsInt64() ||
        !active.IsBool() || !port.IsUint() || port.GetUint() > 65535 || !(note.IsNull() || note.IsString()) ||
        !(limit.IsNull() || limit.IsUint()) || !tags.IsArray()) {
        return false;
    }
    a.id = id.GetInt();
    a.name.assign(name.GetString(), name.GetStringLength());
    a.email.assign(email.GetString(), email.GetStringLength());
    a.balance = balance.GetDouble();
    a.pages = pages.GetInt64();
    a.active = active.GetBool();
    a.port = static_cast<unsigned short>(port.GetUint());
    a.noteSet = note.IsString();
    a.note = a.noteSet ? std::string(note.GetString(), note.GetStringLength()) : std::string();
    a.limitSet = limit.IsUint();
    a.limit = a.limitSet ? limit.GetUint() : 0;
    a.tags.clear();
    for (const auto& tag : tags.GetArray()) {
        // A tag that is not a string fails the record even after the other fields have been
        // assigned.
        if (!tag.IsString()) {
            return false;
        }
        a.tags.emplace_back(tag.GetString(), tag.GetStringLength());
    }
    return true;
}

bool ReadWithDocument(const std::string& json, std::vector<Account>& accounts)
{
    rapidjson::Document document;
    // The same flags as the mapping's reader, taken from kParseFlags.
    document.Parse<kParseFlags>(json.c_str());
    if (document.HasParseError() || !document.IsArray()) {
        return false;
    }
    // accounts is cleared first; after a failure it holds the records read so far, plus the one
    // that failed.
    accounts.clear();
    for (const auto& element : document.GetArray()) {
        accounts.emplace_back();
        if (!element.IsObject() || !ReadAccount(element, accounts.back())) {
            return false;
        }
    }
    return true;
}

// SerializeToJSON is given a mutable vector, so callers pass a copy of the shared accounts.
std::string WriteWithMapping(std::vector<Account>& accounts)
{
    return SerializeToJSON(accounts);
}

// Both sides must produce and accept the very same text, or the comparison means nothing.
bool SameResults()
{
    std::vector<Account> accounts = Accounts();
    const std::string json = WriteWithMapping(accounts);
    std::vector<Account> mapped;
    std::vector<Account> walked;
    DeserializeFromJSON(mapped, json, nullptr, true);
    // Four checks: both sides write the same text, rapidjson reads it, and both read results equal
    // the originals.
    return json == WriteWithDocument(accounts) && ReadWithDocument(json, walked) && mapped == Accounts() &&
           walked == Accounts();
}

void BM_Write_Mapping(benchmark::State& state)
{
    std::vector<Account> accounts = Accounts();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteWithMapping(accounts));
    }
    // Reports records per second alongside the time.
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Write_RapidjsonDocument(benchmark::State& state)
{
    // The agreement check runs once, before the timed loop, and its cost is not measured; on
    // disagreement this benchmark is skipped with an error.
    if (!SameResults()) {
        state.SkipWithError("mapping and rapidjson disagree");
        return;
    }
    for (auto _ : state) {
        // Accounts() returns a const reference, so no copy is timed here.
        benchmark::DoNotOptimize(WriteWithDocument(Accounts()));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Read_Mapping(benchmark::State& state)
{
    std::vector<Account> accounts = Accounts();
    const std::string json = WriteWithMapping(accounts);
    for (auto _ : state) {
        // A fresh vector each iteration, so every read starts empty and its freeing is timed too.
        std::vector<Account> read;
        DeserializeFromJSON(read, json, nullptr, true);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Read_RapidjsonDocument(benchmark::State& state)
{
    std::vector<Account> accounts = Accounts();
    const std::string json = WriteWithMapping(accounts);
    for (auto _ : state) {
        std::vector<Account> read;
        // A read failure stops this benchmark with an error rather than timing a partial read.
        if (!ReadWithDocument(json, read)) {
            state.SkipWithError("rapidjson could not read the text");
            return;
        }
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(BM_Write_Mapping)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_Write_RapidjsonDocument)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_Read_Mapping)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_Read_RapidjsonDocument)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
