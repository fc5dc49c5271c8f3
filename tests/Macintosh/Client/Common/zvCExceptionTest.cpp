/*
 * Checks how zvCException builds its message. The format's %1-style placeholders are filled from
 * the parts given to zvAddMsg, in the order they were added, and the code, file and line from
 * construction are kept beside the message. Copying the exception or throwing it by value must
 * carry the unfilled parts along too.
 */
#include "zvCException.h"

#include <gtest/gtest.h>

namespace {

TEST(zvCException, FillsPlaceholdersFromEachKindOfPart)
{
    // %1 appears twice, so both places take the first part; the C string, integer and std::string
    // parts fill %1, %2 and %3 in the order they were added.
    zvCException error(-3, "Bind failed. errno=%1 port=%2 name='%3' %1", "Pipe.cpp", 40);
    error.zvAddMsg("98");
    error.zvAddMsg(1950);
    error.zvAddMsg(std::string("pipe"));
    EXPECT_EQ(error.zvGetErrorMessage(), "Bind failed. errno=98 port=1950 name='pipe' 98");
    EXPECT_EQ(error.zvGetErrorCode(), -3);
    EXPECT_EQ(error.zvGetFile(), "Pipe.cpp");
    EXPECT_EQ(error.zvGetLine(), 40);

    zvCException negative(-1, "code %1", nullptr, 0);
    negative.zvAddMsg(-7);
    // The format has only %1, so -7 fills it and the null part leaves no trace; a null file reads
    // back as an empty string.
    negative.zvAddMsg(static_cast<char const*>(nullptr));
    EXPECT_EQ(negative.zvGetErrorMessage(), "code -7");
    EXPECT_EQ(negative.zvGetFile(), "");
}

TEST(zvCException, BuildsOnceAndLeavesAnEmptyMessageAlone)
{
    zvCException error(-120, "Timed out waiting for '%1' directory creation.", "Prefs.cpp", 9);
    // Filling %1 with "%1" leaves the text as it was, so the expected message shows that the
    // second build does not substitute again.
    error.zvAddMsg("%1");
    error.zvConstructErrorMessage();
    error.zvConstructErrorMessage(); // the parts are gone: nothing more to fill
    EXPECT_EQ(error.zvGetErrorMessage(), "Timed out waiting for '%1' directory creation.");

    // With a null format the message is empty, and parts added afterwards are dropped rather than
    // appended.
    zvCException empty(-1, nullptr, nullptr, 0);
    empty.zvAddMsg("lost");
    EXPECT_EQ(empty.zvGetErrorMessage(), "");
}

TEST(zvCException, ACopyCarriesThePartsToo)
{
    zvCException error(-50, "zvMakePath: %1", "Path.cpp", 7);
    error.zvAddMsg("no buffer");
    // The copy is taken before the message was ever built, so the expected text proves that the
    // parts were copied.
    zvCException copy(error);
    EXPECT_EQ(copy.zvGetErrorMessage(), "zvMakePath: no buffer");
    EXPECT_EQ(copy.zvGetErrorCode(), -50);
    EXPECT_EQ(copy.zvGetLine(), 7);
}

TEST(zvCException, IsThrownAndCaughtByValue)
{
    try {
        zvCException error(-108, "out of memory in %1", "Util.cpp", 3);
        error.zvAddMsg("zvDecodeURICString");
        throw error;
    } catch (zvCException caught) {
        EXPECT_EQ(caught.zvGetErrorMessage(), "out of memory in zvDecodeURICString");
    }
}

} // namespace
