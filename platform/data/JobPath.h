// The job file: opened through the bounded read (BoundedRead.h), so only a
// regular file (or a symbolic link to one) of a sane size is read, locked
// while a run works on it, and deleted afterwards.
//
// The file that was read is the one deleted afterwards, and no other: the
// name must still lead to that same file (device and inode), and a link
// that lives on /dev or /proc (such as /dev/stdin) is never deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/data/BoundedRead.h"

namespace orv {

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
