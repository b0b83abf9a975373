#include "fuzz/PdfReadBack.h"

#include <exception>
// Nothing here uses qpdf's old PointerHolder; say so, or its header warns.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace statement_fuzz {

std::string PdfReadBackFailure(const char* data, std::size_t size, int pages)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("statement.pdf", data, size);
        const int read = int(pdf.getAllPages().size());
        // Objects are read when asked for: ask for every one, and unpack
        // every stream (page contents, pictures, faces, metadata), so that a
        // length or offset out of place shows as a warning or a failure.
        // Unpacked into nothing: qpdf's buffer copies itself as it grows,
        // which would be most of the target's time. Pictures are read but not
        // unpacked: they are the report's own, the same in every document,
        // and inflating their rows would take most of each input's time.
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
            const bool picture = subtype.isName() && subtype.getName() == "/Image";
            Pl_Discard discard;
            if (!object.pipeStreamData(&discard, nullptr, 0, picture ? qpdf_dl_none : qpdf_dl_generalized))
                return "object " + std::to_string(object.getObjectID()) + " does not unpack";
        }
        if (pdf.anyWarnings())
            return "the document reads back only with warnings (repaired)";
        if (read != pages)
            return "the document has " + std::to_string(read) + " pages, " + std::to_string(pages) + " were laid out";
    } catch (const std::exception& e) {
        return std::string("the document does not read back: ") + e.what();
    }
    return {};
}

} // namespace statement_fuzz
