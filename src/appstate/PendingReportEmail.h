#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvallet {

// The report e-mail offered for a finished take (AppState's
// pendingSessionReport), which the session-complete bar shows with its
// e-mail and draft buttons. id, pdfURL, recipients, showName, sessionType
// and showCode are fixed when the offer is made.
struct PendingReportEmail {
    QUuid id = QUuid::createUuid();
    QUrl pdfURL;
    std::optional<QUrl> videoURL;
    QStringList recipients;               // cleaned; may be empty when only a cloud show code is known
    QString showName;
    QString sessionType;                  // the session label as shown to users
    std::optional<QString> showCode;      // when the project publishes live notes to the cloud
    bool isShow = false;
    int cueCount = 0;
    int lxCueCount = 0;
    int noteCount = 0;                    // markers included
    std::optional<QString> topDepartment; // the busiest department among notes that are not markers
    QString durationText;                 // "H:MM:SS"

    bool operator==(const PendingReportEmail&) const = default;
};

}  // namespace corvallet
