#include "platform/data/Memo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "platform/data/JobPath.h"

namespace orv {

namespace {

// Reads from fd into buf starting at `used` until end of file or `most`
// bytes, growing buf as needed; returns the number of bytes held, or -1 on a
// read error.
long long ReadAll(int fd, std::string& buf, std::size_t used, std::size_t most)
{
    for (;;) {
        if (used >= most)
            return static_cast<long long>(used);
        if (used == buf.size())
            buf.resize(std::min(most, buf.size() < 4096 ? std::size_t(4096) : buf.size() * 2));
        ssize_t got = ::read(fd, buf.data() + used, buf.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            return static_cast<long long>(used);
        used += static_cast<std::size_t>(got);
    }
}

} // namespace

TMemo::TMemo(std::string name) : name_(std::move(name)) {}

const std::string& TMemo::Name() const { return name_; }

void TMemo::LoadFromFile(const std::string& path)
{
    const TJobFile file(path);

    // One buffer sized from the file's length, filled by one read; the loop
    // only continues for a file that grew meanwhile, and never past the limit.
    std::string buf;
    if (file.Size() > 0)
        buf.resize(static_cast<std::size_t>(file.Size()) + 1);
    long long got = ReadAll(file.Fd(), buf, 0, static_cast<std::size_t>(kJobFileLimit) + 1);
    if (got < 0)
        TJobFile::CannotOpen(path);
    if (static_cast<std::uint64_t>(got) > kJobFileLimit)
        TJobFile::RefuseTooLarge(path);  // it grew while it was read
    buf.resize(static_cast<std::size_t>(got));

    buffer_ = std::move(buf);
    SplitLines();
}

void TMemo::SetText(std::string_view bytes)
{
    buffer_.assign(bytes.data(), bytes.size());
    SplitLines();
}

void TMemo::Clear()
{
    buffer_.clear();
    buffer_.shrink_to_fit();
    lines_.clear();
    lines_.shrink_to_fit();
}

void TMemo::Add(std::string_view line)
{
    const std::size_t begin = buffer_.size();
    buffer_.append(line.data(), line.size());
    lines_.push_back({begin, buffer_.size()});
}

int TMemo::Count() const
{
    return lines_.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(lines_.size());
}

std::string TMemo::Line(int index) const { return std::string(LineView(index)); }

std::string_view TMemo::LineView(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        return {};
    const Span& s = lines_[static_cast<std::size_t>(index)];
    std::size_t len = s.end - s.begin;
    if (len > kMaxLineBytes)
        len = kMaxLineBytes;
    return std::string_view(buffer_.data() + s.begin, len);
}

void TMemo::SplitLines()
{
    // Nothing after a NUL byte is text.
    if (const void* nul = std::memchr(buffer_.data(), '\0', buffer_.size()))
        buffer_.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data()));

    const char* const data = buffer_.data();
    const std::size_t size = buffer_.size();

    // Count first so the line table is allocated once.
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= size || data[i + 1] != '\n')))
            ++breaks;
    }
    lines_.clear();
    lines_.reserve(breaks + 1);

    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        lines_.push_back({start, i});
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i; // CR LF is one break
        start = i + 1;
    }
    // The text after the last break is a line only when it is not empty.
    if (start < size)
        lines_.push_back({start, size});
}

} // namespace orv
