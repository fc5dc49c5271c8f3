/*
 * Converts printer-model records, and lists of them, to and from parameter-list text. A record's
 * Serialize adds its six named values to a builder in a fixed order and stops at the first error.
 * The wchar_t** forms build into a local builder and copy its text, widened, into a new array.
 * DeSerialize parses the text with a local parser and reads the same six names back. A list writes
 * each record inside a sublist "item<i>" and reads item0, item1, ... until one is absent. Each
 * object's tracing flag is handed to every tracer it creates for logging failures.
 */
#include "ZvVOKModelInfo.h"

#include "ZVParameterListParser.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {
// The names under which the six values are written and read; text written earlier is read back
// only while these stay exactly as they are.
wchar_t const kManufacturer[] = L"Model Info Manufacturer";
wchar_t const kManufacturerId[] = L"Model Info Manufacturer ID";
wchar_t const kInternalModel[] = L"Model Info Internal Model";
wchar_t const kInternalModelId[] = L"Model Info Internal Model ID";
wchar_t const kModel[] = L"Model Info Model";
wchar_t const kModelId[] = L"Model Info ModelID";

// Null becomes an empty string, so the getters' c_str() never returns null.
std::wstring textOrEmpty(wchar_t const* text)
{
    return text != nullptr ? text : L"";
}

// The builder's UTF-8 text as a new wide array of length + 1.
unsigned long wideCopy(ZVParameterListBuilder const& builder, bool tracing, wchar_t** text)
{
    // A2Wstring widens the builder's narrow text; its terminating null is copied too, so "ab"
    // fills a new array of 3.
    std::wstring const wide = A2Wstring(builder.GetParameterList());
    *text = new (std::nothrow) wchar_t[wide.size() + 1];
    // The nothrow new gives null instead of throwing, and that is reported as eRC_OutOfMemory with
    // *text left null.
    if (*text == nullptr) {
        ZVTrace tracer(tracing);
        (tracer << eZVSeverityFatal).log(L"Failed to allocate memory for serialization string");
        return eRC_OutOfMemory;
    }
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, *text);
    return eRC_Success;
}

// What the parser made of the text: its tree, or an empty list when the
// text did not parse, so that reading fails at the first missing value.
ZVParsedParameterListIf const* parsed(ZVParameterListParser& parser, wchar_t const* text)
{
    // This empty list is static, so the pointer handed out for unparseable text stays valid; every
    // Get on it fails.
    static ZVParsedParameterList const empty;
    // Parse's own result is not checked; success is judged only by whether a tree can be fetched.
    parser.Parse(text);
    ZVParsedParameterList const* root = nullptr;
    return parser.GetParsedParameterList(root) == 0 && root != nullptr ? root : &empty;
}

std::wstring itemName(std::size_t index)
{
    // For example, itemName(0) is L"item0" and itemName(12) is L"item12".
    return L"item" + std::to_wstring(index);
}
} // namespace

ZvVOKModelInfo::ZvVOKModelInfo(bool tracing) : m_tracing(tracing) {}

ZvVOKModelInfo::ZvVOKModelInfo(wchar_t const* text, bool tracing, unsigned long& result) : m_tracing(tracing)
{
    // On failure the values read before the missing one stay set.
    result = DeSerialize(text);
}

void ZvVOKModelInfo::SetManufacturer(wchar_t const* text)
{
    m_manufacturer = textOrEmpty(text);
}

void ZvVOKModelInfo::SetInternalModel(wchar_t const* text)
{
    m_internalModel = textOrEmpty(text);
}

void ZvVOKModelInfo::SetModel(wchar_t const* text)
{
    m_model = textOrEmpty(text);
}

unsigned long ZvVOKModelInfo::Serialize(ZVParameterListBuilder& out) const
{
    // Each AddParameter runs only while every earlier one returned 0; values added before a
    // failure remain in the builder.
    int code = out.AddParameter(kManufacturer, m_manufacturer.c_str());
    if (code == 0)
        code = out.AddParameter(kManufacturerId, m_manufacturerId);
    if (code == 0)
        code = out.AddParameter(kInternalModel, m_internalModel.c_str());
    if (code == 0)
        code = out.AddParameter(kInternalModelId, m_internalModelId);
    if (code == 0)
        code = out.AddParameter(kModel, m_model.c_str());
    if (code == 0)
        code = out.AddParameter(kModelId, m_modelId);
    // Only the first failing code is logged and returned.
    if (code != 0) {
        ZVTrace tracer(m_tracing);
        tracer.log(L"AddParameter failure. Error: ", code);
    }
    return static_cast<unsigned long>(code);
}

