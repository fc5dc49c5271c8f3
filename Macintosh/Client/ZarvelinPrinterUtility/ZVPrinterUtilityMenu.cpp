#include "ZVPrinterUtilityMenu.h"

#include "NSApplication.h"
#include "NSImage.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVProtocolKeys.h"
#include "ZVSharedEngineKeysNotice.h"
#include "ZVStringUtil.h"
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
// A notice over the commands: the warning icon beside its title in bold
// over what to do.
constexpr CGFloat kNoticeIconSize = 32;
constexpr CGFloat kNoticeGap = 12;
constexpr CGFloat kNoticeTextWidth = 380;
// What stands above a window's content on a laptop's screen: the
// desktop's top bar, the window's title bar and its menu bar.
constexpr CGFloat kWindowFrameAllowance = 100;
// The destinations a notice names one by one: all of them up to this
// many, else one fewer and a count of the rest, never of one alone.
constexpr std::size_t kDestinationsNamed = 4;

// A notice's texts and their room in the notices' one column. Its views
// are "<name>Icon", "<name>Title" and "<name>".
struct Notice
{
    std::string name;
    std::string title;
    std::string text;
    CGFloat titleHeight = 0;
    CGFloat textHeight = 0;

    CGFloat height() const { return std::max(kNoticeIconSize, titleHeight + kNoticeGap + textHeight); }
};

// The utility runs as its user, who cannot read the keys: it shows the
// notice while root's notice file stands for the keys files as they are.
std::optional<Notice> keysNotice()
{
    if (!zvSharedEngineKeysNoticeStands())
        return std::nullopt;
    return Notice{"keysNotice", zvSetupText("KeysNotice_Title", "The local print engine's keys are not secret"),
                  zvFilledIn(zvSetupText("KeysNotice_Text",
                                         "The keys in “%@” are the ones the package ships, or those of "
                                         "ZVProtocolKeys.cfg, which every user can read. Anyone on this computer "
                                         "can therefore make the token the print engine accepts. Set your own keys "
                                         "in the print engine and in that file."),
                             zvSharedEngineKeysPath())};
}

// A job moved from such a destination may carry a user its owner wrote:
// the backends cannot tell where it came from. Each command on a line of
// its own, kept whole where the column allows, as a shell takes it.
std::optional<Notice> uncheckedNotice(std::vector<ZVUncheckedDestination> const& unchecked)
{
    if (unchecked.empty())
        return std::nullopt;
    std::string text = zvSetupText("UncheckedNotice_Text",
                                   "On each queue below, any user can print in another user's name, and a job moved "
                                   "from it may then print as that user. As administrator, run each command below.");
    std::size_t const named = unchecked.size() <= kDestinationsNamed ? unchecked.size() : kDestinationsNamed - 1;
    for (std::size_t index = 0; index < named; ++index) {
        text += "\n" + zvUnbrokenCommand(zvAuthenticateCommand(unchecked[index].name));
    }
    if (named < unchecked.size())
        text += "\n" + zvFilledIn(zvSetupText("UncheckedNotice_More", "%@ more queues do not check who prints either."),
                                  std::to_string(unchecked.size() - named));
    return Notice{"uncheckedNotice", zvSetupText("UncheckedNotice_Title", "Not every queue checks who prints"),
                  std::move(text)};
}

// cupsd did not answer: the window cannot tell whether some destination
// lets users print in another's name, and says so rather than nothing.
std::optional<Notice> unaskedNotice(bool asked)
{
    if (asked)
        return std::nullopt;
    std::string const start = zvShellCommand({"sudo", "systemctl", "start", "cups"});
    return Notice{"unaskedNotice", zvSetupText("UnaskedNotice_Title", "It is not known which queues check who prints"),
                  zvWithUnbrokenCommand(zvSetupText("UnaskedNotice_Text",
                                                    "The printing service did not answer when this window asked "
                                                    "which queues check who prints. Open this program again once "
                                                    "it runs. To start it:\nsudo systemctl start cups"),
                                        start)};
}

// The widest the notices' column may be: the screen's width less what
// stands at its right.
CGFloat widestColumn(CGFloat besideWidth)
{
    return std::max(kNoticeTextWidth, std::floor(NSApp->zvBackend().zvWorkArea().size.width - 2 * kMargin -
                                                 kNoticeIconSize - kNoticeGap - besideWidth));
}

// The longest piece of text no line breaks (a path, a command, else each
// word of the command) in a column at most widest wide.
CGFloat unbrokenWidth(std::vector<Notice> const& notices, CGFloat widest)
{
    NSFont const bold = NSFont::boldSystemFontOfSize(NSFont::kSystemFontSize);
    ZVAppKitBackend const& backend = NSApp->zvBackend();
    CGFloat width = kNoticeTextWidth;
    for (Notice const& notice : notices)
        width = std::max({width, backend.zvUnbrokenTextWidth(notice.text, {}, widest),
                          backend.zvUnbrokenTextWidth(notice.title, bold, widest)});
    return width;
}

// The column is wide enough for the longest piece of text no line breaks,
// never wider than the screen leaves beside what stands at its right;
// each notice's heights follow.
CGFloat layOutNotices(std::vector<Notice>& notices, CGFloat besideWidth)
{
    CGFloat const widest = widestColumn(besideWidth);
    CGFloat const width = std::ceil(std::min(widest, unbrokenWidth(notices, widest)));
    NSFont const bold = NSFont::boldSystemFontOfSize(NSFont::kSystemFontSize);
    for (Notice& notice : notices) {
        notice.titleHeight = zvWrappedLabelHeight(notice.title, width, bold);
        notice.textHeight = zvWrappedLabelHeight(notice.text, width, NSFont());
    }
    return width;
}

