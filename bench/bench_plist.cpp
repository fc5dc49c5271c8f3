// Property-list frames as the pipe protocol sends them: a dictionary of ten
// string keys, and a 1000-entry dictionary, written and read through the
// CoreFoundation stand-in. items_per_second is frames per second. The
// libxml2 parse alone of the same bytes runs beside them as the floor that
// reading cannot go below.
#include "CoreFoundation.h"
#include "bench_repeated.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

namespace {

// With the CFType callbacks the dictionary retains each key and value it is given and releases
// them when it is freed, so callers may release their own references right after setting.
CFMutableDictionaryRef newDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

void setText(CFMutableDictionaryRef dictionary, std::string const& key, std::string const& value)
{
    // Both strings are created here with one reference each; the dictionary takes its own, so the
    // two releases below leave the dictionary as sole owner. Setting a key already present
    // replaces its value.
    CFStringRef const name = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
    CFStringRef const text = CFStringCreateWithCString(nullptr, value.c_str(), kCFStringEncodingUTF8);
    CFDictionarySetValue(dictionary, name, text);
    CFRelease(name);
    CFRelease(text);
}

// The login controller's answer to a backend: ten string entries.
CFDictionaryRef pipeFrame()
{
    // The caller gets the only reference to this dictionary; runWrite, runRead and
    // runLibXml2ParseOnly each release it.
    CFMutableDictionaryRef frame = newDictionary();
    setText(frame, "Version", "2");
    setText(frame, "Command", "Command_UserJobInfo");
    setText(frame, "CancelType", "0");
    setText(frame, "JobKey", "4711");
    setText(frame, "Account", "Marketing & Sales");
    setText(frame, "AccountType", "usr");
    setText(frame, "ReleaseKey", "8E3F21");
    // Besides '<' and '&', which the XML writer must escape, this value carries multi-byte UTF-8
    // sequences, so writing and reading also exercise non-ASCII text.
    setText(frame, "Document",
            "Quarterly report <draft> \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F"
            "e.pdf");
    setText(frame, "CostPreview", "FALSE");
    setText(frame, "Server", "accounting.example.net");
    return frame;
}

CFDictionaryRef largeDictionary()
{
    CFMutableDictionaryRef dictionary = newDictionary();
    // Keys run from "key0" to "key999"; every value contains '&', so all 1000 values need
    // escaping.
    for (int index = 0; index < 1000; ++index)
        setText(dictionary, "key" + std::to_string(index), "value number " + std::to_string(index) + " & more");
    return dictionary;
}

CFDataRef serialise(CFDictionaryRef dictionary)
{
    // Options 0 and a null error pointer; the caller owns the returned data and must release it.
    return CFPropertyListCreateData(nullptr, dictionary, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
}

void runWrite(benchmark::State& state, CFDictionaryRef dictionary)
{
    CFIndex bytes = 0;
    for (auto _ : state) {
        CFDataRef const data = serialise(dictionary);
        // Every pass writes the same dictionary, so the last length times the iteration count
        // gives the total bytes.
        bytes = CFDataGetLength(data);
        CFRelease(data);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
    CFRelease(dictionary);
}

void runRead(benchmark::State& state, CFDictionaryRef dictionary)
{
    // The frame is written once, outside the timed loop, so only reading is measured; the
    // dictionary is no longer needed after that.
    CFDataRef const data = serialise(dictionary);
    CFRelease(dictionary);
    for (auto _ : state) {
        // Option 0 asks for an immutable result; the format out-parameter is null, so the detected
        // format is not reported.
        CFPropertyListRef const value = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
        if (value == nullptr)
            state.SkipWithError("frame did not read back");
        CFRelease(value);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * CFDataGetLength(data));
    CFRelease(data);
}

void runLibXml2ParseOnly(benchmark::State& state, CFDictionaryRef dictionary)
{
    CFDataRef const data = serialise(dictionary);
    CFRelease(dictionary);
    auto const text = reinterpret_cast<char const*>(CFDataGetBytePtr(data));
    // xmlReadMemory takes an int length, so the size is narrowed here.
    int const length = static_cast<int>(CFDataGetLength(data));
    for (auto _ : state) {
        // NONET forbids network fetches and NOCDATA turns CDATA into text nodes; the tree is only
        // built and freed, never turned into CF objects.
        xmlDocPtr const document = xmlReadMemory(text, length, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOCDATA);
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * length);
    CFRelease(data);
}

void BM_WriteFrame(benchmark::State& state)
{
    runWrite(state, pipeFrame());
}
void BM_ReadFrame(benchmark::State& state)
{
    runRead(state, pipeFrame());
}
void BM_LibXml2ParseOnlyFrame(benchmark::State& state)
{
    runLibXml2ParseOnly(state, pipeFrame());
}
void BM_Write1000Entries(benchmark::State& state)
{
    runWrite(state, largeDictionary());
}
void BM_Read1000Entries(benchmark::State& state)
{
    runRead(state, largeDictionary());
}
void BM_LibXml2ParseOnly1000Entries(benchmark::State& state)
{
    runLibXml2ParseOnly(state, largeDictionary());
}

} // namespace

// Each benchmark gets nine repetitions with min, median and max added by zvBenchRepeated.
BENCHMARK(BM_WriteFrame)->Apply(zvBenchRepeated);
BENCHMARK(BM_ReadFrame)->Apply(zvBenchRepeated);
BENCHMARK(BM_LibXml2ParseOnlyFrame)->Apply(zvBenchRepeated);
BENCHMARK(BM_Write1000Entries)->Apply(zvBenchRepeated);
BENCHMARK(BM_Read1000Entries)->Apply(zvBenchRepeated);
BENCHMARK(BM_LibXml2ParseOnly1000Entries)->Apply(zvBenchRepeated);
