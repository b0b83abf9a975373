// The sRGB colour profile a PDF/A document's output intent embeds: the
// statement's colours are sRGB, and PDF/A wants them tied to a profile.
// Made here (an ICC version 2 display profile: the sRGB primaries adapted to
// D50, and the sRGB tone curve), so the program needs no profile file.
#pragma once

#include <QByteArray>

namespace orv {

QByteArray SrgbProfile();

// What the output intent calls it.
inline constexpr const char* kSrgbName = "sRGB IEC61966-2.1";

} // namespace orv
