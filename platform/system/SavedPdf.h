// A statement saved as a PDF file: written under a temporary name beside the
// target and renamed once complete, so a failed save leaves no file behind.
#pragma once

#include <QString>

#include "platform/engine/DocumentName.h"
#include "platform/system/PageStore.h"

namespace orv {

// Paints `pages` into a PDF document (the same as a print of them) and saves
// it at `path`. False, with the reason in `error` and no file left, when it
// cannot be written whole.
bool SavePdf(const PageStore& pages, const DocumentInfo& info, const QString& path, QString& error);

} // namespace orv
