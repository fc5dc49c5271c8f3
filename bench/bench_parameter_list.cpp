// Parameter-list text of about 1 MiB with nested sublists: our builder and
// parser, beside libxml2 writing and reading the same element tree in the
// same run.
#include "ZVParameterListBuilder.h"
#include "ZVParameterListParser.h"
#include "bench_repeated.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// 1 << 20 is 1,048,576 bytes, the least size of the generated text.
constexpr std::size_t kTargetSize = 1u << 20;
// Jobs in a batch are named item0 to item63, and the same names are reused in every batch.
constexpr int kJobsPerBatch = 64;

// One job record: values with and without escaping, numbers, a flag and a
// two-level sublist.
void addJob(ZVParameterListBuilder& builder, unsigned long id)
{
    // id % 64 names the job within its batch; job 130 is "item2" in batch 2, since 130 = 2 * 64 +
    // 2.
    builder.StartSubList(("item" + std::to_string(id % kJobsPerBatch)).c_str());
    builder.AddParameter("id", id);
    // The name holds <, > and &, so both writers must escape it.
    builder.AddParameter("name", "Quarterly report <final> & notes.pdf");
    builder.AddParameter("owner", "m.muller");
    builder.AddParameter("copies", 3L);
    builder.AddParameter("color", true);
    builder.StartSubList("pages");
    builder.AddParameter("item0", 12UL);
    builder.AddParameter("item1", 40UL);
    builder.StartSubList("cost");
    builder.AddParameter("amount", 1.25);
    builder.AddParameter("currency", "EUR");
    builder.EndSubList();
    builder.EndSubList();
    builder.EndSubList();
}

// Job ids run on across batches: batch b holds b * 64 to b * 64 + 63.
void addBatch(ZVParameterListBuilder& builder, unsigned long batch)
{
    builder.StartSubList(("batch" + std::to_string(batch)).c_str());
    for (int i = 0; i < kJobsPerBatch; ++i)
        addJob(builder, batch * kJobsPerBatch + static_cast<unsigned long>(i));
    builder.EndSubList();
}

// Batch sublists of job sublists: as many as make the text hold 1 MiB.
struct ListShape
{
    unsigned long batches = 0;
    std::string text;
};

ListShape const& listShape()
{
    // Built once and reused. Whole batches are added until the text reaches 1 MiB, so it is at
    // least that long and exceeds it by less than one batch.
    static ListShape const shape = [] {
        ListShape made;
        ZVParameterListBuilder builder;
        // The length is measured again after each batch.
        while (std::char_traits<char>::length(builder.GetParameterList()) < kTargetSize)
            addBatch(builder, made.batches++);
        made.text = builder.GetParameterList();
        return made;
    }();
    return shape;
}

void BM_Build_ZVParameterListBuilder(benchmark::State& state)
{
    unsigned long const batches = listShape().batches;
    // One builder is reused, and it is cleared each iteration, so every pass builds the whole list
    // afresh.
    ZVParameterListBuilder builder;
    for (auto _ : state) {
        builder.Clear();
        for (unsigned long batch = 0; batch < batches; ++batch)
            addBatch(builder, batch);
        benchmark::DoNotOptimize(builder.GetParameterList());
    }
    // Throughput is counted in bytes of the reference text, the same count the parser benchmark
    // uses.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(listShape().text.size()));
}

// Writes the same element tree as addJob, with every value as element text.
void writeJob(xmlTextWriterPtr writer, unsigned long id)
{
    char number[32];
    std::snprintf(number, sizeof number, "%lu", id);
    xmlTextWriterStartElement(writer, BAD_CAST("item" + std::to_string(id % kJobsPerBatch)).c_str());
    xmlTextWriterWriteElement(writer, BAD_CAST "id", BAD_CAST number);
    xmlTextWriterWriteElement(writer, BAD_CAST "name", BAD_CAST "Quarterly report <final> & notes.pdf");
    xmlTextWriterWriteElement(writer, BAD_CAST "owner", BAD_CAST "m.muller");
    xmlTextWriterWriteElement(writer, BAD_CAST "copies", BAD_CAST "3");
    xmlTextWriterWriteElement(writer, BAD_CAST "color", BAD_CAST "-1");
    xmlTextWriterStartElement(writer, BAD_CAST "pages");
    xmlTextWriterWriteElement(writer, BAD_CAST "item0", BAD_CAST "12");
    xmlTextWriterWriteElement(writer, BAD_CAST "item1", BAD_CAST "40");
    xmlTextWriterStartElement(writer, BAD_CAST "cost");
    xmlTextWriterWriteElement(writer, BAD_CAST "amount", BAD_CAST "1.25");
    xmlTextWriterWriteElement(writer, BAD_CAST "currency", BAD_CAST "EUR");
    xmlTextWriterEndElement(writer);
    xmlTextWriterEndElement(writer);
    xmlTextWriterEndElement(writer);
}

void BM_Build_libxml2TextWriter(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartElement(writer, BAD_CAST "root"); // XML needs one root element
        for (unsigned long batch = 0; batch < listShape().batches; ++batch) {
            xmlTextWriterStartElement(writer, BAD_CAST("batch" + std::to_string(batch)).c_str());
            for (int i = 0; i < kJobsPerBatch; ++i)
                writeJob(writer, batch * kJobsPerBatch + static_cast<unsigned long>(i));
            xmlTextWriterEndElement(writer);
        }
        xmlTextWriterEndElement(writer);
        // The writer is freed before the buffer is read, so the buffer holds its complete output.
        xmlFreeTextWriter(writer);
        // Only the last iteration's length is kept; throughput uses it for every iteration.
        bytes = static_cast<std::size_t>(xmlBufferLength(buffer));
        benchmark::DoNotOptimize(xmlBufferContent(buffer));
        xmlBufferFree(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Parse_ZVParameterListParser(benchmark::State& state)
{
    std::string const& text = listShape().text;
    ZVParameterListParser parser;
    for (auto _ : state) {
        // A parse failure throws instead of timing a failed parse.
        if (parser.Parse(text.c_str()) != 0)
            throw std::runtime_error("the list does not parse");
        ZVParsedParameterList const* root = nullptr;
        parser.GetParsedParameterList(root);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Parse_libxml2Tree(benchmark::State& state)
{
    // The parameter-list text is wrapped in one root element so that libxml2 can read it as a
    // document.
    std::string const text = "<root>" + listShape().text + "</root>";
    for (auto _ : state) {
        // XML_PARSE_HUGE lifts libxml2's size limits, and XML_PARSE_NONET forbids network access.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE);
        if (doc == nullptr)
            throw std::runtime_error("libxml2 does not parse the list");
        benchmark::DoNotOptimize(doc);
        // Each tree is freed inside the loop, so the freeing is part of the measured time.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_Build_ZVParameterListBuilder)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_Build_libxml2TextWriter)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_Parse_ZVParameterListParser)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
BENCHMARK(BM_Parse_libxml2Tree)->Unit(benchmark::kMillisecond)->Apply(zvBenchRepeated);
