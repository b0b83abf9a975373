#include "platform/engine/FolderFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/data/BoundedRead.h"

namespace orv {

std::optional<QByteArray> ReadFolderFile(const QString& path, qint64 limit, const QString& tooLarge,
                                         const FolderFileFailure& fail)
{
    const auto failed = [&](const QString& why) {
        fail(path, why);
        throw std::logic_error("a failure of a pictures folder file was not thrown");
    };
    const std::string local = path.toLocal8Bit().toStdString();
    OpenedFile file = OpenRegularFile(local, quint64(limit));
    QByteArray bytes;
    int error = file.error;
    if (file.fault == FileFault::None) {
        file.fault = ReadRegularFile(file.fd, quint64(file.st.st_size), quint64(limit), bytes, error);
        ::close(file.fd);
        if (file.fault == FileFault::None && bytes.size() < file.st.st_size)
            failed(QStringLiteral("cut short while read"));
    }
    switch (file.fault) {
    case FileFault::None:
        return bytes;
    case FileFault::System:
    case FileFault::Stopped: {
        struct stat st {};
        if (error != ENOENT)
            failed(QString::fromLocal8Bit(std::strerror(error)));
        // A name that is there but leads nowhere (a link to a missing file)
        // was meant to replace the built-in file: not silently left out.
        if (::lstat(local.c_str(), &st) == 0)
            failed(S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link to a file that does not exist")
                                       : QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    case FileFault::Directory:
    case FileFault::Special:
    case FileFault::PseudoFileSystem:
        failed(QStringLiteral("not a regular file"));
    case FileFault::TooLarge:
        failed(tooLarge);
    }
    return std::nullopt;
}

} // namespace orv
