#include "platform/pdf/FaceSubset.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QChar>
#include <QScopeGuard>
#include <QtEndian>
#include <new>

#include "platform/data/Errors.h"
#include "platform/data/MemoryProbe.h"

namespace orv {

namespace {

template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
    void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, HbDeleter<hb_font_t, hb_font_destroy>>;
using Input = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;
using Plan = std::unique_ptr<hb_subset_plan_t, HbDeleter<hb_subset_plan_t, hb_subset_plan_destroy>>;

// Tables the embedded font needs none of: the subset leaves them out.
constexpr const char* kDroppedTables[] = {"cmap", "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "vhea",
                                          "vmtx", "VORG", "EBDT", "EBLC", "EBSC", "kern", "gasp",
                                          "hdmx", "LTSH", "VDMX", "DSIG", "morx", "mort"};

// A font file mapped privately, with the tables of face `index` the subset
// does not need made empty in its table directory (the one page written is
// the process's own copy): HarfBuzz would otherwise read the whole character
// map, some 30,000 characters, to keep the characters of the glyphs kept, and
// close the glyph set over the layout tables. Nothing when it cannot be read
// as a font file.
Blob FontFile(const char* path, unsigned index)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE))
        throw FontError(std::string("Cannot open the font file ") + path + ": " + std::strerror(errno));
    if (fd < 0 && errno == ENOMEM)
        throw std::bad_alloc();
    if (fd < 0)
        return nullptr;
    struct stat status {};
    void* map = MAP_FAILED;
    int error = 0;
    if (::fstat(fd, &status) == 0 && status.st_size >= 12 && status.st_size <= 0x7FFFFFFF) {
        map = ::mmap(nullptr, std::size_t(status.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        error = map == MAP_FAILED ? errno : 0;
    }
    ::close(fd);
    if (map == MAP_FAILED && error == ENOMEM)
        throw std::bad_alloc(); // no address space left for it
    if (map == MAP_FAILED)
        return nullptr;
    const std::size_t size = std::size_t(status.st_size);
    auto* bytes = static_cast<unsigned char*>(map);
    const auto u16 = [&](std::size_t at) { return at + 2 <= size ? qFromBigEndian<quint16>(bytes + at) : 0u; };
    const auto u32 = [&](std::size_t at) { return at + 4 <= size ? qFromBigEndian<quint32>(bytes + at) : 0u; };
    std::size_t directory = 0;
    if (QByteArrayView(reinterpret_cast<const char*>(bytes), 4) == "ttcf")
        directory = index < u32(8) ? u32(12 + 4 * std::size_t(index)) : size;
    const std::size_t tables = u16(directory + 4);
    for (std::size_t i = 0; i < tables && directory + 12 + 16 * (i + 1) <= size; ++i) {
        unsigned char* record = bytes + directory + 12 + 16 * i;
        const QByteArrayView tag(reinterpret_cast<const char*>(record), 4);
        for (const char* dropped : kDroppedTables) {
            if (tag == QByteArrayView(dropped, 4))
                qToBigEndian<quint32>(0, record + 12); // its length
        }
    }
    struct Mapping {
        void* data;
        std::size_t size;
    };
    auto* mapping = new (std::nothrow) Mapping{map, size};
    if (!mapping) {
        ::munmap(map, size);
        throw std::bad_alloc();
    }
    return Blob(
        hb_blob_create(static_cast<const char*>(map), unsigned(size), HB_MEMORY_MODE_READONLY, mapping, [](void* m) {
            auto* mapped = static_cast<Mapping*>(m);
            ::munmap(mapped->data, mapped->size);
            delete mapped;
        }));
}

// The face named `name` whose 'head' table is `head`, from a file fontconfig
// lists under that PostScript name; nothing when none holds it.
Face FindFace(const QByteArray& name, const QByteArray& head, QString& file)
{
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    const auto release = qScopeGuard([&] {
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
    });
    if (!pattern || !objects)
        throw std::bad_alloc();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.constData()));
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const auto releaseFonts = qScopeGuard([&] {
        if (fonts)
            FcFontSetDestroy(fonts);
    });
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* path = nullptr;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch ||
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
            continue;
        Blob blob = FontFile(reinterpret_cast<const char*>(path), unsigned(index));
        if (!blob)
            continue;
        Face face(hb_face_create(blob.get(), unsigned(index)));
        char found[256];
        unsigned length = sizeof found;
        hb_ot_name_get_utf8(face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, found);
        const Blob table(hb_face_reference_table(face.get(), HB_TAG('h', 'e', 'a', 'd')));
        unsigned headLength = 0;
        const char* headData = hb_blob_get_data(table.get(), &headLength);
        if (QByteArrayView(found, length) == name && !head.isEmpty() &&
            QByteArrayView(headData, qsizetype(headLength)) == head) {
            file = QString::fromLocal8Bit(reinterpret_cast<const char*>(path));
            return face;
        }
    }
    return nullptr;
}

