#pragma once

#include <QDateTime>
#include <QString>

namespace corvallet {

// A moment relative to now in words, as the platform's relative date
// formatter writes it with named presentation and full unit names:
// "now", "5 seconds ago", "in 3 minutes", "2 hours ago", "yesterday",
// "3 days ago", "last week", "2 weeks ago", "last month", "in 2 years".
// The largest unit of which at least one whole lies between the two moments
// is used; the count is truncated towards zero. English only.
QString relativeNamedDateText(const QDateTime& now, const QDateTime& date);

}  // namespace corvallet
