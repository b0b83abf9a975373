// The Debian package as scripts/make-package.sh makes it from this build
// tree: its name and control fields, the files it holds, and the program
// unpacked from it printing the example through a private print server just
// as the program of the build tree does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/E2e.h"

namespace {

using namespace orv::e2e;

constexpr int kToolTimeoutMs = 120000;
constexpr int kRunTimeoutMs = 120000;
constexpr int kPrintTimeoutMs = 60000;

std::string SourcePath(const std::string& relative) { return std::string(ORVANE_SOURCE_DIR) + "/" + relative; }

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The example jobs of the source tree, by file name.
std::set<std::string> ExampleJobs()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath("examples"))) {
        if (entry.path().extension() == ".job")
            names.insert(entry.path().filename().string());
    }
    return names;
}

// One entry of `dpkg-deb -c`: mode string, owner/group, path without "./".
struct ArchiveEntry {
    std::string mode;
    std::string owner;
    std::string path;
};

std::vector<ArchiveEntry> ArchiveEntries(const std::string& listing)
{
    std::vector<ArchiveEntry> entries;
    for (const auto& line : Lines(listing)) {
        std::istringstream in(line);
        ArchiveEntry entry;
        std::string size;
        std::string date;
        std::string time;
        if (!(in >> entry.mode >> entry.owner >> size >> date >> time >> entry.path))
            continue;
        if (entry.path.rfind("./", 0) == 0)
            entry.path.erase(0, 2);
        if (!entry.path.empty() && entry.path.back() == '/')
            entry.path.pop_back();
        entries.push_back(entry);
    }
    return entries;
}

// The package, made once for the whole suite and unpacked into a temporary
// root.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        outDir_ = MakeTempDir();
        const RunResult made =
            RunProgram(SourcePath("scripts/make-package.sh"),
                       {"--build-dir", ORVANE_BUILD_DIR, "--out", outDir_, "--no-lintian"}, {}, kToolTimeoutMs);
        log_ = made.out + made.err;
        arch_ = Trimmed(RunProgram("dpkg", {"--print-architecture"}, {}, kToolTimeoutMs).out);
        deb_ = outDir_ + "/orvane_" + ORVANE_VERSION + "_" + arch_ + ".deb";
        if (made.exitCode != 0 || arch_.empty() || !FileExists(deb_)) {
            log_ += "\n(make-package exited with " + std::to_string(made.exitCode) + "; expected " + deb_ + ")";
            return;
        }
        root_ = MakeTempDir();
        const RunResult unpacked = RunProgram("dpkg-deb", {"-x", deb_, root_}, {}, kToolTimeoutMs);
        control_ = MakeTempDir();
        const RunResult control = RunProgram("dpkg-deb", {"-e", deb_, control_}, {}, kToolTimeoutMs);
        log_ += unpacked.err + control.err;
        made_ = unpacked.exitCode == 0 && control.exitCode == 0;
    }

    void SetUp() override { ASSERT_TRUE(made_) << log_; }

    static std::string Field(const std::string& name)
    {
        return Trimmed(RunProgram("dpkg-deb", {"-f", deb_, name}, {}, kToolTimeoutMs).out);
    }

    static std::string Unpacked(const std::string& relative) { return root_ + "/" + relative; }

    inline static std::string outDir_;
    inline static std::string arch_;
    inline static std::string deb_;
    inline static std::string root_;
    inline static std::string control_;
    inline static std::string log_;
    inline static bool made_ = false;
};

TEST_F(Package, ControlFieldsNameTheProgramItsVersionAndWhatItLoads)
{
    EXPECT_EQ(Field("Package"), "orvane");
    EXPECT_EQ(Field("Version"), ORVANE_VERSION);
    EXPECT_EQ(Field("Architecture"), arch_);

    // The relation names of Depends (versions and alternatives aside).
    std::set<std::string> depends;
    std::string relation;
    std::istringstream in(Field("Depends"));
    while (std::getline(in, relation, ',')) {
        const auto start = relation.find_first_not_of(' ');
        const auto end = relation.find_first_of(" (|", start);
        if (start != std::string::npos)
            depends.insert(relation.substr(start, end - start));
    }
    // Linked (found by dpkg-shlibdeps), and loaded at run time only: platform
    // and print support plugins, the CUPS library. Each named as the package
    // that ships its file on this release (Debian 13 renamed some: libcups2t64).
    for (const char* file : {"*/libc.so.6", "*/libstdc++.so.6", "*/libQt6Core.so.6", "*/libQt6Widgets.so.6",
                             "*/libcups.so.2", "*/libQt6Gui.so.6", "*/libQt6PrintSupport.so.6", "*/libdeflate.so.0",
                             "*/qt6/plugins/platforms/libqoffscreen.so", "*/qt6/plugins/platforms/libqxcb.so",
                             "*/qt6/plugins/printsupport/libcupsprintersupport.so"}) {
        const RunResult owner = RunProgram("dpkg", {"-S", file}, {}, kToolTimeoutMs);
        ASSERT_EQ(owner.exitCode, 0) << file << ": " << owner.err;
        const std::string package = owner.out.substr(0, owner.out.find(':'));
        EXPECT_EQ(depends.count(package), 1u) << file << ": " << package << " missing from: " << Field("Depends");
    }
    // Fonts and translations: the same packages on every release.
    for (const char* package :
         {"fonts-arphic-uming", "fonts-liberation", "fonts-hanazono", "fonts-babelstone-han", "qt6-translations-l10n"})
        EXPECT_EQ(depends.count(package), 1u) << package << " missing from: " << Field("Depends");
    // Each package once: a relation named twice would be a duplicate.
    const std::string all = Field("Depends");
    EXPECT_EQ(std::count(all.begin(), all.end(), ',') + 1, static_cast<long>(depends.size())) << all;
}

