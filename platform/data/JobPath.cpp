#include "platform/data/JobPath.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

void TJobFile::CannotOpen(const std::string& path, const std::string& why)
{
    throw std::runtime_error("Cannot open file " + path + (why.empty() ? "" : ": " + why));
}

namespace {

// Refuses what is not a regular file of at most the limit.
void Check(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        TJobFile::CannotOpen(path);
    if (const std::string kind = TJobFile::KindOf(st.st_mode); !kind.empty())
        TJobFile::CannotOpen(path, "it is " + kind + ", not a regular file");
    if (st.st_size < 0 || std::uint64_t(st.st_size) > kJobFileLimit)
        TJobFile::RefuseTooLarge(path);
}

} // namespace

void TJobFile::RefuseTooLarge(const std::string& path)
{
    CannotOpen(path, "it is larger than " + std::to_string(kJobFileLimit >> 20) + " MiB, the limit for a job file");
}

std::string TJobFile::KindOf(unsigned mode)
{
    if (S_ISREG(mode) || S_ISDIR(mode))
        return {};
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

TJobFile::TJobFile(const std::string& path)
{
    // Looked at before it is opened (a link is followed to what it names),
    // then again through the open file, in case the name changed between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        TJobFile::CannotOpen(path);
    Check(path, st);
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (FFd < 0)
        TJobFile::CannotOpen(path);
    try {
        if (::fstat(FFd, &st) != 0)
            CannotOpen(path);
        Check(path, st);
    } catch (...) {
        ::close(FFd);
        throw;
    }
    // Reads of a regular file never wait; the flag only kept the open from waiting.
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
    FSize = std::uint64_t(st.st_size);
}

TJobFile::~TJobFile()
{
    if (FFd >= 0)
        ::close(FFd);
}

} // namespace orv
