#include "platform/engine/Pictures.h"

#include <QFileInfo>
#include <QResource>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/data/BoundedRead.h"
#include "platform/engine/PngFile.h"

namespace orv {

namespace {

const char* const kDefaultFolder = "/etc/orvane/pictures";

} // namespace

std::shared_ptr<const Picture> ReportPicture(const QString& name, const QString& folder)
{
    if (!folder.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const std::string local = path.toLocal8Bit().toStdString();
        OpenedFile file = OpenRegularFile(local, quint64(kMaxPictureFileBytes));
        QByteArray bytes;
        int error = file.error;
        if (file.fault == FileFault::None) {
            file.fault =
                ReadRegularFile(file.fd, quint64(file.st.st_size), quint64(kMaxPictureFileBytes), bytes, error);
            ::close(file.fd);
            if (file.fault == FileFault::None && bytes.size() < file.st.st_size)
                FailPicture(path, QStringLiteral("cut short while read"));
        }
        switch (file.fault) {
        case FileFault::None:
            return Picture::FromPng(bytes, path);
        case FileFault::System:
        case FileFault::Stopped: {
            struct stat st {};
            if (error != ENOENT)
                FailPicture(path, QString::fromLocal8Bit(std::strerror(error)));
            // A name that is there but leads nowhere (a link to a missing
            // file) was meant to replace the picture: not silently left out.
            if (::lstat(local.c_str(), &st) == 0)
                FailPicture(path, S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link to a file that does not exist")
                                                      : QString::fromLocal8Bit(std::strerror(error)));
            break; // no such file: the built-in picture
        }
        case FileFault::Directory:
        case FileFault::Special:
        case FileFault::PseudoFileSystem:
            FailPicture(path, QStringLiteral("not a regular file"));
        case FileFault::TooLarge:
            FailPicture(path, QStringLiteral("larger than %1 MiB").arg(kMaxPictureFileBytes / (1024 * 1024)));
        }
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
