// Whether a face the statement draws with is the face it is named, from a
// whole file. Fontconfig finds a face by its cache, which a file replaced in
// place (or mounted over) leaves stale, and the font library loads a file
// cut short without complaint, dropping the tables that lie past its end:
// every glyph then comes out blank. Either would print a statement with
// characters missing or in a face nobody chose.
#pragma once

#include <QRawFont>
#include <QString>
#include <optional>
#include <string>

namespace orv {

// The file fontconfig lists for `family` ("" when it lists none: the face is
// not installed).
std::string FaceFileOf(const QString& family);

// Why the face file at `path` cannot give its glyphs (cannot be read, is no
// font, a table lies past its end), or nothing when it is whole.
std::optional<std::string> FaceFileFault(const std::string& path);

// Whether the loaded face's own name table names `family`: the face that was
// asked for, not another one under its file name.
bool NamesFamily(const QRawFont& raw, const QString& family);

// Why the face of `family` loaded as `raw` cannot be used, naming its file
// ("/usr/share/.../HanaMinB.ttf is damaged: ..."), or nothing when it can
// (or when it is not installed at all: that is for the caller to judge).
std::optional<std::string> FaceFault(const QString& family, const QRawFont& raw);

} // namespace orv
