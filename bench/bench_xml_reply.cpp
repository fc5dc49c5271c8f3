// A 1 MiB service reply (a printer list), and an accounting server's list
// of 100,000 billing codes (about 7.5 MB, item0 ... item99999 under one
// element), read into the dictionary form by ZVXML_Parser, each beside a
// plain libxml2 parse of the same text into its own tree in the same run.
#include "ZVXML_Parser.h"
#include "bench_repeated.h"
#include "zvCFRef.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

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
std::string const& billingCodesText()
{
    constexpr int kCodes = 100000;
    static std::string const text = [] {
        std::string xml = "<Response><errcode>0</errcode><errstr>OK</errstr><enumid>7</enumid><numitemsret>" +
                          std::to_string(kCodes) + "</numitemsret><enumitems>";
        for (int i = 0; i < kCodes; ++i) {
            std::string const n = std::to_string(i);
            xml += "<item" + n + "><name>BC-" + n + "</name><description>Project " + n +
                   " &amp; costs</description></item" + n + ">";
        }
        return xml + "</enumitems></Response>";
    }();
    return text;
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
    parseIntoDictionaries(state, billingCodesText());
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
    parseIntoLibxml2Tree(state, billingCodesText());
}

} // namespace

BENCHMARK(BM_XMLReply_ZVXMLParser)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_XMLReply_ZVXMLParserCleaned)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_XMLReply_libxml2Tree)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_BillingCodes_ZVXMLParser)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_BillingCodes_libxml2Tree)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
