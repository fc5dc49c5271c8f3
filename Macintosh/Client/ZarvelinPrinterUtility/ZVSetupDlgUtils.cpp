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
