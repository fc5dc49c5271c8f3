/*
 * Tests the text the JSON writer produces. It covers four-space indentation with one member per
 * line, absent optional members written as null, the integer and double forms, string escapes, and
 * UTF-8 output from wide strings. It also checks that one serializer object can be reused after
 * End. Written serializes one value at the top level.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TestRecords;

namespace {

// certificateSet is the presence flag for the certificate, so the certificate is written only when
// the flag is true.
struct BootstrapConfig : ObjectIf
{
    std::string ssdsUri;
    std::string ssdsBootstrapCertificate;
    bool certificateSet = false;

    void ApplySerializationMap(MapperIf& mapper) override
    {
        mapper.Map("ssdsUri", ssdsUri, nullptr);
        mapper.Map("ssdsBootstrapCertificate", ssdsBootstrapCertificate, &certificateSet);
    }
    // clear does nothing because these records are only written here, never read.
    void clear() override {}
};

struct Outer : ObjectIf
{
    Service inner{1, "a"};
    // Nests a Service so the test can show the second level of indentation.
    void ApplySerializationMap(MapperIf& mapper) override { mapper.Map("inner", inner, nullptr); }
    void clear() override {}
};

template <typename T>
std::string Written(T value)
{
    return SerializeToJSON(value);
}

} // namespace

TEST(JSONWriter, AbsentOptionalMemberIsWrittenAsNullWithoutConsultingItsValue)
{
    BootstrapConfig config;
    config.ssdsUri = "https://sfs.example/";
    config.ssdsBootstrapCertificate = "never written";
    // The certificate holds text, but the member is written as null while certificateSet is false.
    EXPECT_EQ(SerializeToJSON(config), "{\n"
                                       "    \"ssdsUri\": \"https://sfs.example/\",\n"
                                       "    \"ssdsBootstrapCertificate\": null\n"
                                       "}");
    config.certificateSet = true;
    EXPECT_EQ(SerializeToJSON(config), "{\n"
                                       "    \"ssdsUri\": \"https://sfs.example/\",\n"
                                       "    \"ssdsBootstrapCertificate\": \"never written\"\n"
                                       "}");
}

TEST(JSONWriter, LayoutOfEmptyAbsentAndNestedValues)
{
    Empty empty;
    std::list<Service> none;
    bool absent = false;
    Outer outer;
    EXPECT_EQ(SerializeToJSON(empty), "{}");
    EXPECT_EQ(SerializeToJSON(none), "[]");
    // A false presence flag at the top level turns the whole record into "null".
    EXPECT_EQ(SerializeToJSON(outer, &absent), "null");
    EXPECT_EQ(SerializeToJSON(outer), "{\n"
                                      "    \"inner\": {\n"
                                      "        \"id\": 1,\n"
                                      "        \"serviceName\": \"a\"\n"
                                      "    }\n"
                                      "}");
}

TEST(JSONWriter, NumberForms)
{
    EXPECT_EQ(Written(-5L), "-5");
    EXPECT_EQ(Written(-5LL), "-5");
    EXPECT_EQ(Written(std::numeric_limits<unsigned long>::max()), "18446744073709551615");
    EXPECT_EQ(Written(std::numeric_limits<long long>::min()), "-9223372036854775808");
    EXPECT_EQ(Written(static_cast<short>(-32768)), "-32768");
    EXPECT_EQ(Written(static_cast<unsigned short>(65535)), "65535");
    EXPECT_EQ(Written(4294967295U), "4294967295");
    EXPECT_EQ(Written(true), "true");

    // Integral doubles keep ".0" and use plain notation up to 1e20. Exponent form starts at 1e21,
    // and 0.1 is written in its shortest form.
    const std::pair<double, const char*> doubles[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {5.0, "5.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e21"},
        {1.5e-7, "1.5e-7"},
    };
    for (const auto& [value, text] : doubles) {
        EXPECT_EQ(Written(value), text) << value;
    }
}

TEST(JSONWriter, NonFiniteDoubleIsWrittenAsNullSoTheTextStaysJSON)
{
    // NaN and infinity become null, both inside a record and at the top level.
    Single<double> record;
    record.value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SerializeToJSON(record), "{\n    \"value\": null\n}");
    EXPECT_EQ(Written(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JSONWriter, StringEscapes)
{
    const std::pair<std::string, const char*> cases[] = {
        {"say \"hi\"\t\x01/", R"("say \"hi\"\t\u0001/")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {std::string("\x1f\x0b\0", 3), R"("\u001F\u000B\u0000")"},
        {"\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\""},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(Written(value), text);
    }
}

TEST(JSONWriter, WideTextIsWrittenAsUTF8)
{
    EXPECT_EQ(Written(std::wstring(L"caf\u00e9 \U0001F600")), "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"");
    // A lone high surrogate cannot be encoded as UTF-8, so the write throws runtime_error.
    EXPECT_THROW(Written(std::wstring(1, static_cast<wchar_t>(0xD800))), std::runtime_error);
}

TEST(JSONWriter, SerializerIsReusableAfterEnd)
{
    // A fresh serializer takes Map without a Start call. Start is needed before reuse, and End
    // replaces the contents of out rather than appending.
    auto serializer = GetJSONSerializer();
    int number = 1;
    std::string out;
    serializer->Map(nullptr, number, nullptr);
    serializer->End(out);
    EXPECT_EQ(out, "1");
    serializer->Start();
    std::string text = "two";
    serializer->Map(nullptr, text, nullptr);
    serializer->End(out);
    EXPECT_EQ(out, "\"two\"");
}
