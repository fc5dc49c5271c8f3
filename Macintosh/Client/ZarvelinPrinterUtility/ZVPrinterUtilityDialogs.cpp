#include "ZVPrinterUtilityDialogs.h"

#include "ZVNewIPPrinterDlgX.h"
#include "ZVNewPrinterDlgX.h"
#include "ZVPrefsDlgX.h"
#include "ZVPrinterSetup.h"

ZVPrinterUtilityDialogs::ZVPrinterUtilityDialogs(std::shared_ptr<ZVPrinterUtilityAppIf> app, ZVPrinterSetup& setup)
    : m_app(std::move(app)), m_setup(setup)
{
}

ZVPrinterUtilityDialogs::~ZVPrinterUtilityDialogs() = default;

void ZVPrinterUtilityDialogs::doNewPrinterModalDlg()
{
    if (m_newPrinter == nullptr)
        m_newPrinter = std::make_unique<ZVNewPrinterDlgX>(*m_app, m_setup);
    m_newPrinter->doNewPrinterModalDlg();
}

void ZVPrinterUtilityDialogs::doNewIPPrinterModalDlg()
{
    if (m_newIPPrinter == nullptr)
        m_newIPPrinter = std::make_unique<ZVNewIPPrinterDlgX>(m_setup);
    m_newIPPrinter->doNewIPPrinterModalDlg();
}

void ZVPrinterUtilityDialogs::doPrefsdalDlg()
{
    ZVPrefsDlgX preferences(*m_app);
    preferences.doPrefsdalDlg();
}

void ZVPrinterUtilityDialogs::releaseDialogs()
{
    m_newPrinter.reset();
    m_newIPPrinter.reset();
}
