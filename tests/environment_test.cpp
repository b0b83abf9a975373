// A bad environment, end to end: no usable font, a display that is not
// there, too little memory. No run may report a false success or end by a
// crash: either the statement prints (and the job file goes) or one line
// says why not (and the job file stays, nothing printed or left pending).
#include <gtest/gtest.h>

#include <QFont>
#include <QRawFont>
#include <QStringEncoder>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/E2e.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 120000;

class Environments : public PrintServerSuite<true> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrintServerSuite::SetUp());
        jobsBefore_ = cups_->JobIds().size();
        pdfsBefore_ = cups_->CapturedPdfs().size();
    }

    // The run failed as it should: status 1, the one line, the job file
    // kept, and no job made at the print server.
    void ExpectFailedWith(const RunResult& run, const std::string& job, const std::string& bytes,
                          const std::string& line)
    {
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, line));
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore_) << "a job was made";
    }

    size_t jobsBefore_ = 0;
    size_t pdfsBefore_ = 0;
};

// A fontconfig configuration of its own: no folder at all, or only Latin faces.
std::string FontConfig(const std::string& dir, const std::string& folders)
{
    const std::string path = dir + "/fonts.conf";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                        << folders << "<cachedir>" << dir << "/cache</cachedir></fontconfig>\n";
    return path;
}

// A name in GB 18030, which carries every character (GBK only some).
std::string Gb18030(const std::u32string& text)
{
    QStringEncoder encoder("GB18030");
    const QByteArray bytes = encoder.encode(QString::fromUcs4(text.data(), qsizetype(text.size())));
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A statement job whose customer's name is `name`.
std::string StatementJobNamed(const std::u32string& name, int transactions = 5)
{
    return "1\r\n0\r\n20240101\r\n20241231\r\n" +
           CustomerLine({{CustomerField::Name, Gb18030(name)}, {CustomerField::FundAccount, "880012345678"}}) + "\r\n" +
           HoldingAndTransactionRecords(transactions);
}

std::string Utf8(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString();
}

bool FaceHas(const QString& family, char32_t c)
{
    QFont font(family);
    font.setPixelSize(12);
    const QRawFont raw = QRawFont::fromFont(font);
    return raw.isValid() && raw.familyName() == family && raw.supportsCharacter(uint(c));
}

// The first character of [from, to) that the faces `with` all have and the
// faces `without` all lack; 0 if none.
char32_t FirstCharacter(char32_t from, char32_t to, const QStringList& with, const QStringList& without)
{
    for (char32_t c = from; c < to; ++c) {
        bool fits = true;
        for (const QString& family : with)
            fits = fits && FaceHas(family, c);
        for (const QString& family : without)
            fits = fits && !FaceHas(family, c);
        if (fits)
            return c;
    }
    return 0;
}

const QString kSong = QStringLiteral("AR PL UMing CN");
const QString kHanaA = QStringLiteral("HanaMinA");
const QString kHanaB = QStringLiteral("HanaMinB");
const QString kBabel = QStringLiteral("BabelStone Han");
const std::string kSongFile = "/usr/share/fonts/truetype/arphic/uming.ttc";
const std::string kHanaAFile = "/usr/share/fonts/truetype/hanazono/HanaMinA.ttf";
const std::string kHanaBFile = "/usr/share/fonts/truetype/hanazono/HanaMinB.ttf";
const std::string kBabelFile = "/usr/share/fonts/truetype/babelstone/BabelStoneHan.ttf";

// The first `bytes` of a file, in a file of its own.
std::string CutCopy(const std::string& path, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), std::streamsize(bytes));
    data.resize(std::size_t(in.gcount()));
    return WriteTempFile(data, fs::path(path).filename().string());
}

// A copy of a face file whose glyph for `c` is emptied (no contours): the
// file is whole, its tables in place, and the face still claims c.
std::string EmptiedGlyphCopy(const std::string& path, const QString& family, char32_t c)
{
    QFont font(family);
    font.setPixelSize(12);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (glyphs.size() != 1 || glyphs[0] == 0 || data.size() < 12)
        return {};
    const auto u16 = [&](std::size_t at) {
        return std::uint32_t((unsigned char)data[at]) << 8 | (unsigned char)data[at + 1];
    };
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::map<std::string, std::size_t> tables;
    for (std::uint32_t i = 0; i < u16(4); ++i)
        tables[data.substr(12 + 16 * i, 4)] = u32(12 + 16 * i + 8);
    if (!tables.count("head") || !tables.count("loca") || !tables.count("glyf"))
        return {};
    const std::size_t glyph = glyphs[0];
    const bool longOffsets = u16(tables["head"] + 50) == 1;
    const std::size_t offset = longOffsets ? u32(tables["loca"] + 4 * glyph) : 2 * u16(tables["loca"] + 2 * glyph);
    const std::size_t at = tables["glyf"] + offset;
    if (at + 2 > data.size())
        return {};
    data[at] = data[at + 1] = '\0'; // numberOfContours
    return WriteTempFile(data, fs::path(path).filename().string());
}

