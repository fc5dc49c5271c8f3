// The relay's answer read straight from its bytes must give what the XML
// parse gives, and leave every body it does not take to that parse.
#include "ZVTransVOKJobAnswer.h"
#include "FakeRelay.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The four observable results of one reading, compared whole through the defaulted ==, so a case
// fails on any one of presence, RetVal, message text or job id.
struct Fields
{
    bool present;
    unsigned retVal;
    std::string message;
    unsigned jobId;

    bool operator==(Fields const&) const = default;
};

// Lets gtest print a mismatching Fields in braces, with the message quoted, instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& out, Fields const& f)
{
    return out << "{" << f.present << ", " << f.retVal << ", '" << f.message << "', " << f.jobId << "}";
}

// The message is taken under zvCFAssume, so the reference CopyMessage returns is released when
// this function returns; the cases expect "(null)" wherever the body has no plain-text Message.
Fields fieldsOf(ZVTransVOKJobAnswer const& answer)
{
    zvCFRef const message(zvCFAssume, answer.CopyMessage());
    return {answer.Present(), answer.RetVal(), zvtest::utf8(message.get()), answer.VOKJobId()};
}

// Wraps the body's bytes, with the string's length and no terminator, in a CFData owned by the
// returned reference; Read and ReadThroughTree take this, while ReadPlain takes the char text.
zvCFRef<CFDataRef> dataOf(std::string const& text)
{
    return zvCFRef(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                            static_cast<CFIndex>(text.size())));
}

// One body and the fields that every reading of it must give.
struct PlainCase
{
    char const* body;
    Fields expected;
};

// Bodies of the usual shape: the shortcut takes them, and both readings
// agree with what the routing server meant.
TEST(ZVTransVOKJobAnswer, TheUsualShapeReadsAsTheTreeReadsIt)
{
    // Defaults show in these rows: no RetVal gives 999999 and no VOKJobId gives 0; leading zeros
    // ("000000042" gives 42), whitespace between elements, a self-closed Message, element order
    // and unknown elements are all accepted.
    PlainCase const cases[] = {
        {"<Response><RetVal>0</RetVal><Message></Message><VOKJobId>1</VOKJobId></Response>", {true, 0, "", 1}},
        {"<Response><RetVal>0</RetVal><Message></Message></Response>", {true, 0, "", 0}},
        {"<Response><RetVal>7</RetVal><Message>Printer is held (queue P1)</Message></Response>",
         {true, 7, "Printer is held (queue P1)", 0}},
        {"\n<Response>\n\t<RetVal>12</RetVal>\r\n\t<Message/>\n</Response>\n", {true, 12, "", 0}},
        {"<Response><Message>no result</Message></Response>", {true, 999999, "no result", 0}},
        {"<Response><VOKJobId>300</VOKJobId><RetVal>0</RetVal></Response>", {true, 0, "(null)", 300}},
        {"<Response><RetVal>000000042</RetVal><Extra>-1</Extra></Response>", {true, 42, "(null)", 0}},
        // Of two elements of one name, whatever their case, the first counts.
        {"<Response><retval>5</retval><RetVal>6</RetVal><MESSAGE>a</MESSAGE><Message>b</Message></Response>",
         {true, 5, "a", 0}},
        {"<Response><RetVal>1</RetVal><RetVal>not a number</RetVal></Response>", {true, 1, "(null)", 0}},
        {"<Response><Other_x.y-z>=> ok</Other_x.y-z><RetVal>0</RetVal></Response>", {true, 0, "(null)", 0}},
    };
    for (PlainCase const& c : cases) {
        ZVTransVOKJobAnswer plain;
        // ASSERT ends the whole test at the first body the shortcut refuses, since its fields
        // would then mean nothing.
        ASSERT_TRUE(ZVTransVOKJobAnswer::ReadPlain(c.body, plain)) << c.body;
        EXPECT_EQ(fieldsOf(plain), c.expected) << c.body;
        // The same body also goes through the tree, so each row pins both readings to one answer.
        EXPECT_EQ(fieldsOf(ZVTransVOKJobAnswer::ReadThroughTree(dataOf(c.body).get())), c.expected) << c.body;
    }
}

