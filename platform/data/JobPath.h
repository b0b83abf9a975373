// Opening a job file: only a regular file (or a symbolic link to one) of a
// sane size is read. Anything else fails before a byte is read from it: a
// FIFO would wait for a writer, a device such as /dev/zero never ends, a
// file of a pseudo file system (proc, sysfs, tracefs, ...) may never end
// either, and opening some devices has effects of its own.
//
// The file that was read is the one deleted afterwards, and no other: the
// name must still lead to that same file (device and inode), and a link
// that lives on /dev or /proc (such as /dev/stdin) is never deleted.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv {

// Why a file cannot be read as a regular file of bounded size.
enum class FileFault {
    None,
    System,           // the system refused (errno in `error`: ENOENT when the name leads nowhere)
    Directory,        // a folder
    Special,          // a FIFO, a device, a socket (`detail` says which)
    PseudoFileSystem, // on proc, sysfs, ... (`detail` names it)
    TooLarge,         // over the limit
    Stopped,          // a read the caller's stop ended
};

// A file opened by OpenRegularFile: its descriptor (owned by the caller) and
// what fstat said of it then, or why it was not opened.
struct OpenedFile {
    int fd = -1;
    struct stat st {};
    FileFault fault = FileFault::None;
    int error = 0;
    std::string detail;
};

// The one way outside files (job files, pictures) are opened: `path` must be
// a regular file (a symbolic link is followed) of at most `limit` bytes on no
// pseudo file system. It is looked at before it is opened, so that a FIFO or
// a device is never opened (the open would wait, or have effects of its own),
// and again through the open descriptor, in case the name changed between;
// the open does not wait either. Nothing is read.
OpenedFile OpenRegularFile(const std::string& path, std::uint64_t limit);

// Reads the whole of the regular file open as `fd` into `out` (a std::string
// or a QByteArray): `size` bytes (its size when opened) in one read while it
// keeps that size, and never more than `limit` + 1, so that a file that grew
// past the limit is seen (TooLarge). A read a signal interrupts asks `stop`
// first, and ends with Stopped when it says to. System: errno in `error`.
// A file that shrank gives what it holds (out.size() says how much).
template <class Buffer>
FileFault ReadRegularFile(int fd, std::uint64_t size, std::uint64_t limit, Buffer& out, int& error,
                          const std::function<bool()>& stop = {})
{
    const std::uint64_t most = limit + 1;
    std::uint64_t used = 0;
    out.resize(decltype(out.size())(size < most ? size + 1 : most));
    for (;;) {
        if (used >= most) {
            out.resize(decltype(out.size())(used));
            return FileFault::TooLarge;
        }
        if (used == std::uint64_t(out.size())) {
            const std::uint64_t grown = out.size() < 4096 ? 4096 : std::uint64_t(out.size()) * 2;
            out.resize(decltype(out.size())(grown < most ? grown : most));
        }
        const ssize_t got = ::read(fd, out.data() + used, std::size_t(std::uint64_t(out.size()) - used));
        if (got < 0) {
            if (errno != EINTR) {
                error = errno;
                out.resize(decltype(out.size())(used));
                return FileFault::System;
            }
            if (stop && stop()) {
                out.resize(decltype(out.size())(used));
                return FileFault::Stopped;
            }
            continue;
        }
        if (got == 0) {
            out.resize(decltype(out.size())(used));
            return FileFault::None;
        }
        used += std::uint64_t(got);
    }
}

// The largest job file read: 256 MiB, about 50 times the job of a statement
// of 20,000 transactions.
inline constexpr std::uint64_t kJobFileLimit = std::uint64_t(256) << 20;

// A job file open for reading; closed (and unlocked) when this goes.
class JobFile {
public:
    // Opens `path` for reading. Throws JobError naming the path:
    // "Cannot open file PATH" when it is missing, unreadable or a directory;
    // "Cannot open file PATH: REASON" when the system gives another reason
    // (too many open files, a name too long, ...); "Cannot open file PATH:
    // it is a FIFO, not a regular file" (or a character device, a block
    // device, a socket); "Cannot open file PATH: it is on the proc file
    // system, not a job file" (or sysfs, tracefs, ...); "Cannot open file
    // PATH: it is larger than 256 MiB, the limit for a job file".
    explicit JobFile(const std::string& path);
    ~JobFile();
    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    // Takes the exclusive lock a run holds on its job file while it works,
    // without waiting. Throws JobError "PATH is being printed by
    // another run" when another run holds it, and "Cannot open file PATH"
    // when the name no longer leads to this file (the other run finished
    // and deleted it while this one waited for nothing). On a file system
    // without locks the run goes on unlocked.
    void Lock();

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }
    // The size when opened, in bytes.
    std::uint64_t Size() const { return size_; }

    // Deletes `name` (the job path as given) if it still leads to the file
    // that was read, unchanged since it was opened (same size, modification
    // and change times: a file rewritten in place holds a statement not
    // printed yet). Returns nothing when it was deleted or there is nothing
    // of that name (a folder counts as nothing); otherwise why it stays: the
    // system's reason ("Permission denied", "Read-only file system", ...),
    // "it is no longer the file that was read", "it was changed after it
    // was read", or "it is a system link" for a link on /dev or /proc.
    std::optional<std::string> DeleteName(const std::string& name) const;

    // What a file of this st_mode is, when it is neither a regular file nor
    // a directory ("a FIFO", ...); empty otherwise.
    static std::string KindOf(unsigned mode);
    // The name of a pseudo file system of this statfs type ("proc",
    // "sysfs", ...), whose files are no job files; empty for any other.
    static std::string PseudoFileSystem(long type);
    // Throws the failure for a file over the limit.
    [[noreturn]] static void RefuseTooLarge(const std::string& path);
    // Throws "Cannot open file PATH", followed by ": WHY" when `why` is given.
    [[noreturn]] static void CannotOpen(const std::string& path, const std::string& why = {});
    // The reason CannotOpen gives for errno `error`: none for a missing or
    // unreadable file, the system's text for any other.
    static std::string ReasonOf(int error);

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    struct timespec modified_ {};
    struct timespec changed_ {};
};

} // namespace orv
