// The program reads a fontconfig configuration of its own (the test entry
// sets it up as the program does): the packaged faces' folders and nothing
// else installed, and generic families that name those faces, so that
// neither a statement nor a window's text depends on what else a machine has.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextLayout>
#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "platform/engine/Fonts.h"

namespace {

bool OwnConfigurationInUse()
{
    // An operator's FONTCONFIG_FILE is fontconfig's to read, by design.
    return qEnvironmentVariableIsEmpty("FONTCONFIG_FILE");
}

TEST(FontConfiguration, SeesOnlyThePackagedFacesFolders)
{
    if (!OwnConfigurationInUse())
        GTEST_SKIP() << "FONTCONFIG_FILE names a configuration of its own";
    // What Qt lists is what fontconfig lists (Qt's font database is filled
    // from it), less the application fonts, which are in a set of their own.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    ASSERT_NE(fonts, nullptr);
    EXPECT_GT(fonts->nfont, 0);
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        ASSERT_EQ(FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file), FcResultMatch);
        const QString path = QString::fromUtf8(reinterpret_cast<const char*>(file));
        bool ours = false;
        for (const QString& folder : orv::kFaceFolders)
            ours = ours || path.startsWith(folder + QLatin1Char('/'));
        EXPECT_TRUE(ours) << path.toStdString() << " is in none of the packaged faces' folders";
    }
    FcFontSetDestroy(fonts);

    // Every face the statement names is among them.
    const QStringList families = QFontDatabase::families();
    for (const QString& family : QStringList{orv::kSongFamily, orv::kSansFamily} + orv::kFallbackFamilies)
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
}

TEST(FontConfiguration, GenericFamiliesNameThePackagedFaces)
{
    if (!OwnConfigurationInUse())
        GTEST_SKIP() << "FONTCONFIG_FILE names a configuration of its own";
    struct Case {
        const char* asked;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"Sans Serif", "Liberation Sans"}, // the windows' text, unless a desktop theme says otherwise
        {"sans-serif", "Liberation Sans"},
        {"serif", "Liberation Serif"},
        {"monospace", "Liberation Mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(c.asked))).family().toStdString(), c.shown);
    }

    // A window's Chinese text ("OK" in the Chinese desk) falls back to the
    // Song face, never to another face that has Chinese characters.
    QTextLayout layout(QString::fromUtf8("确定 OK"), QFont(QStringLiteral("Sans Serif")));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList drawnBy;
    for (const QGlyphRun& run : layout.glyphRuns())
        drawnBy << run.rawFont().familyName();
    drawnBy.removeDuplicates();
    drawnBy.sort();
    EXPECT_EQ(drawnBy, (QStringList{orv::kSongFamily, QStringLiteral("Liberation Sans")}));
}

} // namespace
