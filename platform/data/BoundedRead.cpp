#include "platform/data/BoundedRead.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace orv {

namespace {

// What keeps `st` from being read as a regular file of at most `limit` bytes.
FileFault FaultOf(const struct stat& st, std::uint64_t limit, std::string& detail)
{
    if (S_ISDIR(st.st_mode))
        return FileFault::Directory;
    if (detail = FileKindOf(st.st_mode); !detail.empty())
        return FileFault::Special;
    if (st.st_size < 0 || std::uint64_t(st.st_size) > limit)
        return FileFault::TooLarge;
    return FileFault::None;
}

} // namespace

std::string FileKindOf(unsigned mode)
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

std::string PseudoFileSystemOf(long type)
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

OpenedFile OpenRegularFile(const std::string& path, std::uint64_t limit)
{
    OpenedFile file;
    const auto fail = [&file](FileFault fault, int error = 0) {
        if (file.fd >= 0)
            ::close(file.fd);
        file.fd = -1;
        file.fault = fault;
        file.error = error;
        return file;
    };
    if (::stat(path.c_str(), &file.st) != 0)
        return fail(FileFault::System, errno);
    if (const FileFault fault = FaultOf(file.st, limit, file.detail); fault != FileFault::None)
        return fail(fault);
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0)
        return fail(FileFault::System, errno);
    if (::fstat(file.fd, &file.st) != 0)
        return fail(FileFault::System, errno);
    if (const FileFault fault = FaultOf(file.st, limit, file.detail); fault != FileFault::None)
        return fail(fault);
    struct statfs fs {};
    if (::fstatfs(file.fd, &fs) != 0)
        return fail(FileFault::System, errno);
    if (file.detail = PseudoFileSystemOf(long(fs.f_type)); !file.detail.empty())
        return fail(FileFault::PseudoFileSystem);
    // Reads of a regular file never wait; the flag only kept the open from waiting.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

} // namespace orv
