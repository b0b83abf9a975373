#include "platform/engine/FaceFiles.h"

#include <QtEndian>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv {

namespace {

// An open file, closed when it goes.
struct OpenFile {
    int fd;
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool Read(std::uint64_t offset, void* into, std::size_t size) const
    {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            offset += std::uint64_t(got);
            size -= std::size_t(got);
        }
        return true;
    }
};

constexpr std::uint32_t kCollection = 0x74746366; // "ttcf"
constexpr std::uint32_t kMaxFaces = 256;          // a collection of more is no font file of ours
constexpr std::uint16_t kMaxTables = 512;

// Why the table directory at `at` is not whole in a file of `size` bytes.
std::optional<std::string> DirectoryFault(const OpenFile& file, std::uint64_t at, std::uint64_t size)
{
    unsigned char head[12];
    if (!file.Read(at, head, sizeof head))
        return "it ends inside its table directory";
    const std::uint16_t tables = qFromBigEndian<quint16>(head + 4);
    if (tables == 0 || tables > kMaxTables)
        return "it is no font";
    std::vector<unsigned char> records(std::size_t(tables) * 16);
    if (!file.Read(at + 12, records.data(), records.size()))
        return "it ends inside its table directory";
    for (std::uint16_t i = 0; i < tables; ++i) {
        const unsigned char* r = records.data() + std::size_t(i) * 16;
        const std::uint64_t offset = qFromBigEndian<quint32>(r + 8);
        const std::uint64_t length = qFromBigEndian<quint32>(r + 12);
        if (offset + length > size) {
            return "its " + std::string(reinterpret_cast<const char*>(r), 4) + " table ends at byte " +
                   std::to_string(offset + length) + " of " + std::to_string(size) + " (the file is cut short)";
        }
    }
    return std::nullopt;
}

// The family names (nameID 1 and 16) of a `name` table, as Windows (UTF-16)
// and Macintosh (Roman) records give them.
std::vector<QString> FamilyNames(const QByteArray& table)
{
    std::vector<QString> names;
    const auto* t = reinterpret_cast<const unsigned char*>(table.constData());
    const qsizetype size = table.size();
    if (size < 6)
        return names;
    const int count = qFromBigEndian<quint16>(t + 2);
    const qsizetype strings = qFromBigEndian<quint16>(t + 4);
    for (int i = 0; i < count && 6 + (i + 1) * 12 <= size; ++i) {
        const unsigned char* r = t + 6 + i * 12;
        const int platform = qFromBigEndian<quint16>(r);
        const int name = qFromBigEndian<quint16>(r + 6);
        const qsizetype length = qFromBigEndian<quint16>(r + 8);
        const qsizetype offset = strings + qFromBigEndian<quint16>(r + 10);
        if ((name != 1 && name != 16) || offset + length > size)
            continue;
        const auto* text = t + offset;
        if (platform == 3 || platform == 0) {
            QString s;
            for (qsizetype k = 0; k + 1 < length; k += 2)
                s.append(QChar(char16_t(qFromBigEndian<quint16>(text + k))));
            names.push_back(s);
        } else if (platform == 1) {
            names.push_back(QString::fromLatin1(reinterpret_cast<const char*>(text), length));
        }
    }
    return names;
}

} // namespace

std::string FaceFileOf(const QString& family)
{
    const QByteArray name = family.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    std::string file;
    if (pattern && objects &&
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()))) {
        if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
            for (int i = 0; i < set->nfont && file.empty(); ++i) {
                FcChar8* path = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch && path)
                    file = reinterpret_cast<const char*>(path);
            }
            FcFontSetDestroy(set);
        }
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return file;
}

std::optional<std::string> FaceFileFault(const std::string& path)
{
    const OpenFile file(path);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
        return std::string("it cannot be read: ") + std::strerror(errno);
    const auto size = std::uint64_t(st.st_size);
    unsigned char head[12];
    if (!file.Read(0, head, sizeof head))
        return "it is no font";
    if (qFromBigEndian<quint32>(head) != kCollection)
        return DirectoryFault(file, 0, size);
    const std::uint32_t faces = qFromBigEndian<quint32>(head + 8);
    if (faces == 0 || faces > kMaxFaces)
        return "it is no font";
    std::vector<unsigned char> offsets(std::size_t(faces) * 4);
    if (!file.Read(12, offsets.data(), offsets.size()))
        return "it ends inside its table directory";
    for (std::uint32_t i = 0; i < faces; ++i) {
        if (auto fault = DirectoryFault(file, qFromBigEndian<quint32>(offsets.data() + 4 * i), size))
            return fault;
    }
    return std::nullopt;
}

bool NamesFamily(const QRawFont& raw, const QString& family)
{
    for (const QString& name : FamilyNames(raw.fontTable("name"))) {
        if (name.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<std::string> FaceFault(const QString& family, const QRawFont& raw)
{
    const std::string file = FaceFileOf(family);
    if (file.empty())
        return std::nullopt;
    if (auto fault = FaceFileFault(file))
        return file + " is damaged: " + *fault;
    // Qt gives another face for one it cannot load.
    if (!raw.isValid() || raw.familyName() != family)
        return file + " cannot be loaded";
    if (!NamesFamily(raw, family)) {
        const std::vector<QString> names = FamilyNames(raw.fontTable("name"));
        return file + " holds another face" +
               (names.empty() ? std::string() : " (" + names.front().toStdString() + ")");
    }
    return std::nullopt;
}

} // namespace orv
