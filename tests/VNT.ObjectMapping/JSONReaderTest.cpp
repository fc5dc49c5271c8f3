/*
 * Tests the JSON reader through DeserializeFromJSON and through a reusable deserializer. Errors
 * name a path or a byte offset and never the input text. Strict mode adds missing-field errors,
 * and only strict JSON parses. Numbers must fit the target type exactly, optional or null fields
 * reset their targets, and arrays replace their contents. The helpers turn the thrown
 * runtime_error into its message, returning "no error" on success, so each test compares whole
 * strings.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TestRecords;

namespace {

// Catches only runtime_error; a logic_error or other exception type passes through to the test.
template <typename T>
std::string ReadError(T& value, const std::string& json, bool* present = nullptr, bool strict = false)
{
    try {
        DeserializeFromJSON(value, json, present, strict);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// The place and the type, never the input: mapped texts may carry secrets.
std::string TypeMismatch(const std::string& type, const std::string& path)
{
    // For example TypeMismatch("int", "[3].id") gives "ERROR: Expected type 'int' when processing
    // '[3].id'.".
    return "ERROR: Expected type '" + type + "' when processing '" + path + "'.";
}

// Reads {"value": <json>} into a required field of type T.
template <typename T>
std::string ReadValueError(const std::string& jsonValue, T& out)
{
    // Single<T> with optional false makes "value" a required field; the value is copied out even
    // when reading threw.
    Single<T> record;
    const std::string json = "{\"value\": " + jsonValue + "}";
    const std::string error = ReadError(record, json);
    out = record.value;
    return error;
}

template <typename T>
std::string ErrorFor(const std::string& jsonValue)
{
    // The value read is discarded; only the message is returned.
    T value{};
    return ReadValueError(jsonValue, value);
}

} // namespace

TEST(JSONReader, TypeMismatchNamesThePathThroughNamedAndNamelessArrays)
{
    const std::string nested =
        R"({"local": [{"id": 1, "serviceName": "a"}, {"id": 2, "serviceName": "b"}, {"id": 3, "serviceName": 5}]})";
    FoundServices found;
    // The path starts at the root ".", adds the member ".local", then repeats the array's name
    // before the index, so the third element is "local[2]".
    EXPECT_EQ(ReadError(found, nested), TypeMismatch("string", ".local.local[2].serviceName"));

    const std::string topLevel = R"([{"id": 0, "serviceName": ""}, {"id": 1, "serviceName": ""},
        {"id": 2, "serviceName": ""}, {"id": "three", "serviceName": ""}])";
    std::vector<Service> services;
    // A top-level array has no name, so the path begins directly with the index of the fourth
    // element.
    EXPECT_EQ(ReadError(services, topLevel), TypeMismatch("int", "[3].id"));
}

TEST(JSONReader, MissingRequiredFieldIsAnErrorOnlyWhenStrict)
{
    const std::string json = R"({"local": [{"id": 1}]})";
    FoundServices found;
    // Strict mode reports the first element's missing serviceName with its full path.
    EXPECT_EQ(ReadError(found, json, nullptr, true), "ERROR: Missing required field '.local.local[0].serviceName'.");

    Service service{5, "kept"};
    EXPECT_EQ(ReadError(service, R"({"serviceName": "x"})", nullptr, true), "ERROR: Missing required field '.id'.");
    service = {5, "kept"};
    // Non-strict mode leaves the missing id at 5 and ignores the unknown member and its array.
    DeserializeFromJSON(service, R"({"serviceName": "x", "unknown": [1, 2]})", nullptr, false);
    EXPECT_EQ(service, Service(5, "x"));
}

TEST(JSONReader, RequiredNullIsATypeMismatchInBothModes)
{
    // Unlike a missing field, an explicit null in a required field fails even when not strict.
    const std::string json = R"({"id": null, "serviceName": "x"})";
    for (bool strict : {false, true}) {
        Service service;
        EXPECT_EQ(ReadError(service, json, nullptr, strict), TypeMismatch("int", ".id"));
    }
}

TEST(JSONReader, RootOfTheWrongKindIsAMismatchAtTheRoot)
{
    Service service;
    // A mismatch at the root has the path "." in both directions: object expected, array given,
    // and the reverse.
    EXPECT_EQ(ReadError(service, "[]"), TypeMismatch("object", "."));
    std::vector<Service> services;
    EXPECT_EQ(ReadError(services, "{}"), TypeMismatch("array", "."));
}

TEST(JSONReader, ParseErrorNamesTheOffsetAndNeverTheText)
{
    // A complete 100-byte string value followed by content at offset 100 of a 200-byte text.
    const std::string longText = '"' + std::string(98, 'a') + '"' + std::string(100, 'x');
    Service service;
    // Offset 100 is the first 'x': one quote, 98 letters and the closing quote occupy bytes 0 to
    // 99.
    EXPECT_EQ(ReadError(service, longText),
              "ERROR: Parse failed at offset 100 due to error 'The document root must not be followed by other "
              "values.'.");

    // Offset 5 is the 'x' in "2x"; the syntax error is reported rather than the root being an
    // array instead of an object.
    EXPECT_EQ(ReadError(service, "[1, 2x, 3, 4, 5, 6, 7]"),
              "ERROR: Parse failed at offset 5 due to error 'Missing a comma or ']' after an array element.'.");

    EXPECT_EQ(ReadError(service, ""), "ERROR: Parse failed at offset 0 due to error 'The document is empty.'.");
}

// A token answer that does not map: neither the parse error nor a type
// error may carry any byte of the token into a trace.
TEST(JSONReader, ErrorsAboutATokenAnswerHoldNoByteOfTheToken)
{
    // This value is substituted for TOKEN in each answer below.
    const std::string token = "eyJhbGciOiJSUzI1NiJ9.c2VjcmV0LXBheWxvYWQ.c2lnbmF0dXJl";
    // The answers fail in different ways: trailing content after a complete object, a string where
    // id needs an int, and a text that is cut off.
    const char* const answers[] = {
        R"({"id": "TOKEN", "serviceName": "x"} trailing)",
        R"({"serviceName": "TOKEN", "id": "x"})",
        R"({"serviceName": "TOKEN", "id": 1, "serviceName": )",
    };
    for (const char* answer : answers) {
        std::string text = answer;
        text.replace(text.find("TOKEN"), 5, token);
        Service service;
        const std::string error = ReadError(service, text, nullptr, true);
        // Each answer must still yield a proper error message, not some other text.
        EXPECT_EQ(error.rfind("ERROR: ", 0), 0u) << error;
        // Three 8-byte pieces, from the start, the middle and the end of the token, must be absent
        // from the message.
        for (const std::string& piece : {token.substr(0, 8), token.substr(20, 8), token.substr(token.size() - 8)})
            EXPECT_EQ(error.find(piece), std::string::npos) << error;
    }
}

TEST(JSONReader, OnlyStrictJSONParses)
{
    // Each text uses something outside strict JSON: two roots, a comment, single quotes, trailing
    // commas, NaN, or 1e400, which fails at parsing, whereas 1.8e308 later reaches the field as a
    // type mismatch.
    const char* notJSON[] = {
        R"({"id": 1} {})",  R"({"id": 1 /* c */})", R"({'id': 1})", R"({"id": 1,})", R"([1, 2,])", "NaN",
        R"({"id": 1e400})",
    };
    for (const char* text : notJSON) {
        Service service;
        EXPECT_EQ(ReadError(service, text).rfind("ERROR: Parse failed at offset ", 0), 0u) << text;
    }
}

