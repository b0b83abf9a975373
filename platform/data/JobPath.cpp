#include "platform/data/JobPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/data/Errors.h"

namespace orv {

void JobFile::CannotOpen(const std::string& path, const std::string& why)
{
    throw JobError("Cannot open file " + path + (why.empty() ? "" : ": " + why));
}

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder a name lives in, as the system resolves it ("" if it cannot).
std::string FolderOf(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// A link there belongs to the system: /dev/stdin, /dev/fd/N, /proc/self/fd/N
// and their kin lead to whatever the caller had open, never to a job file's own name.
bool SystemFolder(const std::string& name)
{
    const std::string folder = FolderOf(name);
    struct statfs fs {};
    if (!folder.empty() && ::statfs(folder.c_str(), &fs) == 0 && !PseudoFileSystemOf(long(fs.f_type)).empty())
        return true;
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        const std::size_t n = std::strlen(system);
        if (folder.compare(0, n, system) == 0 && (folder.size() == n || folder[n] == '/'))
            return true;
    }
    return false;
}

} // namespace

void JobFile::RefuseTooLarge(const std::string& path)
{
    CannotOpen(path, "it is larger than " + std::to_string(kJobFileLimit >> 20) + " MiB, the limit for a job file");
}

std::string JobFile::ReasonOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EISDIR:
        // What the caller can see for themselves: the file is not there, or not theirs to read.
        return {};
    default:
        return std::strerror(error);
    }
}

JobFile::JobFile(const std::string& path) : path_(path)
{
    const OpenedFile file = OpenRegularFile(path, kJobFileLimit);
    switch (file.fault) {
    case FileFault::None:
        break;
    case FileFault::System:
    case FileFault::Stopped:
        CannotOpen(path, ReasonOf(file.error));
    case FileFault::Directory:
        CannotOpen(path);
    case FileFault::Special:
        CannotOpen(path, "it is " + file.detail + ", not a regular file");
    case FileFault::PseudoFileSystem:
        CannotOpen(path, "it is on the " + file.detail + " file system, not a job file");
    case FileFault::TooLarge:
        RefuseTooLarge(path);
    }
    fd_ = file.fd;
    size_ = std::uint64_t(file.st.st_size);
    device_ = file.st.st_dev;
    inode_ = file.st.st_ino;
    modified_ = file.st.st_mtim;
    changed_ = file.st.st_ctim;
}

JobFile::~JobFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void JobFile::Lock()
{
    int result;
    do
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK)
            throw JobError(path_ + " is being printed by another run");
        // A file system without locks (some network mounts) runs unlocked, as
        // every run did before there was a lock.
        if (errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL)
            CannotOpen(path_, ReasonOf(errno));
    }
    // The lock is ours, but the run that held it may have printed the file
    // and deleted it meanwhile: then there is nothing left to print.
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || open.st_nlink == 0 || ::stat(path_.c_str(), &named) != 0 ||
        named.st_dev != device_ || named.st_ino != inode_)
        CannotOpen(path_);
}

std::optional<std::string> JobFile::DeleteName(const std::string& name) const
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return std::strerror(errno);
        // Gone from under its name: deleted by someone else, nothing to do;
        // moved away (the file read still has a name), it is kept elsewhere
        // and a rerun from there would print it again.
        struct stat held {};
        if (fd_ >= 0 && ::fstat(fd_, &held) == 0 && held.st_nlink > 0)
            return "it is no longer the file that was read";
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode))
        return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        if (SystemFolder(name))
            return "it is a system link";
        if (::stat(name.c_str(), &st) != 0)
            return "it is no longer the file that was read";
    }
    if (st.st_dev != device_ || st.st_ino != inode_)
        return "it is no longer the file that was read";
    // Rewritten in place (an editor that saves over the file, a writer that
    // truncates and writes again): what it holds now has not been printed.
    if (std::uint64_t(st.st_size) != size_ || !SameTime(st.st_mtim, modified_) || !SameTime(st.st_ctim, changed_))
        return "it was changed after it was read";
    if (::unlink(name.c_str()) != 0)
        return std::strerror(errno);
    return std::nullopt;
}

} // namespace orv
