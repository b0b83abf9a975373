// End-to-end test support: a private print server, running the program as a
// separate process, temporary files, and reading PDFs back with poppler-utils.
//
// Header-only. Every wait is bounded; nothing here asserts, callers do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include "platform/data/Bytes.h"
#include "statement/RecordFields.h"

extern char** environ;

namespace orv::e2e {

// GBK bytes of a UTF-8 literal, as a job file holds them.
inline std::string Gbk(const char* utf8) { return orv::ToGbk(QString::fromUtf8(utf8)); }

// A record line: each field between double quotes, joined by commas.
inline std::string Record(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? ",\"" : "\"") + fields[i] + "\"";
    return line;
}

// Values of a record's fields by number; statement/RecordFields.h names the
// ones the statement shows. Later values of a field replace earlier ones.
using FieldValues = std::vector<std::pair<int, std::string>>;
using orv::CustomerField;
using orv::HoldingField;
using orv::TransactionField;

// A record line of `type` with `count` fields: field 1 is the type, the
// fields in `values` hold theirs, the others are empty.
inline std::string RecordLine(int type, int count, const FieldValues& values)
{
    std::vector<std::string> fields(static_cast<size_t>(count));
    fields[0] = std::to_string(type);
    for (const auto& [field, value] : values)
        fields.at(size_t(field - 1)) = value;
    return Record(fields);
}

// The three records of a statement, with as many fields as a back office
// writes them.
inline std::string CustomerLine(const FieldValues& values) { return RecordLine(1, 18, values); }
inline std::string HoldingLine(const FieldValues& values) { return RecordLine(2, 13, values); }
inline std::string TransactionLine(const FieldValues& values) { return RecordLine(3, 17, values); }

using EnvList = std::vector<std::pair<std::string, std::string>>;

// What a finished process left: its exit status (128 + N when killed by
// signal N, -1 when it had to be killed because it ran out of time, 127 when
// it could not be started) and everything it wrote.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// ---------------------------------------------------------------------------
// Files and folders