TEST(JSONReader, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // A million nested arrays end in a mismatch at the root instead of a stack overflow; only the
    // start of the message is compared.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    Service service;
    EXPECT_EQ(ReadError(service, deep).rfind("ERROR: Expected type 'object' when processing '.'", 0), 0u);
}

TEST(JSONReader, IntegerFieldsTakeExactlyTheNumbersThatFit)
{
    int number = -1;
    // A number with a zero fraction is taken by an int field.
    EXPECT_EQ(ReadValueError("5.0", number), "no error");
    EXPECT_EQ(number, 5);
    EXPECT_EQ(ReadValueError("-2147483648", number), "no error");
    EXPECT_EQ(number, std::numeric_limits<int>::min());

    struct Refused
    {
        const char* json;
        const char* type;
        std::string (*read)(const std::string&);
    };
    // Refused, in order: a fraction, values outside the type's range, other JSON kinds, negatives
    // for unsigned types, an integer literal for a double, and 1 for a bool.
    const Refused refused[] = {
        {"5.5", "int", ErrorFor<int>},
        {"1e20", "int", ErrorFor<int>},
        {"2147483648", "int", ErrorFor<int>},
        {"true", "int", ErrorFor<int>},
        {"\"5\"", "int", ErrorFor<int>},
        {"70000.0", "short", ErrorFor<short>},
        {"70000", "short", ErrorFor<short>},
        {"-1.0", "unsigned int", ErrorFor<unsigned int>},
        {"-1", "unsigned short", ErrorFor<unsigned short>},
        {"5", "double", ErrorFor<double>},
        {"1", "bool", ErrorFor<bool>},
        {"[]", "object", ErrorFor<Service>},
        {"{}", "array", ErrorFor<std::vector<int>>},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(r.read(r.json), TypeMismatch(r.type, ".value"));
    }
}