// Letters (ideographs), digits, punctuation and symbols (the replacement
// character) have ink; spaces, marks and private characters may rightly be
// blank in a sound face.
bool TakesInk(char32_t c)
{
    const uint u = uint(c);
    return QChar::isLetterOrNumber(u) || QChar::isPunct(u) || QChar::isSymbol(u);
}

// HarfBuzz says only that something failed: where memory has run out, that is why.
[[noreturn]] void Fail(const QString& what)
{
    ThrowIfRoomIsShort(Room::FaceSubset);
    throw FontError(what.toStdString());
}

// A table of `face` read as big-endian fields; reads past its end give 0.
class Table {
public:
    Table(hb_face_t* face, const char* tag) : blob_(hb_face_reference_table(face, hb_tag_from_string(tag, 4)))
    {
        data_ = hb_blob_get_data(blob_.get(), &size_);
    }
    quint16 U16(unsigned at) const { return at + 2 <= size_ ? qFromBigEndian<quint16>(data_ + at) : 0; }
    qint16 S16(unsigned at) const { return qint16(U16(at)); }
    unsigned Size() const { return size_; }

private:
    Blob blob_;
    const char* data_ = nullptr;
    unsigned size_ = 0;
};

} // namespace

FaceSubset SubsetFace(const QByteArray& postscriptName, const QByteArray& head, const std::vector<quint32>& glyphs,
                      const std::vector<char32_t>& shows)
{
    const QString name = QString::fromLatin1(postscriptName);
    FaceSubset out;
    const Face face = FindFace(postscriptName, head, out.file);
    if (!face)
        Fail(QStringLiteral("Cannot embed the font %1: no font file holds it").arg(name));
    const auto fail = [&](const QString& why) {
        Fail(QStringLiteral("Cannot embed the font %1 (%2): %3").arg(name, out.file, why));
    };

    // What the PDF says of the face, in thousandths of its em.
    const Table headTable(face.get(), "head"), hhea(face.get(), "hhea"), hmtx(face.get(), "hmtx"),
        os2(face.get(), "OS/2");
    const double unitsPerEm = headTable.U16(18);
    const unsigned longMetrics = hhea.U16(34);
    if (unitsPerEm <= 0 || longMetrics == 0 || hmtx.Size() < longMetrics * 4)
        fail(QStringLiteral("its metrics cannot be read"));
    const double scale = 1000 / unitsPerEm;
    out.box[0] = headTable.S16(36) * scale;
    out.box[1] = headTable.S16(38) * scale;
    out.box[2] = headTable.S16(40) * scale;
    out.box[3] = headTable.S16(42) * scale;
    out.ascent = hhea.S16(4) * scale;
    out.descent = hhea.S16(6) * scale;
    out.capHeight = os2.U16(0) >= 2 && os2.Size() >= 90 ? os2.S16(88) * scale : out.ascent;
    out.advances.reserve(glyphs.size());
    for (const quint32 g : glyphs)
        out.advances.push_back(hmtx.U16(4 * std::min<unsigned>(g, longMetrics - 1)) * scale);

    // A glyph drawn for a character that takes ink must have an outline: a
    // damaged file would otherwise print a blank where the character is.
    const Font font(hb_font_create(face.get()));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const char32_t c = shows[i];
        if (!TakesInk(c))
            continue;
        hb_glyph_extents_t extents{};
        if (!hb_font_get_glyph_extents(font.get(), glyphs[i], &extents) || extents.width == 0 || extents.height == 0)
            fail(QStringLiteral("it has no outline for U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    }

    const Input input(hb_subset_input_create_or_fail());
    if (!input)
        throw std::bad_alloc();
    hb_set_t* keep = hb_subset_input_glyph_set(input.get());
    hb_set_add(keep, 0);
    for (const quint32 g : glyphs)
        hb_set_add(keep, g);
    // A PDF's TrueType font program needs outlines and metrics: no hinting,
    // no layout or bitmap tables.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : kDroppedTables)
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    const Plan plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
    if (!plan)
        fail(QStringLiteral("the subset failed"));
    const hb_map_t* oldToNew = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    out.newGlyphs.reserve(glyphs.size());
    for (const quint32 g : glyphs) {
        const hb_codepoint_t n = hb_map_get(oldToNew, g);
        if (n == HB_MAP_VALUE_INVALID || n > 0xFFFF)
            fail(QStringLiteral("glyph %1 is not in its subset").arg(g));
        out.newGlyphs.push_back(quint16(n));
    }
    const Face subset(hb_subset_plan_execute_or_fail(plan.get()));
    if (!subset)
        fail(QStringLiteral("the subset failed"));
    const Blob blob(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    if (!data || length == 0)
        fail(QStringLiteral("the subset failed"));
    out.program = QByteArray(data, qsizetype(length));
    return out;
}

} // namespace orv