// Runs the program (with `args`) in a mount namespace of its own (root
// only, or a user namespace's root), after `mounts` there: a shell script.
// Exit status 90 when the mounts cannot be made, or not privately: in a
// chroot "/" is no mount whose propagation unshare could make private, and
// a mount over a file of the root's there could reach the machine's own
// mounts and outlive the test.
RunResult RunWithMounts(const std::string& mounts, const std::vector<std::string>& args, const EnvList& env,
                        int timeoutMs)
{
    std::vector<std::string> command = {::geteuid() == 0 ? "-m" : "-rm",
                                        "sh",
                                        "-c",
                                        "{ " + mounts + "; } || exit 90; exec \"$@\"",
                                        "sh",
                                        ORVANE_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    RunResult run = RunProgram("unshare", command, env, timeoutMs);
    if (run.exitCode != 0 && run.err.find("cannot change root filesystem propagation") != std::string::npos)
        run.exitCode = 90;
    return run;
}

TEST_F(Environments, WithoutTheReportsFaceNothingPrints)
{
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* name;
        std::string folders;
    };
    const std::vector<Case> cases = {
        {"no fonts at all", ""},
        {"Latin faces only", "<dir>/usr/share/fonts/truetype/liberation</dir>"},
    };
    const std::string bytes = StatementJobFor("冯二", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = FontConfig(MakeTempDir(), c.folders);
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        EnvList env = cups_->Env();
        env.emplace_back("FONTCONFIG_FILE", config);
        const RunResult run = RunOrvane({job}, env, kRunTimeoutMs);
        ExpectFailedWith(run, job, bytes, "no font for AR PL UMing CN.");
    }
}

TEST_F(Environments, DisplayThatCannotBeOpened)
{
    // A display number nobody serves: no socket of that number exists.
    int number = 77;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string display = ":" + std::to_string(number);
    struct Case {
        const char* name;
        EnvList env;
        std::string named; // how the failure line names it
    };
    const std::vector<Case> cases = {
        {"a stale DISPLAY", {{"DISPLAY", display}}, "DISPLAY=" + display},
        {"a stale WAYLAND_DISPLAY",
         {{"WAYLAND_DISPLAY", "orvane-stale-wayland"}},
         "WAYLAND_DISPLAY=orvane-stale-wayland"},
        {"a platform without a plugin",
         {{"QT_QPA_PLATFORM", "orvane-no-such-platform"}},
         "QT_QPA_PLATFORM=orvane-no-such-platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvList env = cups_->Env();
        env.insert(env.end(), c.env.begin(), c.env.end());

        // A print needs no window: it prints.
        const std::string job = WriteTempFile(StatementJobFor("陈三", 5));
        ASSERT_FALSE(job.empty());
        const RunResult print = RunOrvane({job}, env, kRunTimeoutMs);
        EXPECT_EQ(print.exitCode, 0) << "(-1: did not end, 128 + N: signal N)\n" << print.err;
        EXPECT_EQ(print.err, "");
        EXPECT_FALSE(FileExists(job)) << "the job file was not deleted";
        const std::string pdf = cups_->WaitForPdf(int(pdfsBefore_) + 1, kRunTimeoutMs);
        ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
        EXPECT_NE(PdfText(pdf).find("陈三"), std::string::npos);
        pdfsBefore_ = cups_->CapturedPdfs().size();
        jobsBefore_ = cups_->JobIds().size();

        // A preview cannot show: one line names the display.
        const std::string bytes = StatementJobFor("陈三", 5, true);
        const std::string preview = WriteTempFile(bytes);
        ASSERT_FALSE(preview.empty());
        const RunResult run = RunOrvane({preview}, env, kRunTimeoutMs);
        ExpectFailedWith(run, preview, bytes, "Cannot preview: cannot open the display (" + c.named + ")");
    }
}

// Too little memory, at limits from where the program hardly starts to
// where it prints: every run either prints or says "out of memory" (or what
// else it could not do) in one line; none dies by a signal or leaves a job
// pending, and a run that ran out while painting cancelled its print job.
// The steps are small: the limits where a run has made its print job and
// then runs out (painting, the PDF passes) span some 20 MiB, placed
// differently by each Qt.
TEST_F(Environments, TooLittleMemoryFailsInOneLineAndKeepsTheJobFile)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    const std::string bytes = StatementJobFor("褚四", 5000);
    int printed = 0;
    int outOfMemory = 0;
    for (int megabytes = 100; megabytes <= 300; megabytes += 4) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const RunResult run = RunProgram("prlimit", {"--as=" + std::to_string(megabytes << 20), ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << "exit status " << run.exitCode << " (-1: did not end, 128 + N: signal N)\n"
            << run.err;
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << "a job stays pending";
        if (run.exitCode == 0) {
            ++printed;
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(FileExists(job));
            continue;
        }
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        // A run that ran out after making its job cancelled it (nothing
        // pending above, nothing printed below). Whether any limit falls
        // there depends on the Qt: painting no longer grows with the
        // document, and on Qt 6.8 none does.
        if (run.err == "Orvane: out of memory.\n")
            ++outOfMemory;
    }
    EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore_ + size_t(printed)) << "a failed run printed something";
    EXPECT_GT(printed, 0) << "no limit was enough to print";
    EXPECT_GT(outOfMemory, 0) << "no limit ran out of memory";
}

