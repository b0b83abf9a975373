#include "platform/data/JobPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace orv {

void JobFile::CannotOpen(const std::string& path, const std::string& why)
{
    throw std::runtime_error("Cannot open file " + path + (why.empty() ? "" : ": " + why));
}

namespace {

// Refuses what is not a regular file of at most the limit.
void Check(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        JobFile::CannotOpen(path);
    if (const std::string kind = JobFile::KindOf(st.st_mode); !kind.empty())
        JobFile::CannotOpen(path, "it is " + kind + ", not a regular file");
    if (st.st_size < 0 || std::uint64_t(st.st_size) > kJobFileLimit)
        JobFile::RefuseTooLarge(path);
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
    if (!folder.empty() && ::statfs(folder.c_str(), &fs) == 0 && !JobFile::PseudoFileSystem(long(fs.f_type)).empty())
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

std::string JobFile::KindOf(unsigned mode)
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

std::string JobFile::PseudoFileSystem(long type)
{
    // The kernel's own views: their "regular files" report a size of 0 or
    // 4096 whatever they hold, and some (trace_pipe) never end a read.
    static const struct {
        unsigned long type;
        const char* name;
    } kPseudo[] = {
        {PROC_SUPER_MAGIC, "proc"},
        {SYSFS_MAGIC, "sysfs"},
        {TRACEFS_MAGIC, "tracefs"},
        {DEBUGFS_MAGIC, "debugfs"},
        {SECURITYFS_MAGIC, "securityfs"},
        {SELINUX_MAGIC, "selinuxfs"},
        {SMACK_MAGIC, "smackfs"},
        {PSTOREFS_MAGIC, "pstore"},
        {EFIVARFS_MAGIC, "efivarfs"},
        {CGROUP_SUPER_MAGIC, "cgroup"},
        {CGROUP2_SUPER_MAGIC, "cgroup2"},
        {BINFMTFS_MAGIC, "binfmt_misc"},
        {DEVPTS_SUPER_MAGIC, "devpts"},
        {BPF_FS_MAGIC, "bpf"},
        {NSFS_MAGIC, "nsfs"},
        {0x62656570 /* configfs */, "configfs"},
        {0x65735543 /* fusectl */, "fusectl"},
        {0x19800202 /* mqueue */, "mqueue"},
    };
    for (const auto& fs : kPseudo) {
        if (static_cast<unsigned long>(type) == fs.type)
            return fs.name;
    }
    return {};
}

JobFile::JobFile(const std::string& path) : path_(path)
{
    // Looked at before it is opened (a link is followed to what it names),
    // then again through the open file, in case the name changed between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        CannotOpen(path, ReasonOf(errno));
    Check(path, st);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        CannotOpen(path, ReasonOf(errno));
    try {
        if (::fstat(fd_, &st) != 0)
            CannotOpen(path, ReasonOf(errno));
        Check(path, st);
        struct statfs fs {};
        if (::fstatfs(fd_, &fs) != 0)
            CannotOpen(path, ReasonOf(errno));
        if (const std::string pseudo = PseudoFileSystem(long(fs.f_type)); !pseudo.empty())
            CannotOpen(path, "it is on the " + pseudo + " file system, not a job file");
    } catch (...) {
        ::close(fd_);
        throw;
    }
    // Reads of a regular file never wait; the flag only kept the open from waiting.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = std::uint64_t(st.st_size);
    device_ = st.st_dev;
    inode_ = st.st_ino;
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
            throw std::runtime_error(path_ + " is being printed by another run");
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

std::string JobFile::DeleteName(const std::string& name) const
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::string() : std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return {};
    if (S_ISLNK(st.st_mode)) {
        if (SystemFolder(name))
            return "it is a system link";
        if (::stat(name.c_str(), &st) != 0)
            return "it is no longer the file that was read";
    }
    if (st.st_dev != device_ || st.st_ino != inode_)
        return "it is no longer the file that was read";
    if (::unlink(name.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

} // namespace orv
