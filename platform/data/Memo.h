// The line store: a text box without word wrap, reduced to what the job run and
// the report use (replace the text, clear, append a line, count, read a line).
//
// Text is raw bytes. CR LF, a lone LF and a lone CR each end a line; a NUL byte
// ends the text; the empty text after a final line break is not a line. A line
// reads back with at most its first 4096 bytes, and a line number outside the
// store reads as an empty line.
//
// All lines live in one byte buffer with a begin/end pair per line, so a job
// file of many thousands of records costs two allocations, not one per line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TMemo {
public:
    // The longest prefix of a line that reading it gives back.
    static constexpr std::size_t kMaxLineBytes = 4096;

    explicit TMemo(std::string name = {});

    const std::string& Name() const;

    // Replaces the text with the file's raw bytes (no byte-order mark or code
    // page handling). Throws std::runtime_error("Cannot open file " + path)
    // when the file cannot be opened or read; a directory cannot be read, and
    // only a regular file of at most 256 MiB is (see TJobFile). On
    // failure the store keeps its previous text.
    void LoadFromFile(const std::string& path);

    // Replaces the text with these bytes, broken into lines as described above.
    void SetText(std::string_view bytes);

    void Clear();

    // Appends one line, taken as it is (a line break inside it is not looked at).
    void Add(std::string_view line);

    int Count() const;

    // Line `index` with at most its first 4096 bytes; "" when index < 0 or
    // index >= Count().
    std::string Line(int index) const;

    // The same bytes as Line(), without copying; valid until the store changes.
    std::string_view LineView(int index) const;

private:
    struct Span {
        std::size_t begin;
        std::size_t end;
    };

    // Breaks buffer_ into lines; buffer_ already holds the new text.
    void SplitLines();

    std::string name_;
    std::string buffer_;
    std::vector<Span> lines_;
};

} // namespace orv