// Bodies the shortcut refuses: Read gives what the tree gives, which for
// some is a full answer and for the malformed ones none.
TEST(ZVTransVOKJobAnswer, AnythingUnusualIsLeftToTheTree)
{
    // Each body here carries something the shortcut does not take: an entity, a declaration, a
    // lowercase root, a sign or space in a number, non-ASCII text, a nested or attributed element,
    // or malformed markup; the expected fields are what the tree gives.
    PlainCase const cases[] = {
        {"<Response><RetVal>7</RetVal><Message>Printer &lt;P1&gt; is held</Message></Response>",
         {true, 7, "Printer <P1> is held", 0}},
        {"<?xml version=\"1.0\"?><Response><RetVal>3</RetVal></Response>", {true, 3, "(null)", 0}},
        {"<response><RetVal>3</RetVal></response>", {true, 3, "(null)", 0}},
        {"<Response><RetVal>-1</RetVal></Response>", {true, static_cast<unsigned>(-1), "(null)", 0}},
        {"<Response><RetVal/></Response>", {true, 0, "(null)", 0}},
        {"<Response><RetVal> 4</RetVal></Response>", {true, 4, "(null)", 0}},
        {"<Response><Message> padded </Message></Response>", {true, 999999, " padded ", 0}},
        {"<Response><Message>Fehler \xc3\xbc</Message></Response>", {true, 999999, "Fehler \xc3\xbc", 0}},
        {"<Response><Message>job #5</Message></Response>", {true, 999999, "job #5", 0}},
        {"<Response><Message>a+++++#####b</Message></Response>", {true, 999999, "a&b", 0}},
        {"<Response><RetVal>0</RetVal><Message><Inner>x</Inner></Message></Response>", {true, 0, "(null)", 0}},
        {"<Response><RetVal a=\"1\">2</RetVal></Response>", {true, 2, "(null)", 0}},
        {"<Response><RetVal>1234567890</RetVal></Response>", {true, 1234567890, "(null)", 0}},
        // Malformed or not a dictionary: no answer at all.
        {"<Response></Response>", {false, 999999, "(null)", 0}},
        {"<Response/>", {false, 999999, "(null)", 0}},
        {"<Response>text<RetVal>0</RetVal></Response>", {false, 999999, "(null)", 0}},
        {"<Response><RetVal>0</RetVal></Response><tail/>", {false, 999999, "(null)", 0}},
        {"<Response><RetVal>0</retval></Response>", {false, 999999, "(null)", 0}},
        {"<Response><RetVal>0</RetVal>", {false, 999999, "(null)", 0}},
        {"<Response><Message>a]]>b</Message></Response>", {false, 999999, "(null)", 0}},
        {"<Reply><RetVal>0</RetVal></Reply>", {false, 999999, "(null)", 0}},
        {"", {false, 999999, "(null)", 0}},
    };
    for (PlainCase const& c : cases) {
        ZVTransVOKJobAnswer plain;
        // A refusal must also leave the answer absent, so a caller that ignores the return value
        // finds nothing present.
        EXPECT_FALSE(ZVTransVOKJobAnswer::ReadPlain(c.body, plain)) << c.body;
        EXPECT_FALSE(plain.Present()) << c.body;
        auto const data = dataOf(c.body);
        // Read and ReadThroughTree get the same CFData and must agree, including the malformed
        // bodies that give no answer with the defaults 999999, "(null)" and 0.
        EXPECT_EQ(fieldsOf(ZVTransVOKJobAnswer::Read(data.get())), c.expected) << c.body;
        EXPECT_EQ(fieldsOf(ZVTransVOKJobAnswer::ReadThroughTree(data.get())), c.expected) << c.body;
    }
}

} // namespace
