#include "platform/data/LineStore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "platform/data/JobPath.h"
#include "platform/data/SpoolFile.h"

namespace orv {

namespace {

// The line breaks of a stretch of text, found with memchr (a job file's
// lines are some hundred bytes long: a byte-by-byte walk took most of the
// time to load a long job). Each kind of break is looked for again only once
// passed, so no byte is looked at more than twice, whatever the breaks.
class BreakFinder {
public:
    explicit BreakFinder(const char* end) : end_(end) {}
    // The first '\r' or '\n' at or after `at`, or the end.
    const char* Next(const char* at)
    {
        if (!cr_ || cr_ < at)
            cr_ = Find(at, '\r');
        if (!lf_ || lf_ < at)
            lf_ = Find(at, '\n');
        return std::min(cr_, lf_);
    }

private:
    const char* Find(const char* from, char c) const
    {
        const void* found = std::memchr(from, c, std::size_t(end_ - from));
        return found ? static_cast<const char*>(found) : end_;
    }

    const char* end_;
    const char* cr_ = nullptr; // the next of each, once looked for
    const char* lf_ = nullptr;
};

// How much of a mapped copy is read between two let-gos: a let-go costs a
// walk over the mapping, the bytes cost memory until it.
constexpr std::size_t kLetGoEvery = std::size_t(4) << 20;

// How much of the text the line split looks at in one go: small enough to
// stay in the cache between the look for a NUL byte and the look for breaks.
constexpr std::size_t kSplitStretch = std::size_t(256) << 10;

} // namespace

LineStore::LineStore() = default;
LineStore::~LineStore() = default;
LineStore::LineStore(LineStore&&) noexcept = default;
LineStore& LineStore::operator=(LineStore&&) noexcept = default;

bool LineStore::LoadFromFile(const JobFile& file, const std::function<bool()>& stop)
{
    auto spool = std::make_unique<SpoolFile>();
    const auto cannotCopy = [&] {
        JobFile::CannotOpen(file.Path(),
                            "cannot copy it to " + spool->Folder() + ": " + std::strerror(spool->Failure()));
    };
    if (spool->Failure())
        cannotCopy();
    // The copy only goes on for a file that grew meanwhile, and never past the limit.
    int error = 0;
    switch (spool->CopyFrom(file.Fd(), kJobFileLimit, error, stop)) {
    case FileFault::None:
        break;
    case FileFault::Stopped:
        return false;
    case FileFault::TooLarge:
        JobFile::RefuseTooLarge(file.Path()); // it grew while it was read
    default:
        JobFile::CannotOpen(file.Path(), JobFile::ReasonOf(error));
    }
    if (!spool->Map()) {
        if (spool->Failure() == ENOMEM)
            throw std::bad_alloc();
        cannotCopy();
    }

    buffer_.clear();
    buffer_.shrink_to_fit();
    mappedSize_ = spool->Mapped().size();
    spool_ = std::move(spool);
    SplitLines();
    return true;
}

void LineStore::SetText(std::string_view bytes)
{
    spool_.reset();
    buffer_.assign(bytes.data(), bytes.size());
    SplitLines();
}

int LineStore::Count() const { return count_ > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count_); }

std::string LineStore::Line(int index) const { return std::string(LineView(index)); }

std::string_view LineStore::LineView(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= count_)
        return {};
    const std::size_t start = LineStart(static_cast<std::size_t>(index));
    lastEnd_ = LineEnd(start);
    Read(lastEnd_ - start + 1);
    const std::size_t len = std::min(lastEnd_ - start, kMaxLineBytes);
    return Text().substr(start, len);
}

std::string_view LineStore::Text() const
{
    return spool_ ? spool_->Mapped().substr(0, mappedSize_) : std::string_view(buffer_);
}

void LineStore::Read(std::size_t bytes) const
{
    if (!spool_)
        return;
    unreleased_ += bytes;
    if (unreleased_ >= kLetGoEvery) {
        spool_->LetGo();
        unreleased_ = 0;
    }
}

std::size_t LineStore::LineEnd(std::size_t start) const
{
    // Looked for with memchr a stretch at a time: a record's line is a
    // hundred bytes or more, where a byte-by-byte walk was most of the work of
    // reading a long job's records; the stretch bounds the search for the
    // kind of break a text does not use.
    constexpr std::size_t kStretch = 512;
    const std::string_view text = Text();
    const char* const data = text.data();
    const std::size_t size = text.size();
    for (std::size_t at = start; at < size; at += kStretch) {
        const std::size_t length = std::min(kStretch, size - at);
        const void* lf = std::memchr(data + at, '\n', length);
        const std::size_t beforeLf = lf ? std::size_t(static_cast<const char*>(lf) - (data + at)) : length;
        if (const void* cr = std::memchr(data + at, '\r', beforeLf))
            return std::size_t(static_cast<const char*>(cr) - data);
        if (lf)
            return at + beforeLf;
    }
    return size;
}

std::size_t LineStore::NextLine(std::size_t start) const
{
    const std::size_t end = start == lastStart_ && lastEnd_ != kUnknown ? lastEnd_ : LineEnd(start);
    const std::string_view text = Text();
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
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

void LineStore::SplitLines()
{
    count_ = 0;
    marks_.clear();
    lastLine_ = lastStart_ = 0;
    lastEnd_ = kUnknown;
    const std::string_view text = Text();
    const char* const data = text.data();
    std::size_t size = text.size();
    // A line is at least its break, so this holds the marks of any text. It
    // saves counting the lines first (a pass more over a long job before
    // its first page); what it holds beyond the marks is never touched, so
    // it is address space, not memory.
    marks_.reserve(size / kMarkStride + 1);

    // One pass, a stretch at a time: the stretch is looked at while it is in
    // the cache, and a mapped copy's pages are let go as the pass goes (Read).
    std::size_t start = 0;
    for (std::size_t i = 0; i < size;) {
        const std::size_t begun = i;
        std::size_t stretchEnd = std::min(size, i + kSplitStretch);
        // Nothing after a NUL byte is text.
        if (const void* nul = std::memchr(data + i, '\0', stretchEnd - i)) {
            size = stretchEnd = std::size_t(static_cast<const char*>(nul) - data);
            if (spool_)
                mappedSize_ = size;
            else
                buffer_.resize(size); // shorter: the bytes stay where they are
        }
        BreakFinder finder(data + stretchEnd);
        for (; i < stretchEnd; ++i) {
            i = std::size_t(finder.Next(data + i) - data);
            if (i >= stretchEnd)
                break;
            const char c = data[i];
            if (count_ % kMarkStride == 0)
                marks_.push_back(start);
            ++count_;
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i; // CR LF is one break, also across two stretches
            start = i + 1;
        }
        Read(i - begun);
    }
    // The text after the last break is a line only when it is not empty.
    if (start < size) {
        if (count_ % kMarkStride == 0)
            marks_.push_back(start);
        ++count_;
    }
}

} // namespace orv
