#include "platform/engine/Fonts.h"

#include "platform/data/MemoryProbe.h"
#include "platform/data/Errors.h"
#include "platform/engine/FaceFiles.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

// Standard error on /dev/null while it lives (only while one thread runs:
// the descriptor is the process's). Without a descriptor to spare it
// leaves stderr as it is.
class QuietStderr {
public:
    QuietStderr()
    {
        // A closed stderr stays closed: /dev/null opened on its number
        // would then be closed again under fontconfig, whose next file
        // would take that number and get its lines.
        if (::fcntl(2, F_GETFD) < 0)
            return;
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0 && ::dup2(null, 2) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
        ::close(null);
    }
    ~QuietStderr()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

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
    // takes a reference of its own. A folder whose cache is missing or stale
    // is read afresh and fine to use, but with no cache folder it may write
    // to (a read-only /var/cache, no home) fontconfig says so on stderr, a
    // line a folder, even on a run that prints: stderr carries the run's
    // failure only, so fontconfig's own lines go nowhere meanwhile.
    const bool used = [&] {
        const QuietStderr quiet;
        return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue) &&
               FcConfigSetCurrent(config);
    }();
    FcConfigDestroy(config);
    // Fontconfig does not say why it failed: with little room left, it ran
    // out, and the system's configuration would need more still.
    if (!used)
        ThrowIfRoomIsShort(Room::FontConfiguration);
}

void InstallFonts()
{
    QFont::insertSubstitution(kReportFontName, kSongFamily);
    QFont::insertSubstitution(QStringLiteral("SimSun"), kSongFamily);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), kSansFamily);
}

namespace {

[[noreturn]] void NoFont(const std::string& why)
{
    // Neither fontconfig nor the font library says when memory ran out: a
    // face that cannot be found or mapped with no room left for its file
    // says nothing about the face.
    ThrowIfRoomIsShort(Room::FaceFile);
    throw FontError("no font for " + kSongFamily.toStdString() + why);
}

} // namespace

void FaceUnusable(const QString& family, const std::string& why)
{
    ThrowIfRoomIsShort(Room::FaceFile);
    throw FontError("no font for " + family.toStdString() + ": " + why);
}

std::optional<std::string> KnownFaceFault(const QString& family, const QRawFont& raw)
{
    // Faces are made per size and weight, on more than one thread; their
    // files do not change while a run works.
    static std::mutex lock;
    static std::map<QString, std::optional<std::string>> known;
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto it = known.find(family); it != known.end())
        return it->second;
    std::optional<std::string> fault = FaceFault(family, raw);
    // A face that did not load: the font library says not why. Without room
    // to map its file and work on it, memory is the reason; a character of
    // the face must then never fall to the next face or the replacement
    // character.
    if (fault && (!raw.isValid() || raw.familyName() != family)) {
        struct stat st {};
        const std::string file = FaceFileOf(family);
        const std::size_t size = ::stat(file.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
        ThrowIfRoomIsShort(Room::FaceFile, size);
    }
    known.emplace(family, fault);
    return fault;
}

void RequireLookupRoom() { ThrowIfRoomIsShort(Room::FontLookup); }

void RequireLoaded(const QRawFont& raw)
{
    if (!raw.isValid())
        ThrowIfRoomIsShort(Room::FaceFile);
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
    // A file cut short, or another face under its file name (fontconfig's
    // cache then stale): the statement would print blank or in that face.
    if (const auto fault = KnownFaceFault(kSongFamily, raw))
        NoFont(": " + *fault);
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
