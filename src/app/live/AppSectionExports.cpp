/*
 * Keeps a section export request in a single slot, logs it and announces it to whoever shows the
 * export sheet.
 */
#include "app/live/AppSectionExports.h"

#include "log/AppLogManager.h"
#include "ui/sections/TimecodeListPanel.h"

#include <QFileInfo>

namespace corvallet {

AppSectionExports::AppSectionExports(AppLogManager& log, QObject* parent) : QObject(parent), m_log(log) {}

void AppSectionExports::attach(TimecodeListPanel& panel)
{
    connect(&panel, &TimecodeListPanel::segmentExportRequested, this, &AppSectionExports::take);
}

void AppSectionExports::take(const ExportRequest& request)
{
    // Stored before the signal goes out, so a directly connected slot can already call
    // takePending().
    m_pending = request;
    // The suffix is logged without its first character: "-intro" reads "intro".
    m_log.info(QStringLiteral("export"),
               QStringLiteral("Section export requested: %1 from %2 s to %3 s of %4")
                   .arg(request.nameSuffix.isEmpty() ? QStringLiteral("section") : request.nameSuffix.mid(1),
                        QString::number(request.range.start), QString::number(request.range.end),
                        request.source.fileName()));
    emit clipExportRequested(request);
}

std::optional<ExportRequest> AppSectionExports::takePending()
{
    // Empties the slot while returning it, so a second call yields nothing.
    return std::exchange(m_pending, std::nullopt);
}

}  // namespace corvallet