TEST(JSONReader, SixtyFourBitFieldsTakeTheirWholeRange)
{
    unsigned long long huge = 0;
    // The largest unsigned 64-bit value fits exactly.
    EXPECT_EQ(ReadValueError("18446744073709551615", huge), "no error");
    EXPECT_EQ(huge, std::numeric_limits<unsigned long long>::max());
    // Exponent form is accepted when the value is integral and in range.
    EXPECT_EQ(ReadValueError("1e19", huge), "no error");
    EXPECT_EQ(huge, 10000000000000000000ULL);
    long big = 0;
    EXPECT_EQ(ReadValueError("-9223372036854775808", big), "no error");
    EXPECT_EQ(big, std::numeric_limits<long>::min());
    // 2^63 is one past the largest long here, and it is refused in both integer and ".0" form.
    EXPECT_EQ(ReadValueError("9223372036854775808", big), TypeMismatch("long", ".value"));
    EXPECT_EQ(ReadValueError("9223372036854775808.0", big), TypeMismatch("long", ".value"));
    double real = 0;
    // 2^64 is too large for any integer field, yet it reads into a double.
    EXPECT_EQ(ReadValueError("18446744073709551616", real), "no error");
    EXPECT_EQ(real, 18446744073709551616.0);
}

TEST(JSONReader, NullAndAbsentOptionalFieldsBothEndAbsentAndReset)
{
    // Both a null member and a missing member count as absent, even in strict mode.
    for (const char* json : {R"({"value": null})", "{}"}) {
        Single<int> number;
        number.optional = true;
        // present and value are preset to show that reading an absent field resets both.
        number.present = true;
        number.value = 9;
        DeserializeFromJSON(number, json, nullptr, true);
        EXPECT_FALSE(number.present);
        EXPECT_EQ(number.value, 0);

        Single<std::vector<std::string>> list;
        list.optional = true;
        list.present = true;
        list.value = {"stale"};
        DeserializeFromJSON(list, json, nullptr, true);
        EXPECT_FALSE(list.present);
        EXPECT_TRUE(list.value.empty());

        Single<Service> record;
        record.optional = true;
        record.present = true;
        record.value = {1, "stale"};
        DeserializeFromJSON(record, json, nullptr, true);
        EXPECT_FALSE(record.present);
        EXPECT_EQ(record.value, Service());
    }

    Single<int> number;
    number.optional = true;
    // A value equal to the default still counts as present.
    DeserializeFromJSON(number, R"({"value": 0})");
    EXPECT_TRUE(number.present);
}

TEST(JSONReader, OptionalTopLevelRecordMayBeNull)
{
    Service service{3, "stale"};
    bool present = true;
    // Passing &present makes the top-level record optional, so "null" resets it to a default
    // Service.
    DeserializeFromJSON(service, "null", &present);
    EXPECT_FALSE(present);
    EXPECT_EQ(service, Service());
    DeserializeFromJSON(service, R"({"id": 4, "serviceName": "s"})", &present);
    EXPECT_TRUE(present);
    EXPECT_EQ(service, Service(4, "s"));
}

TEST(JSONReader, StringsKeepEscapedNulsAndRepeatedMembersReadTheirFirstValue)
{
    Service service;
    DeserializeFromJSON(service, R"({"id": 1, "id": 2, "serviceName": "a\u0000b\"c"})");
    EXPECT_EQ(service.id, 1);
    EXPECT_EQ(service.serviceName, std::string("a\0b\"c", 5));
}

