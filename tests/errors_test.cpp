// The program's failures are one family, and each piece fails with its own
// kind: a caller can tell a job it cannot use from a printer that failed.
#include <QByteArray>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "platform/data/Errors.h"
#include "platform/data/JobPath.h"
#include "platform/data/LineStore.h"
#include "platform/engine/PdfPictures.h"
#include "platform/engine/Pictures.h"
#include "platform/pdf/PdfFilter.h"
#include "platform/print/ServerLink.h"
#include "statement/StatementRecords.h"

namespace {

enum class Kind { Job, Picture, Document, Print };

bool IsOfKind(const orv::Error& e, Kind kind)
{
    switch (kind) {
    case Kind::Job:
        return dynamic_cast<const orv::JobError*>(&e) != nullptr;
    case Kind::Picture:
        return dynamic_cast<const orv::PictureError*>(&e) != nullptr;
    case Kind::Document:
        return dynamic_cast<const orv::DocumentError*>(&e) != nullptr;
    case Kind::Print:
        return dynamic_cast<const orv::PrintError*>(&e) != nullptr;
    }
    return false;
}

// A 2 x 2 8-bit RGB picture, as stored.
QByteArray SmallPng()
{
    static const char kPng[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02"
                               "\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10IDAT\x78\xda\x63\x68\x68\x60\x00"
                               "\x22\x06\x08\x05\x00\x1e\x0e\x04\x01\x7b\xea\xc4\xe6\x00\x00\x00\x00IEND"
                               "\xae\x42\x60\x82";
    return QByteArray(kPng, sizeof kPng - 1);
}

TEST(Errors, EachFailureIsOfItsKindAndSaysWhatTheUserReads)
{
    struct Case {
        const char* what;
        std::function<void()> fail;
        Kind kind;
        std::string message; // the start of what()
    };
    const Case cases[] = {
        {"a missing job file", [] { orv::JobFile("/nonexistent/orvane.job"); }, Kind::Job,
         "Cannot open file /nonexistent/orvane.job"},
        {"a transaction of 41 fields",
         [] {
             orv::LineStore lines;
             lines.Add("1");
             lines.Add("0");
             lines.Add("x");
             lines.Add("x");
             std::string record = "\"3\"";
             for (int i = 2; i <= 41; ++i)
                 record += ",\"" + std::to_string(i) + "\"";
             lines.Add(record);
             orv::ReadStatementRecords(lines, 4, 4, ',', '"');
         },
         Kind::Job, "mdtTemp3: Field 'c_col41' not found"},
        {"a picture that is no PNG", [] { orv::Picture::FromPng("not a picture", QStringLiteral("banner.png")); },
         Kind::Picture, "Cannot use picture banner.png: not a PNG file"},
        {"stand-ins drawn into a file that is not Qt's PDF",
         [] {
             orv::PdfPictures pictures(true);
             pictures.ToDraw(orv::Picture::FromPng(SmallPng(), QStringLiteral("small"), true));
             ASSERT_TRUE(pictures.Drawn());
             orv::FilterPdf("%PDF-1.4\nnot as Qt writes it\n", pictures);
         },
         Kind::Document, "The PDF writer's output is not laid out as expected"},
        {"a print server that is not there",
         [] {
             setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
             orv::ServerLink link(2000, 5);
         },
         Kind::Print, "Cannot reach the print server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
            ADD_FAILURE() << "no failure";
        } catch (const orv::Error& e) {
            EXPECT_TRUE(IsOfKind(e, c.kind)) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

} // namespace
