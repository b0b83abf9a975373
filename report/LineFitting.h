// Line fitting: a text too long for its place is split into display lines by
// the launcher's word-wrapping measuring box, and the lines are printed in
// one-line controls placed one above the other.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

class MeasureBox;

// The display lines of text in the box at the outer width `width`, taken by
// exactly these operations on the box: clear; set width; add text as one line;
// read the line count; read each line by index (0 first). A text that fits
// gives one line equal to it; an empty text gives one empty line. The box
// keeps the text of the latest measurement.
std::vector<std::string> MeasureLines(MeasureBox& box, std::string_view text, int width);

} // namespace orv
