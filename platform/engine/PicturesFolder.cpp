#include "platform/engine/Pictures.h"

#include <QFileInfo>
#include <QResource>
#include <optional>
#include <stdexcept>

#include "platform/engine/FolderFile.h"
#include "platform/engine/PngFile.h"

namespace orv {

namespace {

const char* const kDefaultFolder = "/etc/orvane/pictures";

} // namespace

std::shared_ptr<const Picture> ReportPicture(const QString& name, const QString& folder)
{
    if (!folder.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const std::optional<QByteArray> bytes =
            ReadFolderFile(path, kMaxPictureFileBytes,
                           QStringLiteral("larger than %1 MiB").arg(kMaxPictureFileBytes / (1024 * 1024)), FailPicture);
        if (bytes)
            return Picture::FromPng(*bytes, path);
    }
    const QString builtIn = QStringLiteral(":/assets/%1.png").arg(name);
    const QResource resource(builtIn);
    if (!resource.isValid())
        throw std::logic_error("The program has no built-in picture " + name.toStdString());
    return Picture::FromPng(resource.uncompressedData(), builtIn, true);
}

QString PicturesFolder()
{
    const QString chosen = qEnvironmentVariable("ORVANE_PICTURES");
    if (!chosen.isEmpty()) {
        if (!QFileInfo(chosen).isDir())
            throw PictureError(
                QStringLiteral("The pictures folder %1 (ORVANE_PICTURES) is not a folder").arg(chosen).toStdString());
        return chosen;
    }
    const QString standard = QString::fromLatin1(kDefaultFolder);
    return QFileInfo(standard).isDir() ? standard : QString();
}

} // namespace orv
