#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "reports/ReportDelivery.h"
#include "reports/ShowRunningTimes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvallet {

// The written overview of a performance that the cloud service makes from a
// compact account of it (cues, notes, show events, running times); the
// session summary shows it at the top of the page. Never fails loudly: every
// failure is no summary and, apart from a missing token, an unusable address
// or an empty answer, one "summary" log line. The token never reaches a log.
class AIShowSummary {
public:
    struct Input {
        QList<CueEvent> cues;
        QList<NoteEvent> notes;
        QList<ShowEvent> showEvents;
        ShowRunningTimes runTimes;
        QString showName;
        QString sessionType;
        std::optional<double> durationSeconds;
    };

    static QString path() { return QStringLiteral("/api/show-summary"); }
    static constexpr int kTimeoutMs = 60000;

    // The request body: the first 500 cues, 300 notes and 200 show events.
    static QByteArray requestBody(const Input& input);
    // The summary an answer gives, or the reason it gives none (none: say nothing).
    struct Answer {
        std::optional<QString> summary;
        std::optional<QString> unavailableReason;
    };
    static Answer answer(int statusCode, const QByteArray& body);

    static QCoro::Task<std::optional<QString>> request(Input input, QString accessToken,
                                                       ReportDelivery::Route route = ReportDelivery::sharedRoute());
};

}  // namespace corvallet
