/*
 * Parses small XML documents into CFTree structures and checks their shape through outline, which
 * prints each node's type code and string with its children in brackets. The tests compare parsing
 * with all options against parsing with none, and show that entity references stay as nodes. They
 * also show that a retained subtree outlives its released tree, and that bad, empty or too deeply
 * nested input produces no tree.
 */
#include "CFTestSupport.h"

#include <gtest/gtest.h>

namespace {

CFPtr<CFTreeRef> parse(std::string const& text, CFOptionFlags options)
{
    CFPtr<CFDataRef> const data(
        CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text.data()), static_cast<CFIndex>(text.size())));
    return CFPtr<CFTreeRef>(CFXMLTreeCreateFromData(nullptr, data.get(), nullptr, options, 1));
}

// "kind:text" for every node below tree, depth first, children in brackets.
std::string outline(CFTreeRef tree)
{
    CFXMLNodeRef const node = CFXMLTreeGetNode(tree);
    std::string text = std::to_string(CFXMLNodeGetTypeCode(node)) + ":" + utf8Of(CFXMLNodeGetString(node));
    if (CFTreeGetChildCount(tree) == 0)
        return text;
    text += "[";
    for (CFTreeRef child = CFTreeGetFirstChild(tree); child != nullptr; child = CFTreeGetNextSibling(child)) {
        // Also checks that each child links back to this tree as its parent.
        EXPECT_EQ(CFTreeGetParent(child), tree);
        text += outline(child) + (CFTreeGetNextSibling(child) != nullptr ? " " : "");
    }
    return text + "]";
}

std::string const kReply = "<?xml version=\"1.0\"?>\n<!-- reply -->\n<Response>\n"
                           "\t<errcode>0</errcode>\n\t<errstr>a+++++#####b &amp; &#233;<![CDATA[<c>]]></errstr>\n"
                           "\t<empty/><?note here?>\n</Response>\n";

} // namespace

TEST(CFXMLTree, AllOptionsLeaveOnlyElementsAndText)
{
    CFPtr<CFTreeRef> const tree = parse(kReply, kCFXMLParserAllOptions);
    ASSERT_NE(tree, nullptr);
    // Whitespace, the comment and the processing instruction disappear. The &amp; and numeric
    // references and the CDATA section merge with the plain text into one text node.
    EXPECT_EQ(outline(tree.get()), "1:[2:Response[2:errcode[6:0] 2:errstr[6:a+++++#####b & \xC3\xA9<c>] 2:empty]]");
    CFTreeRef const response = CFTreeGetFirstChild(tree.get());
    EXPECT_EQ(CFTreeGetChildCount(response), 3);
    // Index 3 is past the last of the three children.
    EXPECT_EQ(CFTreeGetChildAtIndex(response, 3), nullptr);
    EXPECT_EQ(CFTreeGetParent(tree.get()), nullptr);
}

TEST(CFXMLTree, WithoutOptionsWhitespaceCommentsAndInstructionsAreNodes)
{
    CFPtr<CFTreeRef> const tree = parse(kReply, kCFXMLParserNoOptions);
    ASSERT_NE(tree, nullptr);
    // Without options, whitespace between elements, the comment and the instruction each become
    // their own node.
    EXPECT_EQ(outline(tree.get()), "1:[5: reply  2:Response[12:\n\t 2:errcode[6:0] 12:\n\t "
                                   "2:errstr[6:a+++++#####b & \xC3\xA9<c>] 12:\n\t 2:empty 4:note 12:\n]]");
}

TEST(CFXMLTree, EntityReferencesStayUnexpandedNodes)
{
    CFPtr<CFTreeRef> const tree = parse("<!DOCTYPE r SYSTEM \"/etc/passwd\" [<!ENTITY x SYSTEM \"/etc/passwd\">]>"
                                        "<r>a&x;b</r>",
                                        kCFXMLParserAllOptions);
    ASSERT_NE(tree, nullptr);
    // The declared entity stays a reference node named x between two text nodes instead of being
    // replaced by content.
    EXPECT_EQ(outline(tree.get()), "1:[2:r[6:a 10:x 6:b]]");
}

TEST(CFXMLTree, ChildrenOutliveTheirReleasedTree)
{
    CFPtr<CFTreeRef> tree = parse("<a><b>text</b></a>", kCFXMLParserAllOptions);
    CFTreeRef const b = CFTreeGetFirstChild(CFTreeGetFirstChild(tree.get()));
    CFRetain(b);
    tree.reset();
    // Releasing the tree clears b's parent link, while the retained b keeps its own child.
    EXPECT_EQ(CFTreeGetParent(b), nullptr);
    EXPECT_EQ(utf8Of(CFXMLNodeGetString(CFXMLTreeGetNode(CFTreeGetFirstChild(b)))), "text");
    CFRelease(b);
}

TEST(CFXMLTree, BadOrTooDeepDocumentsGiveNoTree)
{
    std::string deep;
    for (int level = 0; level < 129; ++level)
        deep += "<e>";
    for (int level = 0; level < 129; ++level)
        deep += "</e>";
    // 129 nested elements are refused. Stripping the outer "<e>" and "</e>" leaves 128 levels,
    // which parse.
    EXPECT_EQ(parse(deep, kCFXMLParserAllOptions), nullptr);
    EXPECT_NE(parse(deep.substr(3, deep.size() - 7), kCFXMLParserAllOptions), nullptr);
    EXPECT_EQ(parse("", kCFXMLParserAllOptions), nullptr);
    EXPECT_EQ(parse("<a><b></a>", kCFXMLParserAllOptions), nullptr);
    EXPECT_EQ(CFXMLTreeCreateFromData(nullptr, nullptr, nullptr, 0, 1), nullptr);
}
