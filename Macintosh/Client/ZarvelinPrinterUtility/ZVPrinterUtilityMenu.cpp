#include "ZVPrinterUtilityMenu.h"

#include "NSApplication.h"
#include "NSImage.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVProtocolKeys.h"
#include "ZVSharedEngineKeysNotice.h"
#include "zvCFStringUtils.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

namespace {

struct Command
{
    char const* identifier;
    std::string title;
    std::function<void(AppDelegate&)> run;
};

// In the language of the window that shows them.
std::vector<Command> commands()
{
    return {
        {"newPrinter", zvSetupText("Menu_NewPrinter", "New Printer…"), [](AppDelegate& d) { d.newPrinter(); }},
        {"newIPPrinter", zvSetupText("Menu_NewIPPrinter", "New IP Printer…"), [](AppDelegate& d) { d.newIPPrinter(); }},
        {"doPreferences", zvSetupText("Menu_Preferences", "Preferences…"), [](AppDelegate& d) { d.doPreferences(); }},
        {"quit", zvSetupText("Menu_Quit", "Quit"), [](AppDelegate&) { NSApp->terminate(); }},
    };
}

constexpr CGFloat kButtonWidth = 200;
constexpr CGFloat kButtonHeight = 32;
constexpr CGFloat kMargin = 20;
// The notice of shared-engine keys that every local user can know: the
// warning icon beside its title in bold over what to do.
constexpr CGFloat kNoticeIconSize = 32;
constexpr CGFloat kNoticeGap = 12;
constexpr CGFloat kNoticeTextWidth = 380;

struct KeysNotice
{
    std::string title;
    std::string text;
    CGFloat textWidth = 0;
    CGFloat titleHeight = 0;
    CGFloat textHeight = 0;

    CGFloat width() const { return kNoticeIconSize + kNoticeGap + textWidth; }
    CGFloat height() const { return std::max(kNoticeIconSize, titleHeight + kNoticeGap + textHeight); }
};

// The utility runs as its user, who cannot read the keys: it shows the
// notice while root's notice file stands for the keys files as they are.
// The text column is wide enough for the path, which no line breaks.
std::optional<KeysNotice> keysNotice()
{
    if (!zvSharedEngineKeysNoticeStands())
        return std::nullopt;
    KeysNotice notice;
    notice.title = zvSetupText("KeysNotice_Title", "The local print engine's keys are not secret");
    notice.text = zvFilledIn(zvSetupText("KeysNotice_Text",
                                         "The keys in %@ are the ones the package ships, or those of "
                                         "ZVProtocolKeys.cfg, which every user can read. Anyone on this computer "
                                         "can therefore make the token the print engine accepts. Set your own keys "
                                         "in the print engine and in that file."),
                             zvSharedEngineKeysPath());
    NSFont const bold = NSFont::boldSystemFontOfSize(NSFont::kSystemFontSize);
    // A path longer than the column widens it, never past the screen.
    ZVAppKitBackend const& backend = NSApp->zvBackend();
    CGFloat const widest = std::max(
        kNoticeTextWidth, std::floor(backend.zvWorkArea().size.width - 2 * kMargin - kNoticeIconSize - kNoticeGap));
    notice.textWidth =
        std::ceil(std::min(widest, std::max({kNoticeTextWidth, backend.zvUnbrokenTextWidth(notice.text, {}, widest),
                                             backend.zvUnbrokenTextWidth(notice.title, bold, widest)})));
    notice.titleHeight = zvWrappedLabelHeight(notice.title, notice.textWidth, bold);
    notice.textHeight = zvWrappedLabelHeight(notice.text, notice.textWidth, NSFont());
    return notice;
}

// The notice's views in the content's top left corner.
void addKeysNotice(NSView& content, KeysNotice const& notice)
{
    CGFloat const top = content.frame().size.height - kMargin;
    auto icon =
        std::make_shared<NSImageView>(NSMakeRect(kMargin, top - kNoticeIconSize, kNoticeIconSize, kNoticeIconSize));
    icon->setIdentifier("keysNoticeIcon");
    icon->setImage(NSImage::zvDesktopIcon("dialog-warning", static_cast<NSInteger>(kNoticeIconSize)));
    content.addSubview(icon);
    CGFloat const left = kMargin + kNoticeIconSize + kNoticeGap;
    auto title = NSTextField::wrappingLabelWithString(notice.title);
    title->setIdentifier("keysNoticeTitle");
    title->setFrame(NSMakeRect(left, top - notice.titleHeight, notice.textWidth, notice.titleHeight));
    title->setFont(NSFont::boldSystemFontOfSize(NSFont::kSystemFontSize));
    content.addSubview(title);
    auto text = NSTextField::wrappingLabelWithString(notice.text);
    text->setIdentifier("keysNotice");
    text->setFrame(NSMakeRect(left, top - notice.titleHeight - kNoticeGap - notice.textHeight, notice.textWidth,
                              notice.textHeight));
    content.addSubview(text);
}

// The commands' buttons in rows of columns buttons, from top down, the
// whole centred.
void addCommandButtons(NSView& content, std::vector<Command> const& commands, std::size_t columns, CGFloat top,
                       AppDelegate& delegate)
{
    CGFloat const rowWidth = static_cast<CGFloat>(columns) * (kButtonWidth + kMargin) - kMargin;
    CGFloat const left = std::floor((content.frame().size.width - rowWidth) / 2);
    for (std::size_t index = 0; index < commands.size(); ++index) {
        Command const& command = commands[index];
        CGFloat const x = left + static_cast<CGFloat>(index % columns) * (kButtonWidth + kMargin);
        std::size_t const row = index / columns;
        CGFloat const y = top - static_cast<CGFloat>(row + 1) * (kButtonHeight + kMargin) + kMargin;
        auto button = std::make_shared<NSButton>(NSMakeRect(x, y, kButtonWidth, kButtonHeight));
        button->setIdentifier(command.identifier);
        button->setTitle(command.title);
        button->setAction([&delegate, run = command.run](NSControl&) { run(delegate); });
        content.addSubview(button);
    }
}

} // namespace

