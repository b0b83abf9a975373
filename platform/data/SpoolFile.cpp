#include "platform/data/SpoolFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace orv {

namespace {

// Small writes (a PDF writer hands over a few bytes at a time) go out in
// blocks of this size; larger ones go out as they come.
constexpr std::size_t kBlock = 256 * 1024;

// Where temporary files go: TMPDIR when set, else /tmp.
std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// An unlinked file in `folder`: O_TMPFILE where the file system has it, else
// a named file unlinked at once (overlay file systems before Linux 6.6, as
// in many containers, refuse O_TMPFILE).
int OpenUnlinked(const std::string& folder, int& error)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = errno;
        return -1;
    }
    std::string name = folder + "/orvane-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ::unlink(name.c_str());
    return fd;
}

} // namespace

SpoolFile::SpoolFile() : folder_(TemporaryFolder()) { fd_ = OpenUnlinked(folder_, failure_); }

SpoolFile::~SpoolFile()
{
    if (map_)
        ::munmap(map_, std::size_t(size_));
    if (fd_ >= 0)
        ::close(fd_);
}

bool SpoolFile::Write(const char* data, std::size_t size)
{
    if (failure_ || map_)
        return false;
    if (buffer_.size() + size < kBlock) {
        buffer_.append(data, size);
        return true;
    }
    if (!Drain())
        return false;
    if (size < kBlock) {
        buffer_.append(data, size);
        return true;
    }
    // A large write goes out from where it is: a copy of a job file comes a
    // megabyte at a time, and copying each into the buffer first was a
    // second pass over every byte.
    return WriteOut(data, size);
}

bool SpoolFile::Drain()
{
    if (!WriteOut(buffer_.data(), buffer_.size()))
        return false;
    buffer_.clear();
    return true;
}

bool SpoolFile::WriteOut(const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = ::write(fd_, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A short count is tried again: the next try gives the disk's reason.
        if (written <= 0) {
            failure_ = written < 0 ? errno : EIO;
            return false;
        }
        done += std::size_t(written);
        size_ += std::uint64_t(written);
    }
    return true;
}

FileFault SpoolFile::CopyFrom(int fd, std::uint64_t limit, int& error, const std::function<bool()>& stop)
{
    // Not zeroed: the pages of a chunk the read does not fill are never touched.
    constexpr std::size_t kChunk = 1 << 20;
    const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
    for (std::uint64_t copied = 0;;) {
        if (copied > limit)
            return FileFault::TooLarge;
        const ssize_t got = ::read(fd, chunk.get(), kChunk);
        if (got < 0) {
            if (errno != EINTR) {
                error = errno;
                return FileFault::System;
            }
            if (stop && stop())
                return FileFault::Stopped;
            continue;
        }
        if (got == 0)
            return FileFault::None;
        if (!Write(chunk.get(), std::size_t(got)))
            return FileFault::None;
        copied += std::uint64_t(got);
    }
}

bool SpoolFile::Map()
{
    if (map_)
        return true;
    if (failure_ || !Drain())
        return false;
    if (size_ == 0)
        return true; // nothing to map: Mapped() is empty
    void* map = ::mmap(nullptr, std::size_t(size_), PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        failure_ = errno;
        return false;
    }
    map_ = map;
    return true;
}

void SpoolFile::LetGo() const
{
    if (map_)
        ::madvise(map_, std::size_t(size_), MADV_DONTNEED);
}

bool SpoolFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) const
{
    // After a failed write, what was written and what waits no longer line up.
    if (fd_ < 0 || failure_) {
        errno = failure_ ? failure_ : EBADF;
        return false;
    }
    if (offset > size_ + buffer_.size() || size > size_ + buffer_.size() - offset) {
        errno = EINVAL;
        return false;
    }
    std::size_t done = 0;
    while (done < size && offset + done < size_) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(size - done, size_ - (offset + done)));
        const ssize_t got = ::pread(fd_, out + done, want, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO; // the file is shorter than what was written to it
            return false;
        }
        done += std::size_t(got);
    }
    // The rest is still in the buffer, not yet written out.
    if (done < size)
        std::memcpy(out + done, buffer_.data() + (offset + done - size_), size - done);
    return true;
}

} // namespace orv
