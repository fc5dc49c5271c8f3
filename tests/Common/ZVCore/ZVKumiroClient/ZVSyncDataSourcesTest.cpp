/*
 * Checks the byte sources and sinks that the HTTP client streams bodies through. The memory reader
 * hands out bytes in pieces no larger than the room the caller offers and can be rewound. The
 * memory writer starts empty on each StartData and refuses anything past its cap. The file writer
 * streams an answer into its own file beside the target and replaces the target only when Commit
 * follows EndData. The tests call StartData, WriteData, EndData and Commit in the order the client
 * would.
 */
#include "ZVSyncDataSources.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zvtest::TempDir;

// length is both the room offered and the count delivered, so it is reset to room before each
// read. On the final false return the reader must report 0 bytes.
std::string drain(ZVSyncMemoryReader& reader, unsigned long room)
{
    std::string got;
    std::vector<unsigned char> buffer(room);
    unsigned long length = room;
    while (reader.ReadData(buffer.data(), length)) {
        got.append(reinterpret_cast<char const*>(buffer.data()), length);
        length = room;
    }
    EXPECT_EQ(length, 0UL);
    return got;
}

TEST(ZVSyncMemoryReader, DeliversTheBytesInPiecesOfTheRoomGivenAndRewinds)
{
    std::string const body = "0123456789";
    auto const* data = reinterpret_cast<unsigned char const*>(body.data());
    ZVSyncMemoryReader reader(data, body.size());
    ASSERT_TRUE(reader.hasData());
    // Rewinding returns the total byte count, 10 here.
    EXPECT_EQ(reader.ResetDataReader(), body.size());
    // A room of 3 does not divide 10, so the last piece is 1 byte; a room of 64 takes everything
    // in one piece.
    for (unsigned long room : {1UL, 3UL, 10UL, 64UL}) {
        reader.ResetDataReader();
        EXPECT_EQ(drain(reader, room), body) << room;
    }
}

TEST(ZVSyncMemoryReader, EmptyBodyHasNoData)
{
    unsigned char const* data = nullptr;
    // A null pointer with length 0 is an empty body: hasData is false and the first read fails.
    ZVSyncMemoryReader reader(data, 0);
    EXPECT_FALSE(reader.hasData());
    EXPECT_EQ(drain(reader, 8), "");
}

void write(ZVSyncDataWriterIf& writer, std::string const& text)
{
    writer.WriteData(reinterpret_cast<unsigned char const*>(text.data()), text.size());
}

std::string contents(ZVIOBuffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer.data()), buffer.length());
}

TEST(ZVSyncMemoryWriter, KeepsWhatFitsAndStartsAfreshOnEachAnswer)
{
    // The writer's cap is 8, and "abc" plus "defgh" fill it exactly without overflowing. The later
    // StartData drops the first answer, leaving only "xy".
    ZVIOBuffer buffer(4, 16);
    ZVSyncMemoryWriter writer(buffer, 8);
    writer.StartData();
    write(writer, "abc");
    write(writer, "defgh");
    writer.EndData();
    EXPECT_EQ(contents(buffer), "abcdefgh");
    EXPECT_FALSE(writer.Overflowed());
    writer.StartData();
    write(writer, "xy");
    EXPECT_EQ(contents(buffer), "xy");
}

// A length that would wrap the sum, or any byte past the cap, must neither
// grow the buffer nor be half-copied.
TEST(ZVSyncMemoryWriter, RefusesWhatPassesTheCap)
{
    struct Case
    {
        std::string first;
        unsigned long second;
    };
    // Each case is first written in full, then a second length is tried against the cap of 8. 8 +
    // 1 and 3 + 6 each pass the cap by one byte. 1 + ~0UL wraps to 0 in unsigned arithmetic, so
    // the check cannot rely on the sum. 0 + (~0UL - 1) is far over the cap, though the filler
    // holds only 16 bytes.
    std::vector<Case> const cases = {{"abcdefgh", 1}, {"abc", 6}, {"a", ~0UL}, {"", ~0UL - 1}};
    std::string const filler(16, 'z');
    for (auto const& c : cases) {
        ZVIOBuffer buffer(4, 16);
        ZVSyncMemoryWriter writer(buffer, 8);
        writer.StartData();
        write(writer, c.first);
        writer.WriteData(reinterpret_cast<unsigned char const*>(filler.data()), c.second);
        EXPECT_TRUE(writer.Overflowed()) << c.first << " + " << c.second;
        EXPECT_EQ(contents(buffer), c.first);
        // After an overflow even a write that would fit is dropped; the "" case shows this with a
        // 1-byte write.
        write(writer, "q");
        EXPECT_EQ(contents(buffer), c.first) << "nothing is added after an overflow";
    }
}

