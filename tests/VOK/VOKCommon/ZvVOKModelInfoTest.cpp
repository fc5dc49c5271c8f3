// The printer model records and their list: the text form both ways, a
// gap in the items, a record cut short, and walking the list.
#include "ZvVOKModelInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A plain copy of the six values a model record holds, so whole records can be compared field by
// field.
struct Model
{
    std::wstring manufacturer;
    unsigned long manufacturerId;
    std::wstring internalModel;
    unsigned long internalModelId;
    std::wstring model;
    unsigned long modelId;
};

// Fills a fresh record through its six setters in the order they are serialized. The string
// arguments are only read during each call, since m outlives them.
ZvVOKModelInfo record(Model const& m)
{
    ZvVOKModelInfo info(false);
    info.SetManufacturer(m.manufacturer.c_str());
    info.SetManufacturerID(m.manufacturerId);
    info.SetInternalModel(m.internalModel.c_str());
    info.SetInternalModelID(m.internalModelId);
    info.SetModel(m.model.c_str());
    info.SetModelID(m.modelId);
    return info;
}

// Reads the six values back through the getters, so a deserialized record can be compared with the
// Model it came from.
Model fields(ZvVOKModelInfo const& info)
{
    return {info.GetManufacturer(),    info.GetManufacturerID(), info.GetInternalModel(),
            info.GetInternalModelID(), info.GetModel(),          info.GetModelID()};
}

// Compares field by field and labels each failure with what, so a failed loop step names its
// record or item.
void expectSame(Model const& a, Model const& b, std::string const& what)
{
    EXPECT_EQ(a.manufacturer, b.manufacturer) << what;
    EXPECT_EQ(a.manufacturerId, b.manufacturerId) << what;
    EXPECT_EQ(a.internalModel, b.internalModel) << what;
    EXPECT_EQ(a.internalModelId, b.internalModelId) << what;
    EXPECT_EQ(a.model, b.model) << what;
    EXPECT_EQ(a.modelId, b.modelId) << what;
}

// Serialize hands back a buffer the caller must free. The unique_ptr releases it with delete[]
// after the text is copied, and a null buffer gives an empty string.
std::wstring take(wchar_t* text)
{
    std::unique_ptr<wchar_t[]> owned(text);
    return owned ? std::wstring(owned.get()) : std::wstring();
}

// The three records cover markup characters in a value, non-ASCII text with '&' together with the
// largest 32-bit id, and a record of all-empty values and zero ids.
std::vector<Model> const kModels = {
    {L"Acme", 3, L"ACM-LJ", 30, L"LaserJet 5 <duplex>", 301},
    {L"B\u00fcro & Co", 4294967295UL, L"", 0, L"\u65e5\u672c", 7},
    {L"", 0, L"", 0, L"", 0},
};

// Each element is named after its value. The model id tag is "ModelID", unlike the spaced "ID"
// tags before it, and < > in values are escaped.
TEST(ZvVOKModelInfo, OneRecordIsSixValuesInOrder)
{
    wchar_t* text = nullptr;
    ASSERT_EQ(record(kModels[0]).Serialize(&text), 0u);
    EXPECT_EQ(take(text), L"<Model Info Manufacturer>Acme</Model Info Manufacturer>"
                          L"<Model Info Manufacturer ID>3</Model Info Manufacturer ID>"
                          L"<Model Info Internal Model>ACM-LJ</Model Info Internal Model>"
                          L"<Model Info Internal Model ID>30</Model Info Internal Model ID>"
                          L"<Model Info Model>LaserJet 5 &lt;duplex&gt;</Model Info Model>"
                          L"<Model Info ModelID>301</Model Info ModelID>");
}

// result is preset to 99, so reading 0 afterwards proves the constructor wrote success, empty
// values and the largest id included.
TEST(ZvVOKModelInfo, EveryRecordComesBackFromItsText)
{
    for (Model const& m : kModels) {
        wchar_t* text = nullptr;
        ASSERT_EQ(record(m).Serialize(&text), 0u);
        std::wstring const form = take(text);
        unsigned long result = 99;
        ZvVOKModelInfo const back(form.c_str(), false, result);
        EXPECT_EQ(result, 0u);
        expectSame(fields(back), m, "record");
    }
}