inline bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace detail {

// Temporary folders made by this test program, removed when it ends.
class TempFolders {
public:
    ~TempFolders()
    {
        for (const auto& dir : dirs_) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    void Add(const std::string& dir)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dirs_.push_back(dir);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> dirs_;
};

inline TempFolders& Temps()
{
    static TempFolders temps;
    return temps;
}

inline std::string MakeDir(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace detail

// A fresh folder under /tmp, removed when the test program ends.
inline std::string MakeTempDir()
{
    std::string dir = detail::MakeDir("orvane-test");
    if (!dir.empty())
        detail::Temps().Add(dir);
    return dir;
}

// Writes bytes, unchanged, to a new file in a fresh temporary folder and
// returns its path ("" if that failed).
inline std::string WriteTempFile(const std::string& bytes, const std::string& name = "job.txt")
{
    const std::string dir = MakeTempDir();
    if (dir.empty())
        return {};
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out ? path : std::string();
}

// ---------------------------------------------------------------------------
// Processes

namespace detail {

inline bool SameName(const std::string& entry, const std::string& name)
{
    return entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0;
}

// The test program's environment without the display, the print server and
// destination choices (unless the caller gives them), plus the caller's
// additions.
inline std::vector<std::string> BuildEnvironment(const EnvList& additions)
{
    static const char* const kDropped[] = {"DISPLAY",     "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                           "CUPS_SERVER", "PRINTER",         "LPDEST"};
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const char* name : kDropped)
            keep = keep && !SameName(entry, name);
        for (const auto& add : additions)
            keep = keep && !SameName(entry, add.first);
        if (keep)
            env.push_back(entry);
    }
    for (const auto& add : additions)
        env.push_back(add.first + "=" + add.second);
    return env;
}

// An executable found along PATH (or the name itself when it has a slash).
inline std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    std::stringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

inline std::vector<char*> CStrings(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

} // namespace detail

// Runs a program (looked up along PATH when the name has no slash) with the
// given arguments and environment additions, stdin from /dev/null, and
// collects its output. The environment is the test program's own, without
// DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM, CUPS_SERVER, PRINTER and LPDEST
// unless the additions give them. The program gets a process group of its
// own; if it is still running after timeoutMs, the whole group is killed and
// exitCode is -1.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const EnvList& env,
                            int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    RunResult result;
    std::string path = detail::FindProgram(program);
    std::vector<std::string> argStrings;
    argStrings.push_back(path);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = detail::BuildEnvironment(env);
    std::vector<char*> argv = detail::CStrings(argStrings);
    std::vector<char*> envp = detail::CStrings(envStrings);

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.exitCode = 127;
        result.err = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        result.exitCode = 127;
        result.err = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // The program starts with the three standard streams only: a
        // descriptor left open here (this one to /dev/null, or any the test
        // process did not mark close-on-exec) would change what a program
        // run under a descriptor limit can open.
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        static const char kMessage[] = "cannot start the program\n";
        ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        (void)ignored;
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.exitCode = 127;
        result.err = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    ::setpgid(pid, pid);

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto drainDeadline = deadline;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    bool open[2] = {true, true};
    bool exited = false;
    bool timedOut = false;
    int status = 0;
    char buffer[65536];

    while (open[0] || open[1] || !exited) {
        pollfd active[2];
        int indexOf[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (open[i]) {
                active[count] = fds[i];
                indexOf[count] = i;
                ++count;
            }
        }
        if (count > 0) {
            const int ready = ::poll(active, count, 50);
            if (ready > 0) {
                for (nfds_t k = 0; k < count; ++k) {
                    if ((active[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                        continue;
                    const int i = indexOf[k];
                    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (n > 0)
                        sinks[i]->append(buffer, static_cast<size_t>(n));
                    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                        open[i] = false;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!exited) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = true;
                // Something the program left behind may still hold its
                // output open: read what comes for a little while, no more.
                drainDeadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
            }
        }
        const auto now = Clock::now();
        if (exited && now >= drainDeadline)
            break;
        if (!exited && now >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            exited = true;
            timedOut = true;
            break;
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);

    if (timedOut)
        result.exitCode = -1;
    else if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

// Runs the program under test (ORVANE_BINARY) as RunProgram does.
inline RunResult RunOrvane(const std::vector<std::string>& args, const EnvList& env, int timeoutMs)
{
    return RunProgram(ORVANE_BINARY, args, env, timeoutMs);
}

// The lines of a process's output, without their line ends; a final line
// break does not start another line.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::stringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------
// The private print server

// A private CUPS scheduler (scripts/cups-private.sh) in a fresh folder under
// /tmp, running from construction to destruction. With a queue, its one
// queue "capture" is the default destination and stores every job's document
// as JobsDir()/job-N.pdf; without, the scheduler has no destination at all.
// With a TCP port it listens on 127.0.0.1:port too.
class PrivateCups {
public:
    explicit PrivateCups(bool queue = true, int port = 0)
    {
        dir_ = detail::MakeDir("orvane-cups");
        if (dir_.empty()) {
            log_ = "cannot make a folder under /tmp";
            return;
        }
        // The scheduler also ends with this program, should it die early.
        std::vector<std::string> args = {"start", "--owner", std::to_string(::getpid())};
        if (!queue)
            args.push_back("--no-queue");
        if (port > 0)
            args.insert(args.end(), {"--port", std::to_string(port)});
        args.push_back(dir_);
        const RunResult run = RunProgram(Script(), args, {}, 60000);
        log_ = run.out + run.err;
        started_ = run.exitCode == 0;
        if (!started_)
            log_ += "\n(start exited with " + std::to_string(run.exitCode) + ")\n" + ErrorLog();
    }

    ~PrivateCups()
    {
        if (dir_.empty())
            return;
        RunProgram(Script(), {"stop", dir_}, {}, 30000);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // True once the scheduler answers (and its queue is set up, if asked for).
    bool Started() const { return started_; }
    // What the start script said, and the scheduler's log if it failed.
    const std::string& StartLog() const { return log_; }

    const std::string& Dir() const { return dir_; }
    // The CUPS_SERVER value that aims a program at this scheduler.
    std::string Server() const { return dir_ + "/cups.sock"; }
    std::string JobsDir() const { return dir_ + "/jobs"; }
    // Environment additions for a program that should print here.
    EnvList Env() const { return {{"CUPS_SERVER", Server()}}; }

    // The captured documents, in job order (job-2.pdf before job-10.pdf).
    std::vector<std::string> CapturedPdfs() const
    {
        std::vector<std::pair<long, std::string>> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(JobsDir(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() <= 8 || name.compare(0, 4, "job-") != 0 || name.compare(name.size() - 4, 4, ".pdf") != 0)
                continue;
            const std::string number = name.substr(4, name.size() - 8);
            if (number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            found.emplace_back(std::stol(number), entry.path().string());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> paths;
        for (auto& f : found)
            paths.push_back(std::move(f.second));
        return paths;
    }

    // Waits until at least count documents are captured; returns the newest
    // one's path, or "" if that did not happen within timeoutMs.
    std::string WaitForPdf(int count, int timeoutMs) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto pdfs = CapturedPdfs();
            if (static_cast<int>(pdfs.size()) >= count && !pdfs.empty())
                return pdfs.back();
            if (std::chrono::steady_clock::now() >= deadline)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The ids of the jobs the scheduler knows: all of them (completed ones
    // too), or only those not completed yet.
    std::vector<int> JobIds(bool includeCompleted = true) const
    {
        std::vector<std::string> args;
        if (includeCompleted)
            args = {"-W", "all"};
        args.push_back("-o");
        const RunResult run = RunProgram("lpstat", args, Env(), 30000);
        std::vector<int> ids;
        for (const auto& line : Lines(run.out)) {
            const std::string name = line.substr(0, line.find_first_of(" \t"));
            const auto dash = name.rfind('-');
            if (dash == std::string::npos || dash + 1 >= name.size())
                continue;
            const std::string number = name.substr(dash + 1);
            if (number.find_first_not_of("0123456789") == std::string::npos)
                ids.push_back(std::stoi(number));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // A job's attributes as the scheduler holds them (name: value; a list's
    // values joined by ",").
    std::map<std::string, std::string> JobAttributes(int job) const
    {
        // ipptool reaches a Unix socket as ipp://<its path, percent-encoded>/...
        std::string socket;
        for (const char c : Server()) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
                socket += c;
            else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                socket += hex;
            }
        }
        const RunResult run = RunProgram(
            "ipptool", {"-tv", "ipp://" + socket + "/jobs/" + std::to_string(job), "get-job-attributes.test"}, {},
            120000);
        std::map<std::string, std::string> attributes;
        for (const auto& line : Lines(run.out)) {
            const auto start = line.find_first_not_of(' ');
            const auto type = line.find(" (");
            const auto equals = line.find(") = ");
            if (start == std::string::npos || type == std::string::npos || equals == std::string::npos || type < start)
                continue;
            attributes[line.substr(start, type - start)] = line.substr(equals + 4);
        }
        return attributes;
    }

    // Waits until no job is pending or printing; false on timeout.
    bool WaitUntilIdle(int timeoutMs) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (JobIds(false).empty())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Runs a CUPS command-line tool (lp, lpstat, ...) against this scheduler.
    RunResult Tool(const std::string& name, const std::vector<std::string>& args) const
    {
        return RunProgram(name, args, Env(), 30000);
    }

    // The scheduler's own log, for failure messages.
    std::string ErrorLog() const { return ReadFile(dir_ + "/log/error_log"); }

private:
    static std::string Script() { return std::string(ORVANE_SOURCE_DIR) + "/scripts/cups-private.sh"; }

    std::string dir_;
    std::string log_;
    bool started_ = false;
};

// A test suite sharing one private print server, started before its first
// test and stopped after its last; with a queue or without one.
template <bool WithQueue>
class PrintServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cups_ = new PrivateCups(WithQueue); }
    static void TearDownTestSuite()
    {
        delete cups_;
        cups_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(cups_->Started()) << cups_->StartLog(); }

    inline static PrivateCups* cups_ = nullptr;
};

// ---------------------------------------------------------------------------
// Reading PDFs back (poppler-utils)

namespace detail {

inline RunResult Poppler(const std::string& tool, const std::vector<std::string>& args)
{
    return RunProgram(tool, args, {}, 60000);
}

// The value of attribute name="..." inside one tag.
inline std::string Attribute(std::string_view tag, std::string_view name)
{
    const std::string key = " " + std::string(name) + "=\"";
    const auto start = tag.find(key);
    if (start == std::string_view::npos)
        return {};
    const auto valueStart = start + key.size();
    const auto end = tag.find('"', valueStart);
    if (end == std::string_view::npos)
        return {};
    return std::string(tag.substr(valueStart, end - valueStart));
}

inline double Number(const std::string& text) { return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr); }

inline void AppendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// XML character references and the five named entities, decoded.
inline std::string DecodeXml(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const auto semi = text.find(';', i);
        if (semi == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits(entity.substr(hex ? 2 : 1));
            AppendUtf8(out, std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
        } else {
            out.append(text.substr(i, semi - i + 1));
        }
        i = semi + 1;
    }
    return out;
}

} // namespace detail

// Number of pages, or -1 if the file cannot be read as a PDF.
inline int PdfPages(const std::string& path)
{
    const RunResult run = detail::Poppler("pdfinfo", {path});
    if (run.exitCode != 0)
        return -1;
    for (const auto& line : Lines(run.out)) {
        if (line.rfind("Pages:", 0) == 0)
            return std::atoi(line.c_str() + 6);
    }
    return -1;
}

// One page's size in points (1/72 inch) and its rotation in degrees.
struct PdfPageSize {
    double width = 0;
    double height = 0;
    int rotation = 0;
};

// The size of every page, in page order (empty if the file cannot be read).
inline std::vector<PdfPageSize> PdfPageSizes(const std::string& path)
{
    const int pages = PdfPages(path);
    if (pages <= 0)
        return {};
    const RunResult run = detail::Poppler("pdfinfo", {"-f", "1", "-l", std::to_string(pages), path});
    std::vector<PdfPageSize> sizes(static_cast<size_t>(pages));
    for (const auto& line : Lines(run.out)) {
        int page = 0;
        double width = 0;
        double height = 0;
        int rotation = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &width, &height) == 3) {
            if (page >= 1 && page <= pages) {
                sizes[static_cast<size_t>(page - 1)].width = width;
                sizes[static_cast<size_t>(page - 1)].height = height;
            }
        } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &page, &rotation) == 2) {
            if (page >= 1 && page <= pages)
                sizes[static_cast<size_t>(page - 1)].rotation = rotation;
        }
    }
    return sizes;
}

// The text of the document (or of one page, counted from 1), laid out as on
// the page (pdftotext -layout); UTF-8. Pages end with a form feed.
inline std::string PdfText(const std::string& path, int page = 0)
{
    std::vector<std::string> args = {"-layout", "-enc", "UTF-8"};
    if (page > 0) {
        args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    }
    args.insert(args.end(), {path, "-"});
    return detail::Poppler("pdftotext", args).out;
}

// One word as pdftotext finds it: the page it is on (counted from 0), its box
// in points from the page's top-left corner, and its text in UTF-8.
struct Word {
    int page = 0;
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    std::string text;
};

// Every word of the document, page by page in pdftotext's reading order.
inline std::vector<Word> PdfWords(const std::string& path)
{
    const std::string xml = detail::Poppler("pdftotext", {"-bbox", "-enc", "UTF-8", path, "-"}).out;
    std::vector<Word> words;
    int page = -1;
    size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        const auto tagEnd = xml.find('>', pos);
        if (tagEnd == std::string::npos)
            break;
        const std::string_view tag(xml.data() + pos, tagEnd - pos + 1);
        if (tag.rfind("<page ", 0) == 0 || tag == "<page>") {
            ++page;
        } else if (tag.rfind("<word ", 0) == 0) {
            const auto close = xml.find("</word>", tagEnd);
            if (close == std::string::npos)
                break;
            Word word;
            word.page = std::max(page, 0);
            word.xMin = detail::Number(detail::Attribute(tag, "xMin"));
            word.yMin = detail::Number(detail::Attribute(tag, "yMin"));
            word.xMax = detail::Number(detail::Attribute(tag, "xMax"));
            word.yMax = detail::Number(detail::Attribute(tag, "yMax"));
            word.text = detail::DecodeXml(std::string_view(xml.data() + tagEnd + 1, close - tagEnd - 1));
            words.push_back(std::move(word));
            pos = close + 7;
            continue;
        }
        pos = tagEnd + 1;
    }
    return words;
}

// One picture placement as pdfimages -list reports it. The same stored
// picture shown on several pages has the same object number each time.
struct PdfImage {
    int page = 0;     // counted from 1, as pdfimages does
    int number = 0;   // running number of the placement in the document
    std::string type; // image, mask, smask, stencil
    int width = 0;    // pixels
    int height = 0;
    std::string color;    // rgb, gray, cmyk, index, ...
    std::string encoding; // jpeg, image (flate), jbig2, ...
    int object = 0;
    int generation = 0;
};

inline std::vector<PdfImage> PdfImages(const std::string& path)
{
    const RunResult run = detail::Poppler("pdfimages", {"-list", path});
    std::vector<PdfImage> images;
    for (const auto& line : Lines(run.out)) {
        std::istringstream in(line);
        PdfImage image;
        int components = 0;
        int bits = 0;
        std::string interpolate;
        if (in >> image.page >> image.number >> image.type >> image.width >> image.height >> image.color >>
            components >> bits >> image.encoding >> interpolate >> image.object >> image.generation)
            images.push_back(image);
    }
    return images;
}

} // namespace orv::e2e