class ZVSyncFileWriterTest : public testing::Test
{
protected:
    // Every test starts with "old" in the target, so a replacement is visible.
    void SetUp() override { std::ofstream(target) << "old"; }
    std::string read() const
    {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The files in the folder besides the target.
    std::vector<std::string> others() const
    {
        std::vector<std::string> found;
        for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().string() != target)
                found.push_back(entry.path().string());
        return found;
    }

    TempDir dir;
    // Declared after dir, so it is initialised from a folder that already exists.
    std::string const target = dir.file("out.bin");
};

// A download of any size needs no memory for it: the answer is on disk, in
// a file of its own next to the target, as it comes, and that file never
// stays behind, whether the answer replaced the target or not.
TEST_F(ZVSyncFileWriterTest, TheAnswerGoesToDiskAsItComesAndNoTemporaryFileStays)
{
    // Both ends are checked. A writer destroyed without Commit removes its file, and one that
    // commits renames it over the target; in either case no extra file stays. The pending file
    // already holds the first piece before EndData, so data goes to disk as it arrives.
    for (bool const commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        {
            ZVSyncFileWriter writer(target);
            writer.StartData();
            write(writer, "first piece, ");
            auto const pending = others();
            ASSERT_EQ(pending.size(), 1u);
            EXPECT_EQ(zvtest::readAll(pending[0]), "first piece, ");
            write(writer, "second piece");
            writer.EndData();
            EXPECT_EQ(read(), "old");
            if (commit) {
                EXPECT_TRUE(writer.Commit());
            }
        }
        EXPECT_TRUE(others().empty());
        EXPECT_EQ(read(), commit ? "first piece, second piece" : "old");
    }
}

// A second answer on the same writer (a request sent again) starts over.
TEST_F(ZVSyncFileWriterTest, ASecondAnswerReplacesTheFirst)
{
    ZVSyncFileWriter writer(target);
    writer.StartData();
    // A second StartData throws away the cut first answer, so the commit yields only "whole" and
    // no leftover file.
    write(writer, "cut answ");
    writer.StartData();
    write(writer, "whole");
    writer.EndData();
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(read(), "whole");
    EXPECT_TRUE(others().empty());
}

TEST_F(ZVSyncFileWriterTest, CommitReplacesTheFileWithTheWholeAnswer)
{
    ZVSyncFileWriter writer(target);
    writer.StartData();
    write(writer, "new ");
    write(writer, "content");
    writer.EndData();
    EXPECT_EQ(read(), "old") << "nothing is written before the commit";
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(read(), "new content");
}

TEST_F(ZVSyncFileWriterTest, UnendedOrUncommittedAnswerKeepsTheOldFile)
{
    {
        ZVSyncFileWriter writer(target);
        writer.StartData();
        write(writer, "error body");
        writer.EndData();
    }
    EXPECT_EQ(read(), "old");
    ZVSyncFileWriter cut(target);
    cut.StartData();
    write(cut, "half");
    EXPECT_FALSE(cut.Commit());
    EXPECT_EQ(read(), "old");
}

TEST_F(ZVSyncFileWriterTest, WriteThatCannotBeDoneIsReported)
{
    // The folder does not exist, so no file can be written beside the target and Commit reports
    // failure.
    ZVSyncFileWriter writer(dir.file("missing-folder/out.bin"));
    writer.StartData();
    write(writer, "data");
    writer.EndData();
    EXPECT_FALSE(writer.Commit());
}

} // namespace
