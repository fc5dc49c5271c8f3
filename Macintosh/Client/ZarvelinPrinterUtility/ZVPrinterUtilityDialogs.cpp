// Placeholder until the queue and preferences dialogs join the program:
// each command says that its dialog is missing from this build.
#include "NSAlert.h"
#include "ZVPrinterUtilityDialogsIf.h"

namespace {

class MissingDialogs : public ZVPrinterUtilityDialogsIf
{
public:
    void doNewPrinterModalDlg() override { tell("New Printer"); }
    void doNewIPPrinterModalDlg() override { tell("New IP Printer"); }
    void doPrefsdalDlg() override { tell("Preferences"); }
    void releaseDialogs() override {}

private:
    static void tell(std::string const& dialog)
    {
        NSAlert alert;
        alert.setMessageText("The " + dialog + " dialog is not part of this build.");
        alert.addButtonWithTitle("OK");
        alert.runModal();
    }
};

} // namespace

std::unique_ptr<ZVPrinterUtilityDialogsIf> zvMakePrinterUtilityDialogs(ZVPrinterUtilityApp&)
{
    return std::make_unique<MissingDialogs>();
}
