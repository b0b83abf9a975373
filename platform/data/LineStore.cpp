#include "platform/data/LineStore.h"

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

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

} // namespace

LineStore::LineStore(std::string name) : name_(std::move(name)) {}

const std::string& LineStore::Name() const { return name_; }

void LineStore::LoadFromFile(const std::string& path)
{
    const JobFile file(path);
    LoadFromFile(file);
}

bool LineStore::LoadFromFile(const JobFile& file, const std::function<bool()>& stop)
{
    // One buffer sized from the file's length, filled by one read; the read
    // only goes on for a file that grew meanwhile, and never past the limit.
    std::string buf;
    int error = 0;
    switch (ReadRegularFile(file.Fd(), file.Size(), kJobFileLimit, buf, error, stop)) {
    case FileFault::None:
        break;
    case FileFault::Stopped:
        return false;
    case FileFault::TooLarge:
        JobFile::RefuseTooLarge(file.Path()); // it grew while it was read
    default:
        JobFile::CannotOpen(file.Path(), JobFile::ReasonOf(error));
    }

    buffer_ = std::move(buf);
    SplitLines(0);
    return true;
}

void LineStore::SetText(std::string_view bytes)
{
    buffer_.assign(bytes.data(), bytes.size());
    SplitLines(0);
}

void LineStore::Clear()
{
    buffer_.clear();
    buffer_.shrink_to_fit();
    count_ = 0;
    marks_.clear();
    marks_.shrink_to_fit();
    lastLine_ = lastStart_ = 0;
    lastEnd_ = kUnknown;
}

void LineStore::Add(std::string_view line)
{
    // The last line so far may end without a break: give it one first.
    if (!buffer_.empty() && !IsBreak(buffer_.back()))
        buffer_ += '\n';
    const std::size_t start = buffer_.size();
    buffer_.append(line.data(), line.size());
    buffer_ += '\n';
    SplitLines(start);
}

int LineStore::Count() const { return count_ > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count_); }

std::string LineStore::Line(int index) const { return std::string(LineView(index)); }

std::string_view LineStore::LineView(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= count_)
        return {};
    const std::size_t start = LineStart(static_cast<std::size_t>(index));
    lastEnd_ = LineEnd(start);
    const std::size_t len = std::min(lastEnd_ - start, kMaxLineBytes);
    return std::string_view(buffer_.data() + start, len);
}

std::size_t LineStore::LineEnd(std::size_t start) const
{
    // A plain walk: most lines are short (and empty ones the most numerous),
    // where a library search costs more in calls than it saves.
    const char* const data = buffer_.data();
    const std::size_t size = buffer_.size();
    std::size_t end = start;
    while (end < size && data[end] != '\n' && data[end] != '\r')
        ++end;
    return end;
}

std::size_t LineStore::NextLine(std::size_t start) const
{
    const std::size_t end = start == lastStart_ && lastEnd_ != kUnknown ? lastEnd_ : LineEnd(start);
    if (end + 1 < buffer_.size() && buffer_[end] == '\r' && buffer_[end + 1] == '\n')
        return end + 2; // CR LF is one break
    return end + 1;
}

std::size_t LineStore::LineStart(std::size_t index) const
{
    std::size_t line = index - index % kMarkStride;
    std::size_t start = marks_[index / kMarkStride];
    // The line read last is a nearer starting point when it lies between.
    if (lastLine_ <= index && lastLine_ > line && lastLine_ < count_) {
        line = lastLine_;
        start = lastStart_;
    }
    for (; line < index; ++line)
        start = NextLine(start);
    if (start != lastStart_)
        lastEnd_ = kUnknown;
    lastLine_ = index;
    lastStart_ = start;
    return start;
}

void LineStore::SplitLines(std::size_t from)
{
    if (from == 0) {
        // Nothing after a NUL byte is text.
        if (const void* nul = std::memchr(buffer_.data(), '\0', buffer_.size()))
            buffer_.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data()));
        count_ = 0;
        marks_.clear();
        lastLine_ = lastStart_ = 0;
        lastEnd_ = kUnknown;
    }
    const char* const data = buffer_.data();
    const std::size_t size = buffer_.size();

    if (from == 0) {
        // Count first so the marks of a whole text are allocated once.
        std::size_t breaks = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= size || data[i + 1] != '\n')))
                ++breaks;
        }
        marks_.reserve((breaks + 1) / kMarkStride + 1);
    }

    std::size_t start = from;
    for (std::size_t i = from; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        if (count_ % kMarkStride == 0)
            marks_.push_back(start);
        ++count_;
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i; // CR LF is one break
        start = i + 1;
    }
    // The text after the last break is a line only when it is not empty.
    if (start < size) {
        if (count_ % kMarkStride == 0)
            marks_.push_back(start);
        ++count_;
    }
}

} // namespace orv
