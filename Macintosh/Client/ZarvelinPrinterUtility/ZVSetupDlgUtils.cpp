#include "ZVSetupDlgUtils.h"

#include "ZVNSUtils.h"

void zvSelectPPDIntoField(NSWindow& window, std::shared_ptr<NSTextField> field)
{
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setResolvesAliases(true);
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(false);
    // The panel keeps itself until it ends; the field may outlive it.
    std::weak_ptr<NSOpenPanel> const weakPanel = panel;
    panel->beginSheetModalForWindow(window, [weakPanel, field](NSModalResponse response) {
        auto const chosen = weakPanel.lock();
        if (response == NSModalResponseOK && chosen != nullptr && !chosen->URLs().empty())
            field->setStringValue(chosen->URLs().front());
    });
}

void zvAlertNoSecurityEnvironment()
{
    zvNSAlert(CFSTR("Security environment is not configured.\nPlease setup by running VNT.SecurityConfig.sh."),
              CFSTR(""));
}

std::shared_ptr<NSTextField> zvAddLabel(NSView& parent, char const* identifier, NSRect frame, char const* text)
{
    auto label = zvAddView<NSTextField>(parent, identifier, frame);
    label->setEditable(false);
    label->setSelectable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setStringValue(text);
    return label;
}

std::shared_ptr<NSButton> zvAddButton(NSView& parent, char const* identifier, NSRect frame, char const* title)
{
    auto button = zvAddView<NSButton>(parent, identifier, frame);
    button->setTitle(title);
    return button;
}

std::shared_ptr<NSButton> zvAddCheckBox(NSView& parent, char const* identifier, NSRect frame, char const* title)
{
    auto box = zvAddButton(parent, identifier, frame, title);
    box->setButtonType(NSButtonTypeSwitch);
    return box;
}

void zvAddCancelAndOK(NSView& parent, CGFloat right, std::shared_ptr<NSButton>& cancel, std::shared_ptr<NSButton>& ok)
{
    cancel = zvAddButton(parent, "cancel", NSMakeRect(right - 200, 15, 95, 32), "Cancel");
    cancel->setKeyEquivalent(kZVKeyEscape);
    ok = zvAddButton(parent, "ok", NSMakeRect(right - 95, 15, 95, 32), "OK");
    ok->setKeyEquivalent(kZVKeyReturn);
}

void zvAddPPDRow(NSView& parent, CGFloat y, std::shared_ptr<NSTextField>& path, std::shared_ptr<NSButton>& select)
{
    zvAddLabel(parent, "ppdLabel", NSMakeRect(20, y + 2, 120, 20), "PPD File:");
    path = zvAddView<NSTextField>(parent, "ppdPath", NSMakeRect(145, y, 180, 24));
    select = zvAddButton(parent, "selectPPD", NSMakeRect(335, y - 4, 105, 32), "Select...");
}
