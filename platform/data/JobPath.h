// Opening a job file: only a regular file (or a symbolic link to one) of a
// sane size is read. Anything else fails before a byte is read from it: a
// FIFO would wait for a writer, a device such as /dev/zero never ends, and
// opening some devices has effects of its own.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// The largest job file read: 256 MiB, about 50 times the job of a statement
// of 20,000 transactions.
inline constexpr std::uint64_t kJobFileLimit = std::uint64_t(256) << 20;

// A job file open for reading; closed when this goes.
class TJobFile {
public:
    // Opens `path` for reading. Throws std::runtime_error naming the path:
    // "Cannot open file PATH" when it is missing, unreadable or a directory;
    // "Cannot open file PATH: it is a FIFO, not a regular file" (or a
    // character device, a block device, a socket); "Cannot open file PATH:
    // it is larger than 256 MiB, the limit for a job file".
    explicit TJobFile(const std::string& path);
    ~TJobFile();
    TJobFile(const TJobFile&) = delete;
    TJobFile& operator=(const TJobFile&) = delete;

    int Fd() const { return FFd; }
    // The size when opened, in bytes.
    std::uint64_t Size() const { return FSize; }

    // What a file of this st_mode is, when it is neither a regular file nor
    // a directory ("a FIFO", ...); empty otherwise.
    static std::string KindOf(unsigned mode);
    // Throws the failure for a file over the limit.
    [[noreturn]] static void RefuseTooLarge(const std::string& path);
    // Throws "Cannot open file PATH", followed by ": WHY" when `why` is given.
    [[noreturn]] static void CannotOpen(const std::string& path, const std::string& why = {});

private:
    int FFd = -1;
    std::uint64_t FSize = 0;
};

} // namespace orv