// Every limit of address space from the warm-up to where the example
// prints, in steps of 1 MiB: the run passes through its phases (Qt's start,
// the warm-up's report and faces, the font check, the print server's
// watcher thread, painting, the PDF passes) as its memory grows, and each
// phase takes several MiB, so every one of them meets its limit. Each run
// prints, or ends in exit status 1 with the one line "out of memory", the
// job file kept and nothing left pending; none ends by a signal or blames a
// face, a thread or a picture.
TEST_F(Environments, EveryLimitBelowWhatPrintsSaysOutOfMemory)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    const std::string bytes = ReadFile(std::string(ORVANE_SOURCE_DIR) + "/examples/statement.job");
    ASSERT_FALSE(bytes.empty());
    const auto run = [&](long mib, std::string& job) {
        job = WriteTempFile(bytes);
        return RunProgram("prlimit", {"--as=" + std::to_string(mib << 20), ORVANE_BINARY, job}, cups_->Env(),
                          kRunTimeoutMs);
    };
    // The least that prints, found by halving: the sweep ends there.
    long fails = 16;
    long prints = 1024;
    std::string job;
    ASSERT_EQ(run(prints, job).exitCode, 0) << "the example does not print in " << prints << " MiB";
    while (prints - fails > 1) {
        const long mid = (fails + prints) / 2;
        (run(mid, job).exitCode == 0 ? prints : fails) = mid;
    }
    ASSERT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
    const size_t pdfsBefore = cups_->CapturedPdfs().size();
    int printed = 0;
    int outOfMemory = 0;
    int loaderFailed = 0;
    // Qt's own start (the dynamic loader, fontconfig reading its files)
    // lies below the warm-up: 64 MiB below the least that prints reaches
    // into that start and no further. The least that prints is not sharp:
    // where the libraries and mappings land changes from run to run, so a
    // run at it may print once and run out the next time; the sweep goes a
    // few MiB above it.
    for (long mib = prints - 64; mib <= prints + 4; ++mib) {
        SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
        const RunResult result = run(mib, job);
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << "a job stays pending";
        // Below the libraries' own need the dynamic loader, or a library's
        // start before the program's (Debian 13's libgomp), says so itself,
        // before the program runs at all (the README's floor). The loader
        // ends with status 127, naming a library it could not load, or
        // with its bare "out of memory" when its own allocation fails.
        const bool loaderFailed127 =
            result.exitCode == 127 && (result.err.find("error while loading shared libraries") != std::string::npos ||
                                       result.err == "out of memory\n");
        const bool beforeTheProgram = loaderFailed127 || result.err.find("libgomp: Out of memory") != std::string::npos;
        if (beforeTheProgram) {
            EXPECT_EQ(ReadFile(job), bytes);
            ++loaderFailed;
            continue;
        }
        if (result.exitCode == 0) {
            ++printed;
            EXPECT_EQ(result.err, "");
            EXPECT_FALSE(FileExists(job));
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << result.err;
        EXPECT_EQ(result.err, "Orvane: out of memory.\n");
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        ++outOfMemory;
    }
    EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore + size_t(printed)) << "a failed run printed something";
    EXPECT_GT(printed, 0);
    // Between the dynamic loader's own need and what prints lie dozens of
    // MiB on Qt 6.4 and at most a MiB or two on Qt 6.8: the sweep must have
    // reached below both.
    EXPECT_GT(outOfMemory + loaderFailed, 32) << "the sweep missed the phases below what prints";
}

