/*
 * Writes windows and their view trees as JSON with rapidjson: writeWindow emits a window's own
 * fields and walks its content view's subviews, writeView recurses through each view's subviews,
 * and writeKind adds the fields that depend on the view's class. Each helper writes a key and then
 * its value into the same Writer, so it must be called while an object is open. The two public
 * functions differ only in writing one window or an array of the visible windows.
 */
#include "ZVAppKitDump.h"

#include "NSApplication.h"
#include "NSTableView.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(Writer& out, char const* key, std::string const& value)
{
    out.Key(key);
    // The length is passed, so the whole string is written even if it holds a NUL byte.
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void writeBool(Writer& out, char const* key, bool value)
{
    out.Key(key);
    out.Bool(value);
}

void writeInt(Writer& out, char const* key, long value)
{
    out.Key(key);
    // Written as a 64-bit integer, so negative values keep their sign.
    out.Int64(value);
}

void writeNumbers(Writer& out, char const* key, std::initializer_list<double> values)
{
    out.Key(key);
    out.StartArray();
    for (double value : values)
        out.Double(value);
    out.EndArray();
}

void writeStrings(Writer& out, char const* key, std::vector<std::string> const& values)
{
    out.Key(key);
    out.StartArray();
    for (std::string const& value : values)
        out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    out.EndArray();
}

void writeButton(Writer& out, NSButton const& button)
{
    writeString(out, "title", button.title());
    writeInt(out, "buttonType", static_cast<long>(button.buttonType()));
    writeInt(out, "state", static_cast<long>(button.state()));
    // Any key equivalent other than Return is written as "escape".
    if (!button.keyEquivalent().empty())
        writeString(out, "keyEquivalent", button.keyEquivalent() == kZVKeyReturn ? "return" : "escape");
    if (button.image())
        writeString(out, "image", button.image()->zvPath());
}

void writeTextField(Writer& out, NSTextField const& field)
{
    std::string const text = field.stringValue();
    // A secure field's text stays out of every dump, whatever asks for it.
    writeString(out, "text", field.zvIsSecure() && !text.empty() ? kZVMaskedText : text);
    writeBool(out, "editable", field.isEditable());
    writeBool(out, "secure", field.zvIsSecure());
    // A field without a text colour gets an empty string.
    writeString(out, "textColor", field.textColor() ? field.textColor()->zvName() : std::string());
    if (!field.zvErrorText().empty())
        writeString(out, "error", field.zvErrorText());
    // A combo box also lists its items and its selected index after the field's own keys.
    if (auto const* combo = dynamic_cast<NSComboBox const*>(&field)) {
        writeStrings(out, "items", combo->objectValues());
        writeInt(out, "selected", combo->indexOfSelectedItem());
    }
}

void writeMatrix(Writer& out, NSMatrix const& matrix)
{
    std::vector<std::string> titles;
    for (NSButtonCell const& cell : matrix.cells())
        titles.push_back(cell.title);
    writeStrings(out, "items", titles);
    writeInt(out, "selected", matrix.selectedRow());
}

void writeTable(Writer& out, NSTableView& table)
{
    out.Key("rows");
    out.StartArray();
    // Each row becomes an array with one string per column, in column order; two rows of three
    // columns give [[a,b,c],[d,e,f]], followed by the selected row.
    for (NSInteger row = 0; row < table.numberOfRows(); ++row) {
        std::vector<std::string> cells;
        cells.reserve(table.tableColumns().size());
        for (std::size_t column = 0; column < table.tableColumns().size(); ++column)
            cells.push_back(table.zvCellText(static_cast<NSInteger>(column), row));
        out.StartArray();
        for (std::string const& cell : cells)
            out.String(cell.c_str(), static_cast<rapidjson::SizeType>(cell.size()));
        out.EndArray();
    }
    out.EndArray();
    writeInt(out, "selected", table.selectedRow());
}

void writeKind(Writer& out, NSView const& view)
{
    // Every control, whatever its kind, gets its enabled flag first.
    if (auto const* control = dynamic_cast<NSControl const*>(&view))
        writeBool(out, "enabled", control->isEnabled());
    // Only the first class in this chain that matches adds its fields, so the order of the casts
    // decides what a view gets; a table, checked outside the chain, adds its rows as well.
    if (auto const* button = dynamic_cast<NSButton const*>(&view))
        writeButton(out, *button);
    else if (auto const* field = dynamic_cast<NSTextField const*>(&view))
        writeTextField(out, *field);
    else if (auto const* popUp = dynamic_cast<NSPopUpButton const*>(&view)) {
        writeStrings(out, "items", popUp->itemTitles());
        writeInt(out, "selected", popUp->indexOfSelectedItem());
    } else if (auto const* matrix = dynamic_cast<NSMatrix const*>(&view))
        writeMatrix(out, *matrix);
    else if (auto const* box = dynamic_cast<NSBox const*>(&view)) {
        writeString(out, "title", box->title());
        writeInt(out, "titlePosition", static_cast<long>(box->titlePosition()));
    } else if (auto const* tabs = dynamic_cast<NSTabView const*>(&view)) {
        writeStrings(out, "pages", tabs->zvPageLabels());
        writeInt(out, "selected", tabs->indexOfSelectedTabViewItem());
    } else if (auto const* image = dynamic_cast<NSImageView const*>(&view)) {
        writeString(out, "image", image->image() ? image->image()->zvPath() : std::string());
        if (image->image() && !image->image()->zvIconName().empty())
            writeString(out, "icon", image->image()->zvIconName());
    }
    // The data source answers through a non-const table; dumping does not change it.
    if (auto* table = dynamic_cast<NSTableView*>(const_cast<NSView*>(&view)))
        writeTable(out, *table);
}

void writeView(Writer& out, NSView const& view)
{
    out.StartObject();
    writeString(out, "class", view.zvClassName());
    if (!view.identifier().empty())
        writeString(out, "id", view.identifier());
    writeInt(out, "tag", view.tag());
    // The frame is in window coordinates, so nested views can be compared without adding up their
    // parents' origins.
    NSRect const frame = view.zvFrameInWindow();
    writeNumbers(out, "frame", {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height});
    writeBool(out, "hidden", view.isHidden());
    writeKind(out, view);
    // The views key is left out for a view without subviews.
    if (!view.subviews().empty()) {
        out.Key("views");
        out.StartArray();
        for (auto const& child : view.subviews())
            writeView(out, *child);
        out.EndArray();
    }
    out.EndObject();
}

void writeWindow(Writer& out, NSWindow const& window)
{
    out.StartObject();
    writeString(out, "window", window.identifier());
    writeString(out, "title", window.title());
    writeBool(out, "visible", window.isVisible());
    writeNumbers(out, "size", {window.contentSize().width, window.contentSize().height});
    out.Key("views");
    out.StartArray();
    // The content view itself is not written, only its subviews.
    for (auto const& view : window.contentView().subviews())
        writeView(out, *view);
    out.EndArray();
    out.EndObject();
}

} // namespace

std::string zvDumpWindowJSON(NSWindow const& window)
{
    rapidjson::StringBuffer buffer;
    Writer out(buffer);
    writeWindow(out, window);
    // The buffer's text is copied into the returned string before the buffer goes out of scope.
    return buffer.GetString();
}

std::string zvDumpWindowsJSON()
{
    rapidjson::StringBuffer buffer;
    Writer out(buffer);
    out.StartArray();
    // Without an application the result is an empty array, []; hidden windows are skipped.
    if (NSApp != nullptr)
        for (NSWindow const* window : NSApp->windows())
            if (window->isVisible())
                writeWindow(out, *window);
    out.EndArray();
    return buffer.GetString();
}
