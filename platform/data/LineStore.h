// The line store: a text box without word wrap, reduced to what the job run and
// the report use (load a job file or replace the text, count, read a line).
//
// Text is raw bytes. CR LF, a lone LF and a lone CR each end a line; a NUL byte
// ends the text; the empty text after a final line break is not a line. A line
// reads back with at most its first 4096 bytes, and a line number outside the
// store reads as an empty line.
//
// All lines live in one run of bytes, and the store remembers where every
// 64th line begins: a job of millions of empty lines costs its bytes and
// an eighth of a byte a line more. A line is found from the
// nearest mark (or from the line read last, which is how the report reads
// them: in order), so reading lines one after the other costs what reading
// their bytes does.
//
// A job file's bytes are copied to a spool file of the program's own and
// read through its mapping (SpoolFile.h), whose pages are let go after every
// few MiB read: a long job costs the program little memory, and a job file
// changed or cut short while it is read changes nothing here. Text set
// otherwise lives in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class JobFile;
class SpoolFile;

class LineStore {
public:
    // The longest prefix of a line that reading it gives back.
    static constexpr std::size_t kMaxLineBytes = 4096;

    LineStore();
    ~LineStore();
    LineStore(LineStore&&) noexcept;
    LineStore& operator=(LineStore&&) noexcept;

    // Replaces the text with the raw bytes (no byte-order mark or code page
    // handling) of a job file already open (see JobFile for which files
    // open). Throws JobError("Cannot open file " + path + ": cannot copy it
    // to FOLDER: " + reason) when its copy cannot be written (a full disk),
    // and JobError("Cannot open file " + path [+ ": " + reason]) when the file
    // cannot be read. `stop` is asked when a signal interrupts the read: true
    // ends the load, which then returns false. On failure or a stop the store
    // keeps its previous text.
    bool LoadFromFile(const JobFile& file, const std::function<bool()>& stop = {});

    // Replaces the text with these bytes, broken into lines as described above.
    void SetText(std::string_view bytes);

    int Count() const;

    // Line `index` with at most its first 4096 bytes; "" when index < 0 or
    // index >= Count().
    std::string Line(int index) const;

    // The same bytes as Line(), without copying; valid until the store changes.
    std::string_view LineView(int index) const;

private:
    // Every kMarkStride-th line's start is remembered.
    static constexpr std::size_t kMarkStride = 64;

    // Indexes the lines of the text, which is already in place, and cuts it
    // at its first NUL byte.
    void SplitLines();
    // Where line `index` (< count_) begins.
    std::size_t LineStart(std::size_t index) const;
    // The text: the mapped copy of a job file, or buffer_.
    std::string_view Text() const;
    // Counts bytes read from a mapped copy and lets go of its pages every few MiB.
    void Read(std::size_t bytes) const;
    // Where the line beginning at `start` ends (its break, or the end of the text).
    std::size_t LineEnd(std::size_t start) const;
    // Where the line after the one beginning at `start` begins.
    std::size_t NextLine(std::size_t start) const;

    std::string buffer_;                 // the text when it is not mapped
    std::unique_ptr<SpoolFile> spool_;   // the mapped copy of a job file, if any
    std::size_t mappedSize_ = 0;         // how much of it is text (up to a NUL)
    mutable std::size_t unreleased_ = 0; // bytes of it read since its pages were let go
    std::size_t count_ = 0;
    std::vector<std::size_t> marks_; // marks_[k]: start of line k * kMarkStride
    // The line read last and its start, so reading in order walks one line at a time.
    mutable std::size_t lastLine_ = 0;
    mutable std::size_t lastStart_ = 0;
    // Where that line ends, once known.
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    mutable std::size_t lastEnd_ = kUnknown;
};

} // namespace orv