// A face file cut short (the font library loads it, dropping the tables past
// its end, and every glyph comes out blank) or another face under a face's
// file name (fontconfig's cache then stale), bind-mounted over the packaged
// file where the run alone sees it. A character the damaged face claims is
// drawn by the next face that has it, or the run fails naming the file: no
// statement prints with a character blank, missing or in another face.
TEST_F(Environments, DamagedOrSwappedFacesNeverPrintACharacterMissing)
{
    for (const std::string& file : {kSongFile, kHanaAFile, kHanaBFile, kBabelFile}) {
        if (!FileExists(file))
            GTEST_SKIP() << file << " is not installed";
    }
    struct Case {
        const char* name;
        std::string over;    // the packaged file mounted over
        std::string with;    // what is mounted over it
        char32_t character;  // in the customer's name; 0: none to be found here
        std::string failure; // the start of the failure line; "": prints
        std::string drawnIn; // the face that then draws the character, as pdffonts names it
    };
    const char32_t onlyHanaB = FirstCharacter(0x20000, 0x2A6E0, {kHanaB}, {kSong, kHanaA, kBabel});
    const char32_t hanaBAndBabel = FirstCharacter(0x20000, 0x2A6E0, {kHanaB, kBabel}, {kSong, kHanaA});
    const char32_t onlyBabel = FirstCharacter(0x30000, 0x3134B, {kBabel}, {kSong, kHanaA, kHanaB});
    const std::vector<Case> cases = {
        {"HanaMinB cut to 15 MB, a character only it has", kHanaBFile, CutCopy(kHanaBFile, 15000000), onlyHanaB,
         "no font for HanaMinB: " + kHanaBFile + " is damaged: ", ""},
        {"HanaMinB cut to 15 MB, a character BabelStone Han has too", kHanaBFile, CutCopy(kHanaBFile, 15000000),
         hanaBAndBabel, "", "BabelStoneHan"},
        {"BabelStone Han cut to 40 MB", kBabelFile, CutCopy(kBabelFile, 40000000), onlyBabel,
         "no font for BabelStone Han: " + kBabelFile + " is damaged: ", ""},
        {"HanaMinB with the glyph of a character only it has emptied", kHanaBFile,
         EmptiedGlyphCopy(kHanaBFile, kHanaB, onlyHanaB), onlyHanaB,
         "no font for HanaMinB: " + kHanaBFile + " cannot give the glyph it has for it", ""},
        {"HanaMinA under HanaMinB's name", kHanaBFile, kHanaAFile, onlyHanaB,
         "no font for HanaMinB: " + kHanaBFile + " holds another face (HanaMinA)", ""},
        {"HanaMinA under the statement face's name", kSongFile, kHanaAFile, U'三',
         "no font for AR PL UMing CN: " + kSongFile + " holds another face (HanaMinA)", ""},
        {"the statement face cut to 10 MB", kSongFile, CutCopy(kSongFile, 10000000), U'三',
         "no font for AR PL UMing CN: " + kSongFile + " is damaged: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.character, 0u) << "no character of that kind in these faces";
        ASSERT_FALSE(c.with.empty());
        const std::u32string name = std::u32string(U"张") + c.character + U"三";
        const std::string bytes = StatementJobNamed(name);
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const RunResult run =
            RunWithMounts("mount --bind \"" + c.with + "\" \"" + c.over + "\"", {job}, cups_->Env(), kRunTimeoutMs);
        if (run.exitCode == 90)
            GTEST_SKIP() << "cannot mount over a face file here: " << run.err;
        if (c.failure.empty()) {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const std::string pdf = cups_->WaitForPdf(int(pdfsBefore_) + 1, kRunTimeoutMs);
            ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
            pdfsBefore_ = cups_->CapturedPdfs().size();
            jobsBefore_ = cups_->JobIds().size();
            EXPECT_NE(PdfText(pdf).find(Utf8(name)), std::string::npos) << PdfText(pdf);
            const std::string fonts = RunProgram("pdffonts", {pdf}, {}, kRunTimeoutMs).out;
            EXPECT_NE(fonts.find(c.drawnIn), std::string::npos) << fonts;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << run.err;
        const auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("Orvane: " + c.failure, 0), 0u) << lines[0];
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore_) << "a job was made";
    }
}