// Missing its final model id, the record reports 302. The five values read before the gap stay
// set, and the model id keeps its 0. An element left unclosed fails with the same code.
TEST(ZvVOKModelInfo, AShortRecordFailsAtItsFirstMissingValueKeepingTheOnesBefore)
{
    std::wstring const text = L"<Model Info Manufacturer>Acme</Model Info Manufacturer>"
                              L"<Model Info Manufacturer ID>3</Model Info Manufacturer ID>"
                              L"<Model Info Internal Model>I</Model Info Internal Model>"
                              L"<Model Info Internal Model ID>4</Model Info Internal Model ID>"
                              L"<Model Info Model>M</Model Info Model>";
    unsigned long result = 0;
    ZvVOKModelInfo const info(text.c_str(), false, result);
    EXPECT_EQ(result, 302u);
    expectSame(fields(info), {L"Acme", 3, L"I", 4, L"M", 0}, "short record");

    ZvVOKModelInfo broken(false);
    EXPECT_EQ(broken.DeSerialize(L"<Model Info Manufacturer>unclosed"), 302u);
}

// Each record is wrapped in <itemN> counting up from item0, and no item is written beyond the last
// record. Iterating the list read back yields the records in the order they were added.
TEST(ZvVOKModelInfoList, AListComesBackFromItsTextInOrder)
{
    ZvVOKModelInfoList list(false);
    for (Model const& m : kModels)
        ASSERT_EQ(list.AddModel(record(m)), 0u);
    wchar_t* text = nullptr;
    ASSERT_EQ(list.Serialize(&text), 0u);
    std::wstring const form = take(text);
    EXPECT_EQ(form.rfind(L"<item0><Model Info Manufacturer>Acme<", 0), 0u);
    for (wchar_t const* item : {L"</item0><item1>", L"</item1><item2>"})
        EXPECT_NE(form.find(item), std::wstring::npos) << form;
    EXPECT_EQ(form.find(L"item3"), std::wstring::npos);

    unsigned long result = 99;
    ZvVOKModelInfoList const back(form.c_str(), false, result);
    EXPECT_EQ(result, 0u);
    std::vector<Model> read;
    for (ZvVOKModelInfo const& info : back)
        read.push_back(fields(info));
    ASSERT_EQ(read.size(), kModels.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        expectSame(read[i], kModels[i], "item " + std::to_string(i));
}

// DeSerialize returns 0 even when it stops early, and it replaces what the list held: the Acme
// record added first never appears. Items are looked up by name from item0 upward and reading
// stops at the first missing one. That is why item1 followed by item0 still reads both, and why a
// text without item0 reads nothing.
TEST(ZvVOKModelInfoList, ReadingStopsAtTheFirstMissingItem)
{
    struct GapCase
    {
        char const* name;
        std::wstring text;
        std::vector<unsigned long> modelIds;
    };
    std::wstring const item0 = L"<item0><Model Info ModelID>10</Model Info ModelID></item0>";
    std::wstring const item1 = L"<item1><Model Info ModelID>11</Model Info ModelID></item1>";
    std::wstring const item2 = L"<item2><Model Info ModelID>12</Model Info ModelID></item2>";
    GapCase const cases[] = {
        {.name = "gap after item0", .text = item0 + item2, .modelIds = {0}},
        {.name = "no item0", .text = item1 + item2, .modelIds = {}},
        {.name = "out of order", .text = item1 + item0, .modelIds = {0, 0}},
        {.name = "not a list", .text = L"<item0>", .modelIds = {}},
    };
    for (GapCase const& c : cases) {
        ZvVOKModelInfoList list(false);
        list.AddModel(record(kModels[0]));
        EXPECT_EQ(list.DeSerialize(c.text.c_str()), 0u) << c.name;
        std::vector<unsigned long> ids;
        for (ZvVOKModelInfo const& info : list)
            ids.push_back(info.GetModelID());
        // A record without its leading values stops before its model id.
        EXPECT_EQ(ids, c.modelIds) << c.name;
    }
}

// GetFirstModel copies the first record into out and returns a position, or nullptr on an empty
// list. GetNextModel moves from that position and returns nullptr after the last record. Copy
// assignment replaces the one record copy held with all three, and Cleanup empties the list.
TEST(ZvVOKModelInfoList, PositionsWalkTheListAndEndWithNull)
{
    ZvVOKModelInfoList list(false);
    ZvVOKModelInfo out(false);
    EXPECT_EQ(list.GetFirstModel(out), nullptr);
    for (Model const& m : kModels)
        list.AddModel(record(m));
    std::vector<std::wstring> manufacturers;
    for (void* at = list.GetFirstModel(out); at != nullptr; at = list.GetNextModel(out, at))
        manufacturers.emplace_back(out.GetManufacturer());
    EXPECT_EQ(manufacturers, (std::vector<std::wstring>{kModels[0].manufacturer, kModels[1].manufacturer, L""}));

    ZvVOKModelInfoList copy(true);
    copy.AddModel(record(kModels[2]));
    copy = list;
    EXPECT_EQ(std::distance(copy.begin(), copy.end()), 3);
    list.Cleanup();
    EXPECT_EQ(list.begin(), list.end());
}

} // namespace
