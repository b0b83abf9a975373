// How a text control cuts its text into printed lines, and how wide a line is.
//
// There are two line breakers in the program, on purpose. This one is the
// printed cut of a control: it breaks only after a space, a hyphen or a line
// break and drops the rest of a word that is wider than the whole box, as the
// report's text controls always have. The measuring box (MeasureBox) follows
// an edit box's rules instead: it breaks around every Chinese character and
// never drops a byte, because the line fitting reads its display lines back to
// decide what each one-line control shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class FontTable;

// Breaks text into lines within width (layout pixels) in font `font`: a word
// ends after a space, a hyphen or a line break; a word that does not fit on
// an empty line is cut after the last whole character that still fits and the
// rest of that word is dropped. Width 0 or less gives no line.
std::vector<std::string> BreakLines(std::string_view text, int width, std::uint8_t font, FontTable& fonts);

// Width of a one-line text in layout pixels.
double TextWidth(std::string_view text, std::uint8_t font, FontTable& fonts);

} // namespace orv
