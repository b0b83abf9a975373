// A spool file (platform/data/SpoolFile.h) as the device a QPdfWriter
// writes to. Qt's writer does not look at what a write returns: the spool
// keeps the first failure, and PdfDocument asks it before the file is used.
#pragma once

#include <QIODevice>

#include "platform/data/SpoolFile.h"

namespace orv {

class SpoolDevice : public QIODevice {
public:
    explicit SpoolDevice(SpoolFile& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        return file_.Write(data, std::size_t(length)) ? length : -1;
    }

private:
    SpoolFile& file_;
};

} // namespace orv
