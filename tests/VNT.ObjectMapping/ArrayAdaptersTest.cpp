/*
 * Tests how containers map to JSON arrays. A std::map becomes an array of two-element [key, value]
 * arrays, and lists and vectors of records become arrays of objects. A list adapter writes from a
 * chosen starting position. On reading, repeated keys keep their first value and stale entries are
 * replaced. A third pair element throws, and null items are skipped only when the caller passes a
 * presence flag. Compact strips spaces and newlines so expectations need not match the writer's
 * indentation.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

using namespace TestRecords;

namespace {

using Roles = std::map<std::string, std::list<std::string>>;

// Drops every space and newline, even inside strings; the values compared here contain neither.
std::string Compact(std::string json)
{
    std::string out;
    for (char c : json) {
        if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

} // namespace

TEST(ArrayAdapters, MapIsAnArrayOfKeyValuePairs)
{
    Roles roles = {{"billing", {"read", "write"}}, {"audit", {}}};
    // The map orders its keys, so "audit" is written before "billing" whatever the order of the
    // initializer.
    EXPECT_EQ(Compact(SerializeToJSON(roles)), R"([["audit",[]],["billing",["read","write"]]])");
    Roles empty;
    EXPECT_EQ(SerializeToJSON(empty), "[]");

    Roles read = {{"stale", {}}};
    MapArray adapter(read);
    // Reading through MapArray discards the stale entry, and the second "b" does not overwrite the
    // first, so "b" keeps ["x"].
    DeserializeFromJSON(adapter, R"([["b", ["x"]], ["a", []], ["b", ["second"]]])");
    EXPECT_EQ(read, (Roles{{"a", {}}, {"b", {"x"}}}));
}

TEST(ArrayAdapters, PairWithAThirdElementIsRefused)
{
    Roles roles;
    try {
        DeserializeFromJSON(roles, R"([["a", [], "extra"]])");
        FAIL() << "no error";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Attempted to insert more than two elements into a pair.");
    }
    // A pair holding only a key is accepted and gives that key an empty value list.
    DeserializeFromJSON(roles, R"([["only key"]])");
    EXPECT_EQ(roles, (Roles{{"only key", {}}}));
}

TEST(ArrayAdapters, NullElementsAreSkippedOnlyWhenItemsAreOptional)
{
    const std::string json = R"([{"id": 1, "serviceName": "a"}, null, {"id": 2, "serviceName": "b"}])";
    std::vector<Service> services;
    bool present = false;
    // Passing &present makes the items optional, so the null at index 1 is dropped; without it the
    // null is a type mismatch at path "[1]".
    DeserializeFromJSON(services, json, &present);
    EXPECT_TRUE(present);
    EXPECT_EQ(services, (std::vector<Service>{{1, "a"}, {2, "b"}}));

    try {
        DeserializeFromJSON(services, json);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "ERROR: Expected type 'object' when processing '[1]'.");
    }
}

TEST(ArrayAdapters, ListAdapterWritesFromItsStartingPosition)
{
    std::list<std::string> names = {"skip", "keep", "last"};
    // Starting at std::next(begin) leaves out "skip", so only the last two names are written.
    ListArray adapter(names, std::next(names.begin()), false);
    EXPECT_EQ(Compact(SerializeToJSON(adapter)), R"(["keep","last"])");
}

TEST(ArrayAdapters, ListAndVectorOfRecordsRoundTrip)
{
    std::list<Service> list = {{1, "a"}, {2, "b"}};
    std::vector<Service> vector(list.begin(), list.end());
    // A list and a vector of the same records produce identical text.
    EXPECT_EQ(SerializeToJSON(list), SerializeToJSON(vector));

    std::list<Service> listCopy;
    DeserializeFromJSON(listCopy, SerializeToJSON(list));
    EXPECT_EQ(listCopy, list);
}
