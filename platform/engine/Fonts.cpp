#include "platform/engine/Fonts.h"

#include "platform/data/MemoryProbe.h"
#include "platform/data/Errors.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QStringList>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <new>
#include <string>
#include <stdexcept>

namespace orv {

namespace {

// The configuration, less its folders. Generic families name our faces, so
// the windows' text never depends on what else is installed, and the Song
// face comes after whatever family is asked for: it is the one that draws a
// window's Chinese text (the other faces with Chinese characters, the
// statement's fallbacks, would otherwise rank alike and win); the rendering
// defaults are Debian's (anti-aliased, slight hinting) for the windows'
// text, since the statement's faces ask for no hinting themselves.
constexpr const char* kConfigurationRules = R"(
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <config><rescan><int>0</int></rescan></config>
  <alias binding="same"><family>Sans Serif</family>
    <prefer><family>Liberation Sans</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family>
    <prefer><family>Liberation Sans</family></prefer></alias>
  <alias binding="same"><family>serif</family>
    <prefer><family>Liberation Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family>
    <prefer><family>Liberation Mono</family></prefer></alias>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="strong"><string>AR PL UMing CN</string></edit>
  </match>
  <match target="pattern">
    <edit name="antialias" mode="append"><bool>true</bool></edit>
    <edit name="hintstyle" mode="append"><const>hintslight</const></edit>
  </match>
)";

} // namespace

void UseOwnFontConfiguration()
{
    if (!qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        return;
    QByteArray xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const QString& folder : kFaceFolders)
        xml += "  <dir>" + folder.toUtf8() + "</dir>\n";
    xml += kConfigurationRules;
    xml += "</fontconfig>\n";
    FcConfig* config = FcConfigCreate();
    if (!config)
        throw std::bad_alloc(); // all it does is allocate
    // Setting it current builds its font list from the folders' caches and
    // takes a reference of its own.
    const bool used =
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue) &&
        FcConfigSetCurrent(config);
    FcConfigDestroy(config);
    // Fontconfig does not say why it failed: with little room left, it ran
    // out, and the system's configuration would need more still.
    if (!used && MemoryIsShort(std::size_t(16) << 20))
        throw std::bad_alloc();
}

void InstallFonts()
{
    QFont::insertSubstitution(kReportFontName, kSongFamily);
    QFont::insertSubstitution(QStringLiteral("SimSun"), kSongFamily);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), kSansFamily);
}

namespace {

// More than any face file of ours (BabelStone Han is about 50 MB), which the
// font library maps whole.
constexpr std::size_t kFaceFileBytes = std::size_t(64) << 20;

[[noreturn]] void NoFont(const std::string& why)
{
    // Neither fontconfig nor the font library says when memory ran out: a
    // face that cannot be found or mapped with no room left for its file
    // says nothing about the face.
    if (MemoryIsShort(kFaceFileBytes))
        throw std::bad_alloc();
    throw FontError("no font for " + kSongFamily.toStdString() + why);
}

} // namespace

void RequireLookupRoom()
{
    // A match allocates a few hundred KiB at most (patterns, the
    // substitution rules' values): 8 MiB free is room to spare.
    if (MemoryIsShort(std::size_t(8) << 20))
        throw std::bad_alloc();
}

void RequireLoaded(const QRawFont& raw)
{
    if (!raw.isValid() && MemoryIsShort(kFaceFileBytes))
        throw std::bad_alloc();
}

void RequireFonts()
{
    // Asked for by its own name: a substitute fontconfig offers in its place
    // is no use, since its glyphs are not the ones the layout was made for.
    QFont song(kSongFamily);
    song.setPixelSize(12);
    RequireLookupRoom();
    const QRawFont raw = QRawFont::fromFont(song);
    if (!QFontDatabase::families().contains(kSongFamily))
        NoFont({});
    // Installed, but its file could not be mapped or is broken.
    if (!raw.isValid() || raw.familyName() != kSongFamily)
        NoFont(": it is installed but cannot be loaded");
    if (!raw.supportsCharacter(QChar(0x4e2d)) || !raw.supportsCharacter(QLatin1Char('0')))
        NoFont(": it has no Chinese characters");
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
