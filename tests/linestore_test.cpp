// The line store: how raw bytes become numbered lines, and how they read back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <climits>
#include <QtGlobal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/JobPath.h"
#include "platform/data/LineStore.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> AllLines(const orv::LineStore& memo)
{
    std::vector<std::string> out;
    for (int i = 0; i < memo.Count(); ++i)
        out.push_back(memo.Line(i));
    return out;
}

std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A literal with embedded NUL bytes, all of it.
template <size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

struct LoadCase {
    const char* name;
    std::string text;
    Lines lines;
};

std::vector<LoadCase> LoadCases()
{
    const std::string long5000(5000, 'x');
    std::string longMixed = std::string(4095, 'a') + "\xD6\xD0" + "tail";
    constexpr size_t kStep = size_t(4) << 20;
    constexpr size_t kStretch = size_t(256) << 10; // what the split looks at in one go
    // 9 MiB of 1000-byte lines, each starting with its number.
    std::string manyLines;
    Lines manyLinesRead;
    for (int i = 0; manyLines.size() < 9 * (size_t(1) << 20); ++i) {
        std::string line = std::to_string(i);
        line.resize(998, '.');
        manyLines += line + "\r\n";
        manyLinesRead.push_back(line);
    }
    // 5 MiB of lines ended by each kind of break in turn: breaks are found
    // by looking for each kind ahead, so each kind must be found again once passed.
    std::string breaksInTurn;
    Lines breaksInTurnRead;
    const char* const kBreaks[] = {"\r", "\n", "\r\n", "\n", "\r\r\n"};
    for (int i = 0; breaksInTurn.size() < 5 * (size_t(1) << 20); ++i) {
        std::string line = std::to_string(i);
        line.resize(size_t(100 + i % 900), '.');
        const std::string ending = kBreaks[i % 5];
        breaksInTurn += line + ending;
        breaksInTurnRead.push_back(line);
        if (ending == "\r\r\n")
            breaksInTurnRead.push_back("");
    }
    return {
        {"empty text", "", {}},
        {"one line without a break", "1", {"1"}},
        {"CRLF", "1\r\n0\r\nstart\r\nend", {"1", "0", "start", "end"}},
        {"LF", "1\n0\nstart", {"1", "0", "start"}},
        {"lone CR", "1\r0\rstart", {"1", "0", "start"}},
        {"CR CR LF ends two lines", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR ends two lines", "a\n\rb", {"a", "", "b"}},
        {"mixed breaks", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"final break: the empty text after it is not a line", "a\r\nb\r\n", {"a", "b"}},
        {"final lone CR", "a\rb\r", {"a", "b"}},
        {"two final breaks: one empty last line counts", "a\r\nb\r\n\r\n", {"a", "b", ""}},
        {"two final LFs", "a\n\n", {"a", ""}},
        {"only a break", "\r\n", {""}},
        {"empty lines in the middle", "a\n\n\nb", {"a", "", "", "b"}},
        {"NUL ends the text", Bytes("1\r\n0\0ignored\r\nmore"), {"1", "0"}},
        {"NUL right after a break", Bytes("1\r\n\0x\r\n"), {"1"}},
        {"NUL first",
         Bytes("\0"
               "1\r\n0"),
         {}},
        {"blanks and controls kept", " 1 \t\r\n\x01x\x1f", {" 1 \t", "\x01x\x1f"}},
        {"no byte-order mark handling",
         "\xEF\xBB\xBF"
         "1\r\n0",
         {"\xEF\xBB\xBF"
          "1",
          "0"}},
        {"GBK bytes raw", "\"1\",\"\xD5\xC5\xC8\xFD\"\r\n\xA1\xA1", {"\"1\",\"\xD5\xC5\xC8\xFD\"", "\xA1\xA1"}},
        {"line read with its first 4096 bytes", long5000 + "\r\nnext", {std::string(4096, 'x'), "next"}},
        {"line of exactly 4096 bytes", std::string(4096, 'y') + "\n", {std::string(4096, 'y')}},
        {"4096-byte cut inside a double-byte character", longMixed, {std::string(4095, 'a') + "\xD6"}},
        // Long texts are split a few MiB at a time: breaks and NULs at and
        // across those steps.
        {"CR LF across the 4 MiB step", std::string(kStep - 1, 'a') + "\r\nb", {std::string(4096, 'a'), "b"}},
        {"lone CR just before the 4 MiB step", std::string(kStep - 1, 'a') + "\rb", {std::string(4096, 'a'), "b"}},
        {"NUL after the 4 MiB step",
         std::string(kStep + 5, 'a') + "\nb" + Bytes("\0c\nd"),
         {std::string(4096, 'a'), "b"}},
        {"CR LF across the 256 KiB stretch", std::string(kStretch - 1, 'a') + "\r\nb", {std::string(4096, 'a'), "b"}},
        {"NUL first in the second 256 KiB stretch",
         std::string(kStretch - 2, 'a') + "\r\n" + Bytes("\0b\n"),
         {std::string(4096, 'a')}},
        {"CR last in a stretch, NUL first in the next",
         std::string(kStretch - 1, 'a') + "\r" + Bytes("\0\nb"),
         {std::string(4096, 'a')}},
        {"lines across many steps", manyLines, manyLinesRead},
        {"each kind of break in turn across many steps", breaksInTurn, breaksInTurnRead},
    };
}

TEST(LineStoreTest, SetTextAndLoadFromFileBreakLinesAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int fileNo = 0;
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        orv::LineStore fromText;
        fromText.SetText(c.text);
        EXPECT_EQ(AllLines(fromText), c.lines);

        orv::LineStore fromFile;
        fromFile.SetText("old\nlines\nreplaced");
        fromFile.LoadFromFile(orv::JobFile(WriteFile(dir, "job" + std::to_string(fileNo++) + ".txt", c.text)));
        EXPECT_EQ(AllLines(fromFile), c.lines);
    }
}

