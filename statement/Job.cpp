#include "statement/Job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/data/Bytes.h"
#include "platform/data/Memo.h"

namespace orv {

QString TJob::Folder() const
{
    if (file.empty())
        return QDir::currentPath();
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).absolutePath();
}

TJob JobOf(const TMemo& lines, const TJobOptions& options, const std::string& path)
{
    TJob job;
    job.path = path;
    job.file = Trim(path);
    job.options = options;
    job.periodStart = lines.Line(2);
    job.periodEnd = lines.Line(3);
    job.lines = &lines;
    return job;
}

} // namespace orv
