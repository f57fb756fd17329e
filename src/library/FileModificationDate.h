#pragma once

#include <QDateTime>
#include <QString>

namespace corvallet {

// 1 January of year 1 (Julian), UTC: the date of "never" and "unknown".
QDateTime distantPast();

// The content modification date of the file at `path`; the distant past when
// it cannot be read.
QDateTime fileModificationDate(const QString& path);

}  // namespace corvallet