// The notices one under another, each with the margin under it.
CGFloat noticesHeight(std::vector<Notice> const& notices)
{
    CGFloat height = 0;
    for (Notice const& notice : notices)
        height += notice.height() + kMargin;
    return height;
}

// The buttons' height in rows of columns buttons.
CGFloat buttonsHeight(std::size_t buttons, std::size_t columns)
{
    std::size_t const rows = (buttons + columns - 1) / columns;
    return static_cast<CGFloat>(rows) * (kButtonHeight + kMargin) - kMargin;
}

// Whether a word kept whole (a destination's long name in its command)
// would break for want of room in the column beside the buttons, yet
// have a line of its own with the buttons under the notices, the window
// still within the screen under its title bar and menu bar. A command's
// words count one by one: a column too narrow for the whole command
// breaks it at its spaces.
bool wordsWantTheButtonsUnder(std::vector<Notice> const& notices, std::size_t buttons)
{
    std::vector<Notice> words = notices;
    for (Notice& notice : words)
        zvReplaceSubstring(notice.text, "\u00a0", " ");
    if (unbrokenWidth(words, widestColumn(0)) <= widestColumn(kNoticeGap + kButtonWidth))
        return false;
    std::vector<Notice> under = notices;
    layOutNotices(under, 0);
    CGFloat const height = noticesHeight(under) + buttonsHeight(buttons, 2) + 2 * kMargin;
    return height <= NSApp->zvBackend().zvWorkArea().size.height - kWindowFrameAllowance;
}

// The notice's views in the content's left column, from top down.
void addNotice(NSView& content, Notice const& notice, CGFloat top, CGFloat textWidth)
{
    auto icon =
        std::make_shared<NSImageView>(NSMakeRect(kMargin, top - kNoticeIconSize, kNoticeIconSize, kNoticeIconSize));
    icon->setIdentifier(notice.name + "Icon");
    icon->setImage(NSImage::zvDesktopIcon("dialog-warning", static_cast<NSInteger>(kNoticeIconSize)));
    content.addSubview(icon);
    CGFloat const left = kMargin + kNoticeIconSize + kNoticeGap;
    auto title = NSTextField::wrappingLabelWithString(notice.title);
    title->setIdentifier(notice.name + "Title");
    title->setFrame(NSMakeRect(left, top - notice.titleHeight, textWidth, notice.titleHeight));
    title->setFont(NSFont::boldSystemFontOfSize(NSFont::kSystemFontSize));
    content.addSubview(title);
    auto text = NSTextField::wrappingLabelWithString(notice.text);
    text->setIdentifier(notice.name);
    text->setFrame(
        NSMakeRect(left, top - notice.titleHeight - kNoticeGap - notice.textHeight, textWidth, notice.textHeight));
    content.addSubview(text);
}

// The commands' buttons in rows of columns buttons, from top down, the
// first at left.
void addCommandButtons(NSView& content, std::vector<Command> const& commands, std::size_t columns, CGFloat left,
                       CGFloat top, AppDelegate& delegate)
{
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

// With a notice the window is wide: the buttons go under it in two
// columns, so that it stays low enough for a laptop's screen at large
// text. Under two notices it would not: the buttons stand in one column at
// their right, unless that column would break a word kept whole that the
// wider one holds and the window still fits under it.
ZVPrinterUtilityMenu::ZVPrinterUtilityMenu(AppDelegate& delegate, ZVUncheckedDestinationsReader const& unchecked)
{
    std::optional<std::vector<ZVUncheckedDestination>> const told = unchecked();
    std::vector<Notice> notices;
    for (std::optional<Notice> notice :
         {keysNotice(), uncheckedNotice(told.value_or(std::vector<ZVUncheckedDestination>{})),
          unaskedNotice(told.has_value())})
        if (notice)
            notices.push_back(std::move(*notice));
    std::vector<Command> const table = commands();
    bool const beside = notices.size() > 1 && !wordsWantTheButtonsUnder(notices, table.size());
    std::size_t const columns = notices.empty() || beside ? 1 : 2;
    CGFloat const buttonsWidth = static_cast<CGFloat>(columns) * (kButtonWidth + kMargin) - kMargin;
    // Beside the notices the buttons keep the gap of a notice's icon to its
    // text: at large text a margin more would be wider than a laptop's screen.
    CGFloat const besideWidth = beside ? kNoticeGap + buttonsWidth : 0;
    CGFloat const textWidth = layOutNotices(notices, besideWidth);
    CGFloat const buttonsTall = buttonsHeight(table.size(), columns);
    CGFloat const noticesTall = noticesHeight(notices); // each with the margin under it
    CGFloat const noticesWidth = notices.empty() ? 0 : kNoticeIconSize + kNoticeGap + textWidth;
    NSSize const size = beside ? NSMakeSize(noticesWidth + besideWidth + 2 * kMargin,
                                            std::max(noticesTall - kMargin, buttonsTall) + 2 * kMargin)
                               : NSMakeSize(std::max(buttonsWidth, noticesWidth) + 2 * kMargin,
                                            noticesTall + buttonsTall + 2 * kMargin);
    m_window = std::make_shared<NSWindow>(size, kWindowName);
    m_window->setTitle(zvSetupText("Utility_Title", "Zarvelin Printer Set-up"));
    NSView& content = m_window->contentView();
    CGFloat top = size.height - kMargin;
    for (Notice const& notice : notices) {
        addNotice(content, notice, top, textWidth);
        top -= notice.height() + kMargin;
    }
    if (beside)
        addCommandButtons(content, table, columns, kMargin + noticesWidth + kNoticeGap, size.height - kMargin,
                          delegate);
    else
        addCommandButtons(content, table, columns, std::floor((size.width - buttonsWidth) / 2), top, delegate);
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