TEST(JSONReader, TextEndsAtItsFirstNulByte)
{
    Service service;
    // Reading stops at the nul, so the trailing "junk" is never seen and causes no
    // trailing-content error.
    DeserializeFromJSON(service, std::string(R"({"id": 1, "serviceName": "a"})") + std::string(1, '\0') + "junk");
    EXPECT_EQ(service, Service(1, "a"));
}

TEST(JSONReader, WideTextMustBeUTF8)
{
    std::wstring text;
    // The UTF-8 bytes c3 a9 become the single wide character U+00E9.
    EXPECT_EQ(ReadValueError("\"caf\xc3\xa9\"", text), "no error");
    EXPECT_EQ(text, L"caf\u00e9");
    // A lone lead byte fails the conversion; this message has no "ERROR: " prefix and no path.
    EXPECT_EQ(ReadValueError("\"\xc3\"", text), "iconv failed");
}

TEST(JSONReader, ArraysReplaceTheTargetContents)
{
    std::vector<std::string> tags = {"old1", "old2"};
    // An empty array clears the target instead of leaving the old items in place.
    DeserializeFromJSON(tags, "[]");
    EXPECT_TRUE(tags.empty());
    tags = {"old"};
    DeserializeFromJSON(tags, R"(["a", "b"])");
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "b"}));
}

TEST(JSONReader, DeserializerIsReusableAfterAnError)
{
    // Sequence: a type error from Map, then a parse error from Start, then Map with no document
    // started throws logic_error; a later Start and Map still succeed.
    auto reader = GetJSONDeserializer(true);
    Service service;
    reader->Start(R"({"id": "x"})");
    EXPECT_THROW(reader->Map(nullptr, service, nullptr), std::runtime_error);
    EXPECT_THROW(reader->Start("{"), std::runtime_error);
    EXPECT_THROW(reader->Map(nullptr, service, nullptr), std::logic_error);
    reader->Start(R"({"id": 8, "serviceName": "ok"})");
    reader->Map(nullptr, service, nullptr);
    reader->End();
    EXPECT_EQ(service, Service(8, "ok"));
}

TEST(JSONReader, NumbersReadAsTheirCorrectlyRoundedDouble)
{
    struct Case
    {
        std::string json;
        double expected;
    };
    // The 350-zero fraction is still zero. "-0.0" keeps its sign, and a value beyond 64-bit range
    // reads as a double. The long literal lies just above the midpoint between 1.0 and the next
    // double, so it must round up. 5e-324 is the smallest subnormal, and the last value is the
    // largest double.
    const Case cases[] = {
        {.json = "0e308", .expected = 0.0},
        {.json = "0." + std::string(350, '0'), .expected = 0.0},
        {.json = "-0.0", .expected = -0.0},
        {.json = "184467440737095516158", .expected = 184467440737095516158.0},
        {.json = "1.00000000000000011102230246251565404236316680908203126", .expected = 1.0000000000000002},
        {.json = "5e-324", .expected = std::numeric_limits<double>::denorm_min()},
        {.json = "1.7976931348623157e308", .expected = std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases) {
        // Starting at 1.0 shows that a zero result was actually written.
        double real = 1.0;
        EXPECT_EQ(ReadValueError(c.json, real), "no error") << c.json;
        EXPECT_EQ(real, c.expected) << c.json;
        // -0.0 == 0.0 is true, so the sign is checked separately.
        EXPECT_EQ(std::signbit(real), std::signbit(c.expected)) << c.json;
    }
}

TEST(JSONReader, NumbersBeyondTheFieldsRangeAreAMismatch)
{
    struct Refused
    {
        std::string json;
        const char* type;
        std::string (*read)(const std::string&);
    };
    // Refused: a value too large for unsigned long long, overflow and underflow beyond the double
    // range, and a double-range value beyond long.
    const Refused refused[] = {
        {.json = "184467440737095516158", .type = "unsigned long long", .read = ErrorFor<unsigned long long>},
        {.json = "1.8e308", .type = "double", .read = ErrorFor<double>},
        {.json = "-1.8e308", .type = "double", .read = ErrorFor<double>},
        {.json = "1e-400", .type = "double", .read = ErrorFor<double>},
        {.json = "1.8e308", .type = "long", .read = ErrorFor<long>},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(r.read(r.json), TypeMismatch(r.type, ".value")) << r.json;
    }
}
