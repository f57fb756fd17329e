#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace CorvalletKit {
class CloudGate;
}

namespace corvallet {

// Delivers a finished session report through the cloud service: the report
// PDF by e-mail to the show's team, or a report draft for the cloud show's
// latest cloud recording that a reviewer sends later. Each call builds, sends
// and answers one request through the cloud request gate and keeps no state.
//
// Both calls start and end on the calling thread (the one the route's access
// manager lives on); the PDF is read and encoded on the global pool and the
// request suspends without blocking. Every failure comes back as a result
// with its text, never as an exception, and nothing is logged: the token the
// request carries must never reach a log line.
class ReportDelivery {
public:
    struct Result {
        bool success = false;
        QString message;

        bool operator==(const Result&) const = default;
    };

    // Where the requests go.
    struct Route {
        CorvalletKit::CloudGate* gate = nullptr;
        // Lives on the calling thread.
        QNetworkAccessManager* nam = nullptr;
        // The cloud service's base address, read for every request.
        std::function<QUrl()> baseURL;
    };

    // The application's route: the process-wide gate, one access manager
    // shared by every report request, and the cloud address setting. Main
    // thread only.
    static Route sharedRoute();

    // Sends the PDF to the recipients (trimmed, kept when they contain "@",
    // order kept). A non-empty show code travels with it, and then the request
    // goes out even without a valid recipient. `summary` is forwarded when it
    // has entries.
    static QCoro::Task<Result> emailSessionReport(QUrl pdfURL, QStringList recipients, QString showName,
                                                  QString sessionType, std::optional<QString> showCode,
                                                  QVariantMap summary, QString accessToken,
                                                  Route route = sharedRoute());

    // Files a report draft for the cloud show's recording that started at
    // `startedAt` (seconds since 1970), notifying the show's stage managers
    // when `notify` is set.
    static QCoro::Task<Result> submitReportDraft(QString showCode, std::optional<QString> customNotes, bool notify,
                                                 QString accessToken, double startedAt,
                                                 Route route = sharedRoute());

    static QString emailPath() { return QStringLiteral("/api/session-report/email"); }
    // "/api/shows/<code>/report/draft", the code percent-encoded as one segment.
    static QString draftPath(const QString& showCode);
    static constexpr int kEmailTimeoutMs = 60000;
    static constexpr int kDraftTimeoutMs = 30000;
    // The largest answer taken: the service answers with a few fields. A
    // longer one is cut off as it arrives and the call fails.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    static QStringList validRecipients(const QStringList& recipients);
    // The texts an answer gives (status 0: not an HTTP answer).
    static Result emailAnswer(int statusCode, const QByteArray& body, int recipientCount);
    static Result draftAnswer(int statusCode, const QByteArray& body);
};

}  // namespace corvallet
