#include "platform/engine/Fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <cstdlib>

namespace orv {

void InstallFonts()
{
    QFont::insertSubstitution(kReportFontName, kSongFamily);
    QFont::insertSubstitution(QStringLiteral("SimSun"), kSongFamily);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), kSansFamily);
}

namespace {

// What every font of ours shares: its faces in order, its pixel size, no
// hinting and no kerning.
QFont FontOf(const QStringList& families, int pixelSize)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

} // namespace

QFont MakeFont(const QString& name, int height, bool bold)
{
    // The name first, then the faces it stands for, so the result does not
    // depend on whatever else fontconfig would pick.
    QFont f = FontOf(QStringList() << name << kSongFamily, std::abs(height));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferDefault);
    return f;
}

QFont MakeFallbackFont(const QString& family, const QFont& like)
{
    QFont f = FontOf(QStringList() << family, like.pixelSize());
    f.setBold(like.bold());
    f.setStyleStrategy(QFont::PreferDefault);
    return f;
}

QFont MeasureFont() { return FontOf(QStringList() << kSansFamily << kSongFamily, 11); }

QFont MeasureChineseFont() { return FontOf(QStringList() << kSongFamily, 12); }

} // namespace orv