// With the notice the window is wide: the buttons go in two columns, so
// that it stays low enough for a laptop's screen at large text.
ZVPrinterUtilityMenu::ZVPrinterUtilityMenu(AppDelegate& delegate)
{
    std::optional<KeysNotice> const notice = keysNotice();
    std::vector<Command> const table = commands();
    std::size_t const columns = notice ? 2 : 1;
    std::size_t const rowCount = (table.size() + columns - 1) / columns;
    auto const rows = static_cast<CGFloat>(rowCount);
    CGFloat const buttonsWidth = static_cast<CGFloat>(columns) * (kButtonWidth + kMargin) - kMargin;
    CGFloat const noticeHeight = notice ? notice->height() + kMargin : 0;
    CGFloat const width = std::max(buttonsWidth, notice ? notice->width() : 0) + 2 * kMargin;
    m_window = std::make_shared<NSWindow>(NSMakeSize(width, noticeHeight + rows * (kButtonHeight + kMargin) + kMargin),
                                          kWindowName);
    m_window->setTitle(zvSetupText("Utility_Title", "Zarvelin Printer Set-up"));
    NSView& content = m_window->contentView();
    if (notice)
        addKeysNotice(content, *notice);
    addCommandButtons(content, table, columns, content.frame().size.height - kMargin - noticeHeight, delegate);
    m_window->center();
    m_window->setDelegate(this);
    m_menu = std::make_shared<NSMenu>(zvSetupText("Menu_File", "File"));
    for (Command const& command : table) {
        auto item = std::make_shared<NSMenuItem>(
            command.title, [&delegate, run = command.run] { run(delegate); }, command.identifier);
        // Quitting stands apart from the commands that add to the system,
        // under the key every desktop program quits with.
        if (std::string_view(command.identifier) == "quit") {
            m_menu->addItem(NSMenuItem::separatorItem());
            item->setKeyEquivalent("q");
        }
        m_menu->addItem(std::move(item));
    }
    NSApp->setMainMenu(m_menu);
}

ZVPrinterUtilityMenu::~ZVPrinterUtilityMenu()
{
    if (NSApp != nullptr && NSApp->mainMenu() == m_menu.get())
        NSApp->setMainMenu(nullptr);
    m_window->setDelegate(nullptr);
}

void ZVPrinterUtilityMenu::windowWillClose(NSWindow&)
{
    // The menu is the application's only way in: without it nothing is left
    // to do.
    NSApp->terminate();
}
