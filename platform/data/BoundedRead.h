// The one bounded read of outside files (job files, pictures): only a
// regular file (or a symbolic link to one) of at most a given size is
// opened and read. Anything else fails before a byte is read from it: a
// FIFO would wait for a writer, a device such as /dev/zero never ends, a
// file of a pseudo file system (proc, sysfs, tracefs, ...) may never end
// either, and opening some devices has effects of its own.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// What a file of this st_mode is, when it is neither a regular file nor a
// directory ("a FIFO", ...); empty otherwise.
std::string FileKindOf(unsigned mode);
// The name of a pseudo file system of this statfs type ("proc", "sysfs",
// ...), whose files are no job files or pictures; empty for any other.
std::string PseudoFileSystemOf(long type);

} // namespace orv
