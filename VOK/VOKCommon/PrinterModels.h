#pragma once
// The printer models the local routing daemon knows, asked anew on each
// question: which manufacturers there are, and which models one of them
// has. A daemon that cannot be asked gives empty answers. One thread.
#include "ZvVOKModelInfo.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class PrinterManufacturer
{
public:
    PrinterManufacturer(std::wstring name, unsigned long id) : m_name(std::move(name)), m_id(id) {}

    unsigned long GetID() const { return m_id; }

    // By name, on the character codes, a proper prefix first.
    bool operator<(PrinterManufacturer const& other) const { return m_name < other.m_name; }

private:
    std::wstring m_name;
    unsigned long m_id;
};

class PrinterModel
{
public:
    PrinterModel(std::wstring model, unsigned long modelId, std::wstring manufacturer, unsigned long manufacturerId,
                 std::wstring internalModel, unsigned long internalModelId);

    std::wstring const& GetModel() const { return m_model; }
    unsigned long GetModelID() const { return m_modelId; }
    std::wstring const& GetManufacturer() const { return m_manufacturer; }
    unsigned long GetManufacturerID() const { return m_manufacturerId; }
    std::wstring const& GetInternalModel() const { return m_internalModel; }
    unsigned long GetInternalModelID() const { return m_internalModelId; }
    // By manufacturer, then by model.
    bool operator<(PrinterModel const& other) const;

private:
    std::wstring m_model;
    unsigned long m_modelId;
    std::wstring m_manufacturer;
    unsigned long m_manufacturerId;
    std::wstring m_internalModel;
    unsigned long m_internalModelId;
};

class PrinterModels
{
public:
    explicit PrinterModels(bool tracing);
    ~PrinterModels();
    PrinterModels(PrinterModels const&) = delete;
    PrinterModels& operator=(PrinterModels const&) = delete;

    // Asks the daemon on 127.0.0.1 for its list; false when it cannot.
    bool LoadFromVOK();
    // Manufacturer id to name; the first model's name wins for an id.
    std::map<unsigned long, std::wstring> GetManufacturers();
    // The models whose manufacturer is exactly this name, in list order.
    std::vector<PrinterModel> GetModels(std::wstring const& manufacturer);

private:
    std::unique_ptr<ZvVOKModelInfoList> m_models;
};