unsigned long ZvVOKModelInfo::Serialize(wchar_t** text) const
{
    ZVParameterListBuilder builder;
    unsigned long const code = Serialize(builder);
    // On a builder error *text is not written at all; otherwise wideCopy sets it, or sets it to
    // null when memory runs out.
    return code != 0 ? code : wideCopy(builder, m_tracing, text);
}

unsigned long ZvVOKModelInfo::DeSerialize(wchar_t const* text)
{
    ZVParameterListParser parser;
    // Unparseable text gives the empty list, so the result is the failing code of the manufacturer
    // read.
    return DeSerialize(parsed(parser, text));
}

unsigned long ZvVOKModelInfo::DeSerialize(ZVParsedParameterListIf const* list)
{
    // Text and Number pair a name with the field it fills, so the one generic lambda below reads
    // both kinds through Get's overloads.
    struct Text
    {
        wchar_t const* name;
        std::wstring* field;
    };
    struct Number
    {
        wchar_t const* name;
        unsigned long* field;
    };
    auto const get = [&](auto const& value) {
        int const code = list->Get(value.name, *value.field);
        if (code != 0) {
            ZVTrace tracer(m_tracing);
            tracer.log(L"Failed to get parameter '", value.name, L"' due to error '", code, L"'.");
        }
        return static_cast<unsigned long>(code);
    };
    // Checked before the first call to get, which dereferences list.
    if (list == nullptr)
        return eRC_InvalidArgument;
    unsigned long code = get(Text{kManufacturer, &m_manufacturer});
    if (code == 0)
        code = get(Number{kManufacturerId, &m_manufacturerId});
    if (code == 0)
        code = get(Text{kInternalModel, &m_internalModel});
    if (code == 0)
        code = get(Number{kInternalModelId, &m_internalModelId});
    if (code == 0)
        code = get(Text{kModel, &m_model});
    if (code == 0)
        code = get(Number{kModelId, &m_modelId});
    return code;
}

ZvVOKModelInfoList::ZvVOKModelInfoList(wchar_t const* text, bool tracing, unsigned long& result) : m_tracing(tracing)
{
    result = DeSerialize(text);
}

unsigned long ZvVOKModelInfoList::AddModel(ZvVOKModelInfo const& model)
{
    m_models.push_back(model);
    return eRC_Success;
}

void* ZvVOKModelInfoList::GetFirstModel(ZvVOKModelInfo& model) const
{
    return GetNextModel(model, nullptr);
}

void* ZvVOKModelInfoList::GetNextModel(ZvVOKModelInfo& model, void* position) const
{
    // The position is the index of the next model cast to a pointer. With two models, the first
    // call returns 1, the next call with 1 returns 2, and a call with 2 returns null with model
    // left unchanged.
    auto const index = reinterpret_cast<std::uintptr_t>(position);
    if (index >= m_models.size())
        return nullptr;
    model = m_models[index];
    return reinterpret_cast<void*>(index + 1);
}

unsigned long ZvVOKModelInfoList::Serialize(wchar_t** text)
{
    ZVTraceFunction tracer(L"ZvVOKModelInfoList::Serialize", eFuncRetVoid, nullptr, m_tracing);
    *text = nullptr;
    ZVParameterListBuilder builder;
    for (std::size_t i = 0; i < m_models.size(); ++i) {
        if (int const code = builder.StartSubList(itemName(i).c_str()); code != 0) {
            (tracer << eZVSeverityWarning).log(L"StartSubList failure. Error: ", code);
            return static_cast<unsigned long>(code);
        }
        // A record's error is only logged. The loop goes on, so the sublist is still closed and
        // the partly written record stays.
        if (m_models[i].Serialize(builder) != 0)
            (tracer << eZVSeverityWarning).log(L"Failed to serialize model information");
        if (int const code = builder.EndSubList(); code != 0) {
            (tracer << eZVSeverityWarning).log(L"EndSubList failure. Error: ", code);
            return static_cast<unsigned long>(code);
        }
    }
    return wideCopy(builder, m_tracing, text);
}

unsigned long ZvVOKModelInfoList::DeSerialize(wchar_t const* text)
{
    ZVParameterListParser parser;
    // Parsed before Cleanup, and Cleanup runs either way, so unparseable text leaves the list
    // empty.
    ZVParsedParameterListIf const* const root = parsed(parser, text);
    Cleanup();
    for (std::size_t i = 0;; ++i) {
        ZVParsedParameterListIf const* item = nullptr;
        // Reading stops at the first missing index, so items after a gap are ignored; the result
        // is always success.
        if (root->Get(itemName(i).c_str(), item) != 0 || item == nullptr)
            return eRC_Success;
        ZvVOKModelInfo model(m_tracing);
        // The record's result is ignored; a partly read record is still added.
        model.DeSerialize(item);
        m_models.push_back(model);
    }
}
