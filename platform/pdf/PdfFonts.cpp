#include "platform/pdf/PdfFonts.h"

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
#include <zlib.h>

#include <QGlyphRun>
#include <QPainter>
#include <QScopeGuard>
#include <QtEndian>
#include <memory>
#include <new>
#include <optional>

#include "platform/data/Errors.h"
#include "platform/data/MemoryProbe.h"
#include "platform/engine/DocumentPainter.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/StandInFace.h"
#include "platform/pdf/PdfFilter.h"
#include "platform/pdf/PdfToUnicode.h"

namespace orv {

namespace {

template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
    void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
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
        throw DocumentError(std::string("Cannot open the font file ") + path + ": " + std::strerror(errno));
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

// The face drawn as `drawn`, from a file fontconfig lists under its
// PostScript name; nothing when none holds it. Another file may hold a face
// of the same name (another version of it, in a user's own fonts): the one
// whose 'head' table (dates, checksum) is the drawn face's is the one Qt drew.
Face FaceOf(const DrawnGlyphs::Face& drawn)
{
    const QByteArray& name = drawn.postscriptName;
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
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
            continue;
        Blob blob = FontFile(reinterpret_cast<const char*>(file), unsigned(index));
        if (!blob)
            continue;
        Face face(hb_face_create(blob.get(), unsigned(index)));
        char found[256];
        unsigned length = sizeof found;
        hb_ot_name_get_utf8(face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, found);
        const Blob head(hb_face_reference_table(face.get(), HB_TAG('h', 'e', 'a', 'd')));
        unsigned headLength = 0;
        const char* headData = hb_blob_get_data(head.get(), &headLength);
        if (QByteArrayView(found, length) == name && !drawn.head.isEmpty() &&
            QByteArrayView(headData, qsizetype(headLength)) == drawn.head)
            return face;
    }
    return nullptr;
}

// The font program deflated for speed: the default level takes three times
// the work for a tenth less.
QByteArray Deflated(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                 reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), Z_BEST_SPEED);
    if (result == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (result != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}

// HarfBuzz says only that a subset failed: where memory has run out, that is why.
bool SubsetFailed(const DrawnGlyphs::Face& drawn, QString& why)
{
    if (MemoryIsShort(std::size_t(16) << 20))
        throw std::bad_alloc();
    why = QStringLiteral("the subset of %1 failed").arg(QString::fromLatin1(drawn.postscriptName));
    return false;
}

// The real face's glyphs of `drawn`: the subset font program, and for each
// of Qt's glyph numbers (0 and the drawn glyphs in order) the subset's glyph.
bool Subset(const DrawnGlyphs::Face& drawn, QByteArray& program, QByteArray& cidToGid, QString& why)
{
    const Face face = FaceOf(drawn);
    if (!face) {
        if (MemoryIsShort(std::size_t(16) << 20))
            throw std::bad_alloc();
        why = QStringLiteral("no font file for %1").arg(QString::fromLatin1(drawn.postscriptName));
        return false;
    }
    const Input input(hb_subset_input_create_or_fail());
    if (!input)
        throw std::bad_alloc();
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
    hb_set_add(glyphs, 0);
    for (quint32 g : drawn.glyphs)
        hb_set_add(glyphs, g);
    // A PDF's TrueType font program needs outlines and metrics: no hinting
    // (Qt's own embedding never had it), no layout or bitmap tables.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : kDroppedTables)
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    const Plan plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
    if (!plan)
        return SubsetFailed(drawn, why);
    const hb_map_t* oldToNew = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    cidToGid.clear();
    cidToGid.reserve(qsizetype(drawn.glyphs.size() + 1) * 2);
    const auto put = [&](quint32 glyph) -> bool {
        const hb_codepoint_t g = hb_map_get(oldToNew, glyph);
        if (g == HB_MAP_VALUE_INVALID || g > 0xFFFF)
            return false;
        cidToGid.append(char(g >> 8)).append(char(g & 0xFF));
        return true;
    };
    bool mapped = put(0);
    for (quint32 g : drawn.glyphs)
        mapped = mapped && put(g);
    if (!mapped) {
        why =
            QStringLiteral("a glyph drawn from %1 is not in its subset").arg(QString::fromLatin1(drawn.postscriptName));
        return false;
    }
    const Face subset(hb_subset_plan_execute_or_fail(plan.get()));
    if (!subset)
        return SubsetFailed(drawn, why);
    const Blob blob(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    if (!data || length == 0)
        return SubsetFailed(drawn, why);
    program = QByteArray(data, qsizetype(length));
    return true;
}

// The ToUnicode map of every glyph drawn, Qt's glyph numbers first drawn order.
QByteArray ToUnicodeMap(const DrawnGlyphs::Face& face)
{
    QByteArray map = "/CIDInit /ProcSet findresource begin\n"
                     "12 dict begin\n"
                     "begincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n"
                     "/CMapType 2 def\n"
                     "1 begincodespacerange\n"
                     "<0000> <FFFF>\n"
                     "endcodespacerange\n";
    QByteArray block;
    int inBlock = 0;
    const auto close = [&] {
        if (inBlock > 0)
            map += QByteArray::number(inBlock) + " beginbfchar\n" + block + "endbfchar\n";
        block.clear();
        inBlock = 0;
    };
    for (std::size_t i = 0; i < face.chars.size(); ++i) {
        if (face.chars[i] == 0)
            continue;
        block += '<' + Hex16(unsigned(i + 1)) + "> <" + Utf16Hex(face.chars[i]) + ">\n";
        if (++inBlock == 100)
            close();
    }
    close();
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// `body` with the stand-in's name, as Qt writes it after "/" or a subset tag's
// "+", turned back into the real face's.
QByteArray Renamed(QByteArrayView body, const QByteArray& standIn, const QByteArray& real)
{
    QByteArray out = body.toByteArray();
    out.replace("/" + standIn + "\n", "/" + real + "\n");
    out.replace("+" + standIn + "\n", "+" + real + "\n");
    return out;
}

bool SwapFace(PdfFile& file, const DrawnGlyphs::Face& face, QString& why)
{
    QByteArray standIn = StandInName(face.postscriptName);
    QByteArray real = face.postscriptName;
    standIn.replace(' ', '_');
    real.replace(' ', '_');
    const QString name = QString::fromLatin1(real);
    int found = 0;
    for (int n = 1; n < file.Size(); ++n) {
        const QByteArrayView font = file.Body(n);
        if (!font.startsWith("<< /Type /Font\n/Subtype /Type0\n") || !font.contains("/BaseFont /" + standIn + "\n"))
            continue;
        if (++found > 1) {
            why = QStringLiteral("the stand-in of %1 is embedded twice").arg(name);
            return false;
        }
        const std::optional<int> cidFont = file.Reference(font, "/DescendantFonts");
        const std::optional<int> toUnicode = file.Reference(font, "/ToUnicode");
        if (!cidFont || !toUnicode || !file.Body(*cidFont).contains("/CIDToGIDMap /Identity\n")) {
            why = QStringLiteral("the stand-in of %1 is not laid out as expected").arg(name);
            return false;
        }
        const std::optional<int> descriptor = file.Reference(file.Body(*cidFont), "/FontDescriptor");
        const QByteArrayView descriptorBody = descriptor ? file.Body(*descriptor) : QByteArrayView();
        const std::optional<int> program = descriptor ? file.Reference(descriptorBody, "/FontFile2") : std::nullopt;
        const std::optional<int> cidSet = descriptor ? file.Reference(descriptorBody, "/CIDSet") : std::nullopt;
        QByteArrayView dictionary, bits;
        if (!program || !cidSet || !file.InlineStream(*cidSet, dictionary, bits) || dictionary.contains("/Filter")) {
            why = QStringLiteral("the stand-in of %1 is not laid out as expected").arg(name);
            return false;
        }
        // Qt's glyph numbers must be the glyphs drawn, after glyph 0.
        if (BitsSet(bits) != int(face.glyphs.size()) + 1) {
            why = QStringLiteral("the stand-in of %1 has %2 glyphs, %3 were drawn")
                      .arg(name)
                      .arg(BitsSet(bits) - 1)
                      .arg(face.glyphs.size());
            return false;
        }
        const QByteArrayView programBody = file.Body(*program);
        // "/Length1 N" (the program's own size) comes first: the stream's length is the next key.
        const qsizetype lengthKey = programBody.indexOf("\n/Length ");
        const std::optional<int> lengthObject =
            lengthKey < 0 ? std::nullopt : file.Reference(programBody.sliced(lengthKey + 1), "/Length");
        if (!programBody.startsWith("<<\n/Length1 ") || !lengthObject || !file.Integer(*lengthObject)) {
            why = QStringLiteral("the stand-in of %1 is not laid out as expected").arg(name);
            return false;
        }
        QByteArray subset, cidToGid;
        if (!Subset(face, subset, cidToGid, why))
            return false;
        const QByteArray deflated = Deflated(subset);
        if (deflated.isEmpty()) {
            why = QStringLiteral("the font of %1 could not be compressed").arg(name);
            return false;
        }
        file.Replace(*program,
                     PdfFile::StreamBody("<<\n/Length1 " + QByteArray::number(subset.size()) + " \n/Length " +
                                             QByteArray::number(*lengthObject) + " 0 R\n/Filter /FlateDecode\n>>\n",
                                         deflated));
        file.Replace(*lengthObject, QByteArray::number(deflated.size()) + '\n');
        const int map =
            file.Add(PdfFile::StreamBody("<<\n/Length " + QByteArray::number(cidToGid.size()) + "\n>>\n", cidToGid));
        QByteArray cid = Renamed(file.Body(*cidFont), standIn, real);
        cid.replace("/CIDToGIDMap /Identity\n", "/CIDToGIDMap " + QByteArray::number(map) + " 0 R\n");
        file.Replace(*cidFont, cid);
        file.Replace(*descriptor, Renamed(descriptorBody, standIn, real));
        const QByteArray unicode = ToUnicodeMap(face);
        file.Replace(*toUnicode,
                     PdfFile::StreamBody("<< /Length " + QByteArray::number(unicode.size()) + " >>\n", unicode));
        file.Replace(n, Renamed(file.Body(n), standIn, real));
    }
    if (found == 0 && !face.glyphs.empty()) {
        why = QStringLiteral("the stand-in of %1 is not in the file").arg(name);
        return false;
    }
    return true;
}

} // namespace

bool SwapFonts(PdfFile& file, const DrawnGlyphs& drawn, QString& why)
{
    for (const DrawnGlyphs::Face& face : drawn.Faces()) {
        if (face.standIn && !SwapFace(file, face, why))
            return false;
    }
    return true;
}

bool FontSwapWorks()
{
    try {
        const QFont font = MakeFont(kReportFontName, -12, false);
        RequireLookupRoom();
        const QRawFont raw = QRawFont::fromFont(font);
        const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("1"));
        if (!raw.isValid() || glyphs.size() != 1 || !StandInFace(raw, font))
            return false;
        DrawnGlyphs drawn;
        drawn.UseStandIns(true);
        const QByteArray pdf = ProbePdf([&](QPainter& painter) {
            QGlyphRun run;
            run.setRawFont(*StandInFace(raw, font));
            run.setGlyphIndexes(glyphs);
            run.setPositions({QPointF(100, 100)});
            painter.drawGlyphRun(QPointF(0, 0), run);
            const char32_t shown = U'1';
            drawn.Drawn(raw, glyphs.constData(), &shown, 1, true);
        });
        if (pdf.isEmpty())
            return false;
        QString why;
        std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
        return file && SwapFonts(*file, drawn, why) && PdfFile::Parse(file->Write(), why).has_value();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
