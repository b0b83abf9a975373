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

QFont MakeFallbackFont(const QString& family, const QFont& like)
{
    QFont f;
    f.setFamilies(QStringList() << family);
    f.setPixelSize(like.pixelSize());
    f.setBold(like.bold());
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
