#include "platform/engine/Fonts.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QStringList>
#include <cstdlib>
#include <stdexcept>

namespace orv {

void InstallFonts()
{
    QFont::insertSubstitution(kReportFontName, kSongFamily);
    QFont::insertSubstitution(QStringLiteral("SimSun"), kSongFamily);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), kSansFamily);
}

void RequireFonts()
{
    // Asked for by its own name: a substitute fontconfig offers in its place
    // is no use, since its glyphs are not the ones the layout was made for.
    QFont song(kSongFamily);
    song.setPixelSize(12);
    const QRawFont raw = QRawFont::fromFont(song);
    const std::string family = kSongFamily.toStdString();
    if (!QFontDatabase::families().contains(kSongFamily))
        throw std::runtime_error("no font for " + family);
    // Installed, but its file could not be mapped (no memory left) or is broken.
    if (!raw.isValid() || raw.familyName() != kSongFamily)
        throw std::runtime_error("no font for " + family + ": it is installed but cannot be loaded");
    if (!raw.supportsCharacter(QChar(0x4e2d)) || !raw.supportsCharacter(QLatin1Char('0')))
        throw std::runtime_error("no font for " + family + ": it has no Chinese characters");
}

QFont MakeFont(const QString& name, int height, bool bold)
{
    QFont f;
    // The name first, then the faces it stands for, so the result does not
    // depend on whatever else fontconfig would pick.
    f.setFamilies(QStringList() << name << kSongFamily);
    f.setPixelSize(std::abs(height));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferDefault);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

QFont MeasureFont()
{
    QFont f;
    f.setFamilies(QStringList() << kSansFamily << kSongFamily);
    f.setPixelSize(11);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

QFont MeasureChineseFont()
{
    QFont f;
    f.setFamilies(QStringList() << kSongFamily);
    f.setPixelSize(12);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

} // namespace orv
