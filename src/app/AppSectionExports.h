#pragma once

#include "ui/sections/SectionClipRequest.h"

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
    void take(const SectionClipRequest& request);

    const std::optional<SectionClipRequest>& pending() const { return m_pending; }
    // The sheet's step: the waiting request, cleared.
    std::optional<SectionClipRequest> takePending();

signals:
    void clipExportRequested(const corvallet::SectionClipRequest& request);

private:
    AppLogManager& m_log;
    std::optional<SectionClipRequest> m_pending;
};

}  // namespace corvallet
