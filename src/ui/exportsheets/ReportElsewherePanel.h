#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The save panel offered for a report whose folder did not take it in time
// (ReportWrite's chooseElsewhere): suggests `name`, answers the chosen path
// with ".pdf" ensured, or none when the person cancels. Main thread.
void chooseReportElsewhere(const QString& name, std::function<void(std::optional<QString>)> chosen);

}  // namespace corvallet
