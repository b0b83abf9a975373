// A file of the pictures folder that takes the place of a built-in one (a
// picture, or a picture's words), read whole and bounded, as the run reads
// every file from outside.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace orv {

// Reports a file that is there but cannot be used, naming it and why. It
// throws: the run never goes on with the built-in file in its place.
using FolderFileFailure = std::function<void(const QString& path, const QString& why)>;

// The bytes of the file at `path`, read whole; nothing when no file of that
// name is there (the built-in one serves). A file that is there but cannot
// be used goes to `fail`: one that cannot be opened or read, a link that
// leads nowhere, a folder or another kind of file, one larger than `limit`
// bytes (`tooLarge` is the reason then), one cut short while read.
std::optional<QByteArray> ReadFolderFile(const QString& path, qint64 limit, const QString& tooLarge,
                                         const FolderFileFailure& fail);

} // namespace orv
