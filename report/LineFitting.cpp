#include "report/LineFitting.h"

#include "platform/engine/MeasureBox.h"

namespace orv {

std::vector<std::string> MeasureLines(MeasureBox& box, std::string_view text, int width)
{
    box.Clear();
    box.SetWidth(width);
    box.Add(text);
    const int count = box.Count();
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        lines.push_back(box.Line(i));
    return lines;
}

} // namespace orv
