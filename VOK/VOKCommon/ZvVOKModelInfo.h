#pragma once
// The local routing daemon's printer models: one record per model
// (manufacturer, internal model and model, each with its numeric id) and
// the list of them, with their parameter-list text form: a record is six
// values, a list one sublist "item<i>" per record. Results are the
// parameter-list codes (302 for a missing value), 3 when memory runs out,
// 0 on success. Texts handed out as wchar_t** are the caller's to delete[].
#include "ZVParameterListBuilder.h"
#include "ZVParsedParameterList.h"

#include <string>
#include <vector>

class ZvVOKModelInfo
{
public:
    explicit ZvVOKModelInfo(bool tracing);
    ZvVOKModelInfo(wchar_t const* text, bool tracing, unsigned long& result);

    wchar_t const* GetManufacturer() const { return m_manufacturer.c_str(); }
    wchar_t const* GetInternalModel() const { return m_internalModel.c_str(); }
    wchar_t const* GetModel() const { return m_model.c_str(); }
    unsigned long GetManufacturerID() const { return m_manufacturerId; }
    unsigned long GetInternalModelID() const { return m_internalModelId; }
    unsigned long GetModelID() const { return m_modelId; }
    // Null stores an empty text.
    void SetManufacturer(wchar_t const* text);
    void SetInternalModel(wchar_t const* text);
    void SetModel(wchar_t const* text);
    void SetManufacturerID(unsigned long id) { m_manufacturerId = id; }
    void SetInternalModelID(unsigned long id) { m_internalModelId = id; }
    void SetModelID(unsigned long id) { m_modelId = id; }

    unsigned long Serialize(ZVParameterListBuilder& out) const;
    unsigned long Serialize(wchar_t** text) const;
    // Reads the six values in order; the first missing one ends it with its
    // code, the values read before it kept.
    unsigned long DeSerialize(wchar_t const* text);
    unsigned long DeSerialize(ZVParsedParameterListIf const* list);

private:
    std::wstring m_manufacturer;
    unsigned long m_manufacturerId = 0;
    std::wstring m_internalModel;
    unsigned long m_internalModelId = 0;
    std::wstring m_model;
    unsigned long m_modelId = 0;
    bool m_tracing = false;
};

class ZvVOKModelInfoList
{
public:
    explicit ZvVOKModelInfoList(bool tracing) : m_tracing(tracing) {}
    // Always leaves result 0: a text that does not parse gives an empty list.
    ZvVOKModelInfoList(wchar_t const* text, bool tracing, unsigned long& result);
    ZvVOKModelInfoList(ZvVOKModelInfoList const& other) = default;
    ZvVOKModelInfoList& operator=(ZvVOKModelInfoList const& other) = default;

    unsigned long AddModel(ZvVOKModelInfo const& model);
    void Cleanup() { m_models.clear(); }
    // Positions run from 1; null at the end.
    void* GetFirstModel(ZvVOKModelInfo& model) const;
    void* GetNextModel(ZvVOKModelInfo& model, void* position) const;
    std::vector<ZvVOKModelInfo>::const_iterator begin() const { return m_models.begin(); }
    std::vector<ZvVOKModelInfo>::const_iterator end() const { return m_models.end(); }

    unsigned long Serialize(wchar_t** text);
    // Reads "item0", "item1", ... up to the first missing index.
    unsigned long DeSerialize(wchar_t const* text);

private:
    std::vector<ZvVOKModelInfo> m_models;
    bool m_tracing = false;
};
