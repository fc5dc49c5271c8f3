// A 1 MiB service reply (a printer list), and an accounting server's lists
// of 25,000, 50,000 and 100,000 billing codes (the last about 7.5 MB,
// item0 ... item99999 under one element), read into the dictionary form by
// ZVXML_Parser, each beside a plain libxml2 parse of the same text into its
// own tree in the same run; the three sizes show how the time grows with
// the size. The billing codes are also read as the login controller reads
// them: the accounting protocol's call over a request client that hands
// over the reply from memory, down to the list of codes.
#include "FakeKumiroFactory.h"
#include "ZVProtocol_Transport.h"
#include "ZVProtocol_YAL.h"
#include "ZVXML_Parser.h"
#include "bench_repeated.h"
#include "zvCFRef.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kTargetSize = 1u << 20;

std::string const& replyText()
{
    static std::string const text = [] {
        std::string xml = "<Response>\n\t<errcode>0</errcode>\n\t<errstr>OK &amp; done</errstr>\n\t<Printers>\n";
        for (int i = 0; xml.size() < kTargetSize; ++i) {
            std::string const n = std::to_string(i);
            xml += "\t\t<item" + n + ">\n\t\t\t<Name>Floor " + n + " &lt;Colour&gt; &amp; Duplex</Name>\n" +
                   "\t\t\t<Server>vok" + n + ".example</Server>\n\t\t\t<Port>2938</Port>\n" +
                   "\t\t\t<Location>Building A, room " + n + "</Location>\n\t\t\t<Flags><Color>1</Color>" +
                   "<Duplex>0</Duplex></Flags>\n\t\t</item" + n + ">\n";
        }
        return xml + "\t</Printers>\n</Response>\n";
    }();
    return text;
}

// As the accounting server answers a search for billing codes.
std::string billingCodesFor(int codes)
{
    std::string xml = "<Response><errcode>0</errcode><errstr>OK</errstr><enumid>7</enumid><numitemsret>" +
                      std::to_string(codes) + "</numitemsret><enumitems>";
    for (int i = 0; i < codes; ++i) {
        std::string const n = std::to_string(i);
        xml += "<item" + n + "><name>BC-" + n + "</name><description>Project " + n +
               " &amp; costs</description></item" + n + ">";
    }
    return xml + "</enumitems></Response>";
}

// The text of the benchmark's number of codes, made once per size.
std::string const& billingCodesText(benchmark::State const& state)
{
    static std::map<int, std::string> texts;
    auto const codes = static_cast<int>(state.range(0));
    auto found = texts.find(codes);
    if (found == texts.end())
        found = texts.emplace(codes, billingCodesFor(codes)).first;
    return found->second;
}

void parseIntoDictionaries(benchmark::State& state, std::string const& text)
{
    zvCFRef const data(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                                static_cast<CFIndex>(text.size())));
    for (auto _ : state) {
        zvCFRef const reply(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(data.get()));
        if (!reply)
            throw std::runtime_error("the reply does not parse");
        benchmark::DoNotOptimize(reply.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_XMLReply_ZVXMLParser(benchmark::State& state)
{
    parseIntoDictionaries(state, replyText());
}

void BM_BillingCodes_ZVXMLParser(benchmark::State& state)
{
    parseIntoDictionaries(state, billingCodesText(state));
}

// The whole reading of the reply after its bytes came: the accounting
// call's cleaning and parse, its "Response" element, and the list built
// from "item0" onwards.
void BM_BillingCodes_AccountingCall(benchmark::State& state)
{
    std::string const& text = billingCodesText(state);
    auto const codes = static_cast<CFIndex>(state.range(0));
    auto const server = std::make_shared<zvtest::FakeKumiroFactory>();
    server->answerByPath["/Public/acc/enumbc"].body = text;
    ZVProtocol_Transport::SetKumiroClientFactoryIf(server);
    ZVProtocol_YAL accounting(CFSTR("yal.example"), CFSTR("site"));
    for (auto _ : state) {
        unsigned int error = 0, enumId = 0;
        CFStringRef errorText = nullptr;
        CFArrayRef list = nullptr;
        int const result =
            accounting.GetBillingCodes(CFSTR("ann"), 0, nullptr, false, true, error, errorText, enumId, list);
        zvCFRef const textOwner(zvCFAssume, errorText);
        zvCFRef const listOwner(zvCFAssume, list);
        if (result != 0 || !listOwner || CFArrayGetCount(listOwner.get()) != codes)
            throw std::runtime_error("the accounting call does not read every code");
        benchmark::DoNotOptimize(listOwner.get());
    }
    ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The byte entry point: entities protected in a cleaning pass first.
void BM_XMLReply_ZVXMLParserCleaned(benchmark::State& state)
{
    std::string const& text = replyText();
    for (auto _ : state) {
        zvCFRef const reply(
            zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(text.data()),
                                                                 static_cast<long>(text.size())));
        if (!reply)
            throw std::runtime_error("the reply does not parse");
        benchmark::DoNotOptimize(reply.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void parseIntoLibxml2Tree(benchmark::State& state, std::string const& text)
{
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOCDATA);
        if (doc == nullptr)
            throw std::runtime_error("libxml2 does not parse the reply");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_XMLReply_libxml2Tree(benchmark::State& state)
{
    parseIntoLibxml2Tree(state, replyText());
}

void BM_BillingCodes_libxml2Tree(benchmark::State& state)
{
    parseIntoLibxml2Tree(state, billingCodesText(state));
}

void billingCodeSizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
    zvBenchRepeated(bench);
}

} // namespace

BENCHMARK(BM_XMLReply_ZVXMLParser)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_XMLReply_ZVXMLParserCleaned)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_XMLReply_libxml2Tree)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_BillingCodes_ZVXMLParser)->Apply(billingCodeSizes);
BENCHMARK(BM_BillingCodes_AccountingCall)->Apply(billingCodeSizes);
BENCHMARK(BM_BillingCodes_libxml2Tree)->Apply(billingCodeSizes);
