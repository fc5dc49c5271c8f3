/*
 * Answers questions about printer models from the list the local daemon sends. Each getter first
 * calls LoadFromVOK, which asks the daemon on the loopback address through a fresh LocalVOKClient
 * and deserializes the returned text into the owned list. The getter then filters that list into
 * its result. When the load fails, the getter returns an empty result, and the list is not
 * touched.
 */
#include "PrinterModels.h"

#include "LocalVOKClient.h"

#include <tuple>

PrinterModel::PrinterModel(std::wstring model, unsigned long modelId, std::wstring manufacturer,
                           unsigned long manufacturerId, std::wstring internalModel, unsigned long internalModelId)
    : m_model(std::move(model)), m_modelId(modelId), m_manufacturer(std::move(manufacturer)),
      m_manufacturerId(manufacturerId), m_internalModel(std::move(internalModel)), m_internalModelId(internalModelId)
{
}

bool PrinterModel::operator<(PrinterModel const& other) const
{
    return std::tie(m_manufacturer, m_model) < std::tie(other.m_manufacturer, other.m_model);
}

PrinterModels::PrinterModels(bool tracing) : m_models(std::make_unique<ZvVOKModelInfoList>(tracing)) {}

PrinterModels::~PrinterModels() = default;

bool PrinterModels::LoadFromVOK()
{
    LocalVOKClient client("127.0.0.1");
    std::wstring text;
    if (!client.GetPrinterModels(text))
        return false;
    m_models->DeSerialize(text.c_str());
    return true;
}

std::map<unsigned long, std::wstring> PrinterModels::GetManufacturers()
{
    std::map<unsigned long, std::wstring> manufacturers;
    if (!LoadFromVOK())
        return manufacturers;
    for (ZvVOKModelInfo const& model : *m_models)
        manufacturers.emplace(model.GetManufacturerID(), model.GetManufacturer());
    return manufacturers;
}

std::vector<PrinterModel> PrinterModels::GetModels(std::wstring const& manufacturer)
{
    std::vector<PrinterModel> models;
    if (!LoadFromVOK())
        return models;
    for (ZvVOKModelInfo const& model : *m_models)
        if (manufacturer == model.GetManufacturer())
            models.emplace_back(model.GetModel(), model.GetModelID(), model.GetManufacturer(),
                                model.GetManufacturerID(), model.GetInternalModel(), model.GetInternalModelID());
    return models;
}
