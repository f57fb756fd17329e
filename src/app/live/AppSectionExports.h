#pragma once

#include "export/ExportRequest.h"

#include <QObject>

#include <optional>

namespace corvallet {

class AppLogManager;
class TimecodeListPanel;

// Receives the sections panel's "Export Section…" requests for the clip
// export sheet: the newest request waits here until the sheet takes it up
// (a newer one replaces it), and each is announced as it arrives.
class AppSectionExports : public QObject {
    Q_OBJECT
public:
    explicit AppSectionExports(AppLogManager& log, QObject* parent = nullptr);

    // Connects a panel's requests to this receiver; the connection ends with
    // the panel.
    void attach(TimecodeListPanel& panel);
    void take(const ExportRequest& request);

    const std::optional<ExportRequest>& pending() const { return m_pending; }
    // The sheet's step: the waiting request, cleared.
    std::optional<ExportRequest> takePending();

signals:
    void clipExportRequested(const corvallet::ExportRequest& request);

private:
    AppLogManager& m_log;
    std::optional<ExportRequest> m_pending;
};

}  // namespace corvallet
