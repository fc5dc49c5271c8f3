/*
 * Owns the menu's dialogs and gives them the application object through the narrow interface they
 * take. zvMakePrinterUtilityDialogs wraps the program object in ZVApplicationSecurity, which only
 * forwards to it, and binds the printer setup instance. The two queue dialogs are made on their
 * first call and reused afterwards; the preferences dialog is made on each call and destroyed when
 * it returns.
 */
#include "ZVPrinterUtilityDialogs.h"

#include "ZVNewIPPrinterDlgX.h"
#include "ZVNewPrinterDlgX.h"
#include "ZVPrefsDlgX.h"
#include "ZVPrinterSetup.h"
#include "ZVPrinterUtilityApp.h"

namespace {

// The program's application object as the dialogs see it.
class ZVApplicationSecurity final : public ZVPrinterUtilityAppIf
{
public:
    // Holds the program object by reference, so that object must outlive every dialog given this
    // adapter.
    explicit ZVApplicationSecurity(ZVPrinterUtilityApp& app) : m_app(app) {}
    bool AssertSecurityEnvironmentIsValid() override { return m_app.AssertSecurityEnvironmentIsValid(); }
    int ProductFolderEnd() const override { return m_app.ProductFolderEnd(); }

private:
    ZVPrinterUtilityApp& m_app;
};

} // namespace

ZVPrinterUtilityDialogs::ZVPrinterUtilityDialogs(std::shared_ptr<ZVPrinterUtilityAppIf> app, ZVPrinterSetup& setup)
    : m_app(std::move(app)), m_setup(setup)
{
}

ZVPrinterUtilityDialogs::~ZVPrinterUtilityDialogs() = default;

void ZVPrinterUtilityDialogs::doNewPrinterModalDlg()
{
    // Made only on the first opening; later openings reuse this object, so its fields keep what
    // was typed.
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
    // A local, destroyed when the modal dialog returns, so each opening starts from a new dialog.
    ZVPrefsDlgX preferences(*m_app);
    preferences.doPrefsdalDlg();
}

void ZVPrinterUtilityDialogs::releaseDialogs()
{
    // Destroys the kept dialogs; a later opening would build new, empty ones.
    m_newPrinter.reset();
    m_newIPPrinter.reset();
}

std::unique_ptr<ZVPrinterUtilityDialogsIf> zvMakePrinterUtilityDialogs(ZVPrinterUtilityApp& app)
{
    // The adapter is shared with the dialogs that take it, while setup is only referenced and must
    // outlive them.
    return std::make_unique<ZVPrinterUtilityDialogs>(std::make_shared<ZVApplicationSecurity>(app),
                                                     *ZVPrinterSetup::Instance());
}
