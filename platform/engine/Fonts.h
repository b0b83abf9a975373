// The fonts the report and the measuring box ask for, and where they come from.
//
// The report asks for "宋体" by name; a substitution resolves it to the
// Song-style face of fonts-arphic-uming. The measuring box stands in for an
// 8-point "MS Sans Serif": Liberation Sans at 11 pixels, with Chinese
// characters measured in the Song face at 12 pixels, the size they print at in
// the statement's 9-point cells (so a display line of Chinese text measured
// for a cell also fits that cell on paper). Every size is in layout pixels
// (1/96 inch), so the device resolution never scales a font twice.
//
// Characters the Song face lacks (CJK extensions, a few symbols, the
// replacement character) are drawn and measured with the fallback faces,
// named here and shipped as package dependencies, never with a face fontconfig
// would pick from whatever else is installed: HanaMinA (fonts-hanazono:
// Extension A, the replacement character), HanaMinB (fonts-hanazono:
// Extensions B to F) and BabelStone Han (fonts-babelstone-han: what the two
// lack, part of Extensions G and H). A character none of them has is shown as
// the replacement character.
#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace orv {

inline const QString kSongFamily = QStringLiteral("AR PL UMing CN");
inline const QString kReportFontName = QString::fromUtf8("宋体");
inline const QString kSansFamily = QStringLiteral("Liberation Sans");
inline const QStringList kFallbackFamilies = {QStringLiteral("HanaMinA"), QStringLiteral("HanaMinB"),
                                              QStringLiteral("BabelStone Han")};

// The folders the packaged faces are installed in (fonts-arphic-uming,
// fonts-liberation, fonts-hanazono, fonts-babelstone-han).
inline const QStringList kFaceFolders = {
    QStringLiteral("/usr/share/fonts/truetype/arphic"), QStringLiteral("/usr/share/fonts/truetype/liberation"),
    QStringLiteral("/usr/share/fonts/truetype/hanazono"), QStringLiteral("/usr/share/fonts/truetype/babelstone")};

// Makes fontconfig's configuration the program's own: the face folders
// above, their caches, and generic families that name our faces (the
// windows' own text: Latin in Liberation, Chinese in the Song face). Nothing
// else installed is seen, and the system's rules (a few dozen files to
// parse at every start) are not read. Call once, before the application
// object exists. A configuration named by FONTCONFIG_FILE is left to
// fontconfig, as an operator's own choice; so is any failure to set ours up
// (fontconfig then reads the system's as it always would), unless it failed
// for want of memory: that throws std::bad_alloc.
void UseOwnFontConfiguration();

// Sets up the substitutions; call once after the application object exists.
void InstallFonts();

// Throws FontError "no font for FAMILY" (and why, when it is
// installed) when the face the report prints in is not installed, cannot be
// loaded or has no Chinese characters: fontconfig would offer another face,
// and the statement would print without its text.
void RequireFonts();

// Throws std::bad_alloc unless there is room for fontconfig to look a font
// up: it does not check every allocation it makes while it matches one, and
// one that fails can crash it. Every look-up of a face starts with this.
void RequireLookupRoom();

// Throws std::bad_alloc when `raw` did not load for want of memory; a face
// that is missing or broken stays for the caller to judge.
void RequireLoaded(const QRawFont& raw);

// Why the installed face of `family`, loaded as `raw`, cannot be used (its
// file damaged, another face under its name; the message names the file),
// or nothing: checked once a run per family. Throws std::bad_alloc when the
// face did not load for want of memory.
std::optional<std::string> KnownFaceFault(const QString& family, const QRawFont& raw);

// Throws FontError "no font for FAMILY: WHY", or std::bad_alloc when memory
// is short (a face that fails then says nothing about the face).
[[noreturn]] void FaceUnusable(const QString& family, const std::string& why);

// A font by name and Windows-style height (-12 means 12 pixels).
QFont MakeFont(const QString& name, int height, bool bold);

// One fallback face at the size and weight of `like`.
QFont MakeFallbackFont(const QString& family, const QFont& like);

// The measuring box's font, and the one it measures Chinese characters in.
QFont MeasureFont();
QFont MeasureChineseFont();

} // namespace orv
