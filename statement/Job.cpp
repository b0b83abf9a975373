/*
 * Bundles the line store, options and argument 1 into a Job that borrows the lines, and works out
 * the job file's folder when asked.
 */
#include "statement/Job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/data/Bytes.h"
#include "platform/data/LineStore.h"

namespace orv {

QString Job::Folder() const
{
    if (file.empty())
        return QDir::currentPath();
    // A bare file name resolves against the current folder.
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).absolutePath();
}

Job JobOf(const LineStore& lines, const JobOptions& options, const std::string& path)
{
    Job job;
    job.path = path;
    job.file = Trim(path);
    job.options = options;
    job.periodStart = lines.Line(2);
    job.periodEnd = lines.Line(3);
    job.lines = &lines;
    return job;
}

} // namespace orv