TEST_F(Package, HoldsTheProgramManualPageDocsAndExamplesOwnedByRoot)
{
    const RunResult listing = RunProgram("dpkg-deb", {"-c", deb_}, {}, kToolTimeoutMs);
    ASSERT_EQ(listing.exitCode, 0) << listing.err;

    std::map<std::string, std::string> files; // path -> mode
    for (const auto& entry : ArchiveEntries(listing.out)) {
        EXPECT_EQ(entry.owner, "root/root") << entry.path;
        if (entry.mode[0] == 'd') {
            EXPECT_EQ(entry.mode, "drwxr-xr-x") << entry.path;
        } else {
            files[entry.path] = entry.mode;
        }
    }

    std::map<std::string, std::string> expected = {
        {"usr/bin/orvane", "-rwxr-xr-x"},
        {"usr/share/man/man1/orvane.1.gz", "-rw-r--r--"},
        {"usr/share/doc/orvane/README.md.gz", "-rw-r--r--"},
        {"usr/share/doc/orvane/changelog.gz", "-rw-r--r--"},
        {"usr/share/doc/orvane/copyright", "-rw-r--r--"},
    };
    const std::set<std::string> examples = ExampleJobs();
    ASSERT_FALSE(examples.empty());
    for (const auto& name : examples)
        expected["usr/share/doc/orvane/examples/" + name] = "-rw-r--r--";
    EXPECT_EQ(files, expected);

    // The example jobs are plain copies, so that a copy of one runs as it is.
    for (const auto& name : examples)
        EXPECT_EQ(ReadFile(Unpacked("usr/share/doc/orvane/examples/" + name)), ReadFile(SourcePath("examples/" + name)))
            << name;
    // Every file's checksum is recorded and right.
    const RunResult sums = RunProgram(
        "/bin/sh", {"-c", "cd \"$0\" && md5sum -c --quiet \"$1\"", root_, control_ + "/md5sums"}, {}, kToolTimeoutMs);
    EXPECT_EQ(sums.exitCode, 0) << sums.out << sums.err;
    EXPECT_EQ(Lines(ReadFile(control_ + "/md5sums")).size(), expected.size());
}

TEST_F(Package, CompressedDocumentsReadBackAndTheManualPageFormatsCleanly)
{
    const RunResult readme =
        RunProgram("gzip", {"-dc", Unpacked("usr/share/doc/orvane/README.md.gz")}, {}, kToolTimeoutMs);
    EXPECT_EQ(readme.out, ReadFile(SourcePath("README.md")));
    const RunResult page = RunProgram("gzip", {"-dc", Unpacked("usr/share/man/man1/orvane.1.gz")}, {}, kToolTimeoutMs);
    EXPECT_EQ(page.out, ReadFile(std::string(ORVANE_BUILD_DIR) + "/orvane.1"));
    EXPECT_NE(page.out.find(std::string("\"orvane ") + ORVANE_VERSION + "\""), std::string::npos);

    const RunResult man = RunProgram("man", {"--warnings", "-l", Unpacked("usr/share/man/man1/orvane.1.gz")},
                                     {{"MANWIDTH", "80"}}, kToolTimeoutMs);
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "");
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "JOB FILE", "EXIT STATUS", "ENVIRONMENT",
                                "FILES", "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(man.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
}

TEST_F(Package, UnpackedProgramPrintsTheExampleAsTheBuiltOneDoes)
{
    const std::string program = Unpacked("usr/bin/orvane");
    const RunResult version = RunProgram(program, {"--version"}, {}, kRunTimeoutMs);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("orvane ") + ORVANE_VERSION + "\n");

    PrivateCups cups;
    ASSERT_TRUE(cups.Started()) << cups.StartLog();
    const std::string example = ReadFile(SourcePath("examples/statement.job"));
    ASSERT_FALSE(example.empty());

    std::vector<std::string> pdfs;
    for (const std::string& binary : {program, std::string(ORVANE_BINARY)}) {
        // Each run deletes its job file: a fresh copy each time.
        const std::string job = WriteTempFile(example, "statement.job");
        ASSERT_FALSE(job.empty());
        const RunResult run = RunProgram(binary, {job}, cups.Env(), kRunTimeoutMs);
        ASSERT_EQ(run.exitCode, 0) << binary << ": " << run.err;
        EXPECT_FALSE(FileExists(job)) << binary;
        const std::string pdf = cups.WaitForPdf(static_cast<int>(pdfs.size()) + 1, kPrintTimeoutMs);
        ASSERT_FALSE(pdf.empty()) << binary << "\n" << cups.ErrorLog();
        pdfs.push_back(pdf);
    }

    EXPECT_GT(PdfPages(pdfs[0]), 0);
    EXPECT_EQ(PdfPages(pdfs[0]), PdfPages(pdfs[1]));
    const std::string installed = PdfText(pdfs[0]);
    EXPECT_NE(installed.find("基金"), std::string::npos) << installed;
    EXPECT_EQ(installed, PdfText(pdfs[1]));
    // The pictures are compiled in: the unpacked program draws them too.
    const auto pictures = PdfImages(pdfs[0]);
    EXPECT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.size(), PdfImages(pdfs[1]).size());
}

} // namespace