// The store reads its own copy of a job file: the file changed or cut short
// afterwards (by the program that wrote it) changes nothing read from it.
TEST(LineStoreTest, JobFileChangedAfterLoadingReadsAsLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    const std::string path = WriteFile(dir, "job.txt", text);
    orv::LineStore store;
    store.LoadFromFile(orv::JobFile(path));
    ASSERT_EQ(store.Count(), 20000);
    WriteFile(dir, "job.txt", "other\r\n"); // truncates it in place
    EXPECT_EQ(store.Line(0), "line 0");
    EXPECT_EQ(store.Line(19999), "line 19999");
    EXPECT_EQ(store.LineView(12345), "line 12345");
}

TEST(LineStoreTest, ReadingOutsideTheLinesGivesEmptyText)
{
    orv::LineStore memo;
    memo.SetText("a\r\nb");
    ASSERT_EQ(memo.Count(), 2);
    for (int index : {-1, 2, 3, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(memo.Line(index), "");
        EXPECT_TRUE(memo.LineView(index).empty());
    }

    orv::LineStore empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Line(0), "");
}

TEST(LineStoreTest, SetTextReplacesTheText)
{
    orv::LineStore memo;
    memo.SetText("first\nsecond\nthird\n");
    memo.SetText("1\r\n0");
    EXPECT_EQ(AllLines(memo), (Lines{"1", "0"}));
    memo.SetText("");
    EXPECT_EQ(memo.Count(), 0);
}

TEST(LineStoreTest, ManyLinesKeepTheirOwnBytes)
{
    // Lines of different lengths and breaks: each must come back exactly,
    // whatever the buffer held next to it.
    std::string text;
    Lines expected;
    const char* breaks[] = {"\r\n", "\n", "\r"};
    for (int i = 0; i < 3000; ++i) {
        std::string line =
            "\"" + std::to_string(i % 4) + "\"," + std::string(static_cast<size_t>(i % 37), char('a' + i % 26));
        expected.push_back(line);
        text += line;
        text += breaks[i % 3];
    }
    orv::LineStore memo;
    memo.SetText(text);
    EXPECT_EQ(AllLines(memo), expected);
    // Read out of order too: backwards, and jumping across the lines whose
    // starts the store remembers.
    for (int i = memo.Count() - 1; i >= 0; --i)
        ASSERT_EQ(memo.Line(i), expected[size_t(i)]) << "line " << i << " read backwards";
    for (int step : {63, 64, 65, 130, 997}) {
        for (int i = 0; i < memo.Count(); i += step)
            ASSERT_EQ(memo.Line(i), expected[size_t(i)]) << "line " << i << " in steps of " << step;
    }
}

TEST(LineStoreTest, OpenFailureNamesThePathAndKeepsTheOldText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string dirPath = dir.path().toStdString();
    const std::vector<std::string> paths = {
        dirPath + "/missing.txt", // no such file
        dirPath,                  // a directory cannot be read as a job file
        "",                       // no path at all
        dirPath + "/missing/deeper.txt",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        orv::LineStore memo;
        memo.SetText("kept\nlines");
        try {
            memo.LoadFromFile(orv::JobFile(path));
            ADD_FAILURE() << "no failure for " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
        }
        EXPECT_EQ(AllLines(memo), (Lines{"kept", "lines"}));
    }
}

// A job file that opens but whose copy cannot be written (temporary files go
// to a folder that is not there) fails naming both, and the store keeps what
// it held.
TEST(LineStoreTest, CopyFailureNamesTheFolderAndKeepsTheOldText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = WriteFile(dir, "job.txt", "1\r\n0\r\n");
    const orv::JobFile file(path);
    const std::string folder = dir.path().toStdString() + "/missing";
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(folder));
    orv::LineStore memo;
    memo.SetText("kept\nlines");
    try {
        memo.LoadFromFile(file);
        ADD_FAILURE() << "the job file was copied into a folder that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file " + path + ": cannot copy it to " + folder + ": No such file or directory");
    }
    qputenv("TMPDIR", before);
    if (before.isEmpty())
        qunsetenv("TMPDIR");
    EXPECT_EQ(AllLines(memo), (Lines{"kept", "lines"}));
}

} // namespace
