// Byte-text helpers. Every text the program reads, measures and prints is GBK
// bytes held in std::string; it becomes Unicode only where Qt draws or measures.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orv {

// Removes bytes of code 0x20 or less at both ends.
std::string_view TrimView(std::string_view s);
inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
inline unsigned char AsciiLower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
// Unicode to GBK bytes (characters GBK lacks become '?').
std::string ToGbk(const QString& text);

// Message bytes for display: UTF-8 when they are valid UTF-8 (paths on Linux),
// GBK otherwise.
QString MessageText(std::string_view bytes);

// Replaces each "%s" of fmt, in order, with the next argument unchanged (an
// inserted text is not scanned again); "%%" gives "%"; missing arguments give
// empty text and left-over arguments are ignored. Any other "%" is kept as is.
std::string Format(std::string_view fmt, std::initializer_list<std::string_view> args);

} // namespace orv
