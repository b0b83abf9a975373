// A file of the program's own that a job or a document is written to once
// and then read through a mapping, so that a long statement costs disk (or
// the kernel's page cache) rather than the program's memory.
//
// It is unlinked from the start, in TMPDIR or /tmp: nothing stays behind,
// whatever ends the run, and nobody else can change it while it is read
// (the caller's job file could be changed or cut short under a mapping of
// it). Every byte written lands in the file or the first failure is kept
// with the system's reason; the caller says what could not be done. Once
// written, the file is read through a read-only mapping whose pages can be
// let go at any time: they are read from the file again when next needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/data/BoundedRead.h"

namespace orv {

class SpoolFile {
public:
    // Failure() says when the file could not be made.
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // errno of the first thing that failed (making, writing or mapping the
    // file); 0 while nothing has.
    int Failure() const { return failure_; }
    // The folder the file is in, for messages.
    const std::string& Folder() const { return folder_; }

    // Appends bytes; false once anything failed.
    bool Write(const char* data, std::size_t size);
    // Appends what the file open as `fd` holds from its offset on, as
    // ReadRegularFile reads it: never more than `limit` + 1 bytes (then
    // TooLarge), a read a signal interrupts asks `stop`. System with errno in
    // `error` when reading fails; None with Failure() set when writing does.
    FileFault CopyFrom(int fd, std::uint64_t limit, int& error, const std::function<bool()>& stop = {});

    // Ends the writing and maps what was written; false, with Failure() set,
    // when a write failed or there is no room to map it (ENOMEM).
    bool Map();
    // The mapped bytes; empty before Map().
    std::string_view Mapped() const { return {static_cast<const char*>(map_), map_ ? std::size_t(size_) : 0}; }
    // Lets go of the mapped pages read so far; they stay readable.
    void LetGo() const;
    // Copies `size` bytes from `offset` into `out`, whether they are in the
    // file already or still waiting to be written: a file can be read back
    // while it grows, and the reads take no mapping (nothing stays resident).
    // false, with errno set, when they are not all there or a read or an
    // earlier write failed.
    bool ReadAt(std::uint64_t offset, char* out, std::size_t size) const;

private:
    // Writes the buffered bytes out; false (with failure_ set) when it cannot.
    bool Drain();
    // Writes `size` bytes at `data` out, after what is in the file.
    bool WriteOut(const char* data, std::size_t size);

    std::string folder_;
    int fd_ = -1;
    std::string buffer_;
    int failure_ = 0;
    std::uint64_t size_ = 0; // bytes in the file
    void* map_ = nullptr;
};

} // namespace orv
