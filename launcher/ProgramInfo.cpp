/*
 * Answers a command line that asks for the usage text or the version, and leaves any other to the
 * job run by returning nothing. AnswerInfoRequest checks the argument first, then the disk, and
 * only then builds and writes the text, so an ordinary job start does no file lookup here.
 */
#include "launcher/ProgramInfo.h"

#include <sys/stat.h>

namespace orv {

namespace {

// Anything of that name (a file, a folder, a dangling link) keeps the command
// line a job's, which is what it was before these options existed.
bool NameExists(const char* name)
{
    struct stat st {};
    return ::lstat(name, &st) == 0;
}

// The flush is part of the check: buffered text can be accepted by fwrite and fail only when it
// really goes out, as on a full disk.
bool Write(std::FILE* out, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

} // namespace

std::string UsageText()
{
    return "Usage: orvane JOBFILE [SEPOPT [QUALOPT]]\n"
           "       orvane --help | --version\n"
           "\n"
           "Prints the fund account statement described by JOBFILE (GBK text) on the\n"
           "default CUPS printer, or shows it in a preview window, then deletes JOBFILE.\n"
           "\n"
           "  JOBFILE   the job file: line 0 job kind (1 = statement), line 1 output\n"
           "            (1 = preview, else print), lines 2 and 3 the period, then records\n"
           "  SEPOPT    its 16th byte is the field separator (default ',')\n"
           "  QUALOPT   its 15th byte is the field qualifier (default '\"', also for '@')\n"
           "\n"
           "Exit status: 0 done, 1 failure (the job file stays), 2 no printer installed,\n"
           "3 print cancelled in its progress window (the job file stays).\n"
           "The print server is CUPS's default, or the one CUPS_SERVER names.\n"
           "See orvane(1) for more.\n";
}

std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, std::string_view version, std::FILE* out)
{
    if (argc < 2 || argv[1] == nullptr)
        return std::nullopt;
    const std::string_view option = argv[1];
    // The match is exact and looks at argument 1 alone; further arguments are ignored.
    if (option != "--help" && option != "--version")
        return std::nullopt;
    if (NameExists(argv[1]))
        return std::nullopt;
    const std::string text = option == "--help" ? UsageText() : "orvane " + std::string(version) + "\n";
    if (Write(out, text))
        return 0;
    // The message goes to stderr because out has just failed.
    std::fputs("Orvane: cannot write to standard output\n", stderr);
    return 1;
}

} // namespace orv