// Limits of the process's resources that a run meets after Qt's start
// (a file that may grow no larger) or before it (too few descriptors for
// Qt to start): one line, exit status 1, the job file kept, no print job
// left at the server; never a death by a signal or Qt's page of advice.
TEST_F(Environments, ResourceLimitsFailInOneLineAndKeepTheJobFile)
{
    struct Case {
        const char* name;
        std::string limit;
        std::string ending; // how the line ends
    };
    std::vector<Case> cases = {{"files of at most 8 KiB", "--fsize=8192", ": File too large."}};
#ifndef ORVANE_TEST_SANITIZED
    // (the sanitizers' runtime needs descriptors of its own)
    cases.push_back({"four open files", "--nofile=4", "Orvane: Cannot start: Too many open files."});
#endif
    const std::string bytes = StatementJobFor("卫五", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const RunResult run = RunProgram("prlimit", {c.limit, ORVANE_BINARY, job}, cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << run.err;
        const auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("Orvane: ", 0), 0u) << lines[0];
        EXPECT_TRUE(lines[0].size() >= c.ending.size() &&
                    lines[0].compare(lines[0].size() - c.ending.size(), c.ending.size(), c.ending) == 0)
            << lines[0];
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << "a job stays pending";
        EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore_) << "something printed";
    }
}

// Fontconfig with no cache folder it may write to (a read-only
// /var/cache/fontconfig without its caches, no home) reads the font folders
// afresh and says so on stderr, a line a folder: a print that succeeds
// there says nothing.
TEST_F(Environments, PrintWithoutAWritableFontCacheSaysNothing)
{
    const std::string job = WriteTempFile(StatementJobFor("韩六", 5));
    ASSERT_FALSE(job.empty());
    EnvList env = cups_->Env();
    env.emplace_back("HOME", "/nonexistent");
    const RunResult run =
        RunWithMounts("mount -t tmpfs -o ro orvane-test /var/cache/fontconfig", {job}, env, kRunTimeoutMs);
    if (run.exitCode == 90)
        GTEST_SKIP() << "cannot mount over /var/cache/fontconfig here: " << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(FileExists(job));
    EXPECT_FALSE(cups_->WaitForPdf(int(pdfsBefore_) + 1, kRunTimeoutMs).empty()) << cups_->ErrorLog();
}

// A name with characters of the fallback faces (Extension B in HanaMinB,
// Extension G in BabelStone Han), under limits of address space from below
// where the faces load to where the statement prints: a run that runs out
// while it looks a face up or loads it says "out of memory", and a run that
// prints has every character of the name, never a replacement character.
TEST_F(Environments, RareCharactersPrintWholeOrTheRunSaysOutOfMemory)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    const char32_t extensionB = FirstCharacter(0x20000, 0x2A6E0, {kHanaB}, {kSong, kHanaA});
    const char32_t extensionG = FirstCharacter(0x30000, 0x3134B, {kBabel}, {kSong, kHanaA, kHanaB});
    ASSERT_NE(extensionB, 0u);
    ASSERT_NE(extensionG, 0u);
    const std::u32string name = std::u32string(U"张") + extensionB + extensionG;
    const std::string bytes = StatementJobNamed(name);
    int printed = 0;
    int outOfMemory = 0;
    // Up in steps of 10 MiB (the limits where a face failed to load and its
    // characters went missing spanned 11 MiB) from where the faces are not
    // loaded yet, until a run prints.
    for (long mib = 128; mib <= 1024 && printed == 0; mib += 10) {
        SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const RunResult run = RunProgram("prlimit", {"--as=" + std::to_string(mib << 20), ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << "a job stays pending";
        if (run.exitCode == 0) {
            ++printed;
            EXPECT_EQ(run.err, "");
            const std::string pdf = cups_->WaitForPdf(int(pdfsBefore_) + printed, kRunTimeoutMs);
            ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
            EXPECT_NE(PdfText(pdf).find(Utf8(name)), std::string::npos) << PdfText(pdf);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << run.err;
        EXPECT_EQ(run.err, "Orvane: out of memory.\n");
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        ++outOfMemory;
    }
    EXPECT_EQ(printed, 1) << "no limit up to 1 GiB was enough to print";
    EXPECT_GT(outOfMemory, 8) << "the sweep missed the faces' loading";
}

} // namespace
