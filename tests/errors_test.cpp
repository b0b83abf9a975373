// The program's failures are one family, and each piece fails with its own
// kind: a caller can tell a job it cannot use from a printer that failed.
#include <QByteArray>
#include <QFile>
#include <QRawFont>
#include <QtEndian>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "platform/data/Errors.h"
#include "platform/data/JobPath.h"
#include "platform/data/LineStore.h"
#include "platform/data/SpoolFile.h"
#include "platform/pdf/PdfFonts.h"
#include "platform/pdf/PdfOutput.h"
#include "platform/engine/Pictures.h"
#include "platform/print/ServerLink.h"
#include "statement/StatementRecords.h"

namespace {

enum class Kind { Job, Picture, Font, Print };

bool IsOfKind(const orv::Error& e, Kind kind)
{
    switch (kind) {
    case Kind::Job:
        return dynamic_cast<const orv::JobError*>(&e) != nullptr;
    case Kind::Picture:
        return dynamic_cast<const orv::PictureError*>(&e) != nullptr;
    case Kind::Font:
        return dynamic_cast<const orv::FontError*>(&e) != nullptr;
    case Kind::Print:
        return dynamic_cast<const orv::PrintError*>(&e) != nullptr;
    }
    return false;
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
             std::string record = "\"3\"";
             for (int i = 2; i <= 41; ++i)
                 record += ",\"" + std::to_string(i) + "\"";
             orv::LineStore lines;
             lines.SetText("1\n0\nx\nx\n" + record + "\n");
             orv::ReadStatementRecords(lines, 4, 4, ',', '"');
         },
         Kind::Job, "mdtTemp3: Field 'c_col41' not found"},
        {"a picture that is no PNG", [] { orv::Picture::FromPng("not a picture", QStringLiteral("banner.png")); },
         Kind::Picture, "Cannot use picture banner.png: not a PNG file"},
        {"a face no font file holds (its 'head' table is not the file's)",
         [] {
             QFile file(QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"));
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             QByteArray data = file.readAll();
             const qsizetype head = data.indexOf("head");
             ASSERT_GT(head, 0);
             const quint32 at = qFromBigEndian<quint32>(data.constData() + head + 8);
             data[at + 4] = char(data[at + 4] ^ 0x55); // its revision
             const QRawFont face(data, 12);
             ASSERT_TRUE(face.isValid());
             orv::PdfFonts fonts;
             fonts.Cid(fonts.FontOf(face), face.glyphIndexesForString(QStringLiteral("A")).value(0), U'A');
             orv::SpoolFile spool;
             orv::PdfOutput out(spool);
             fonts.Write(out);
         },
         Kind::Font, "Cannot embed the font LiberationSans: no font file holds it"},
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
