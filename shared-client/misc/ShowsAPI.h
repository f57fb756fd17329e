#pragma once

#include <foundation/Expected.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace CorvalletKit {

// One cloud show of the signed-in user, read leniently key by key.
struct ShowSummary {
    QString code;
    QString showName;
    QString role = QStringLiteral("member");
    bool isLive = false;
    bool isRecording = false;
    std::optional<double> lastPushAt;

    QString id() const { return code; }
    bool operator==(const ShowSummary&) const = default;
};

// The signed-in user's cloud shows ("api/account/my-shows" with the bearer token).
namespace ShowsAPI {

// {"shows": [...]} or a bare list; anything else fails with the second reading's error.
corvallet::Expected<QList<ShowSummary>> decode(const QByteArray& body);
QCoro::Task<corvallet::Expected<QList<ShowSummary>>> myShows(QString token);
// As above against a given cloud address.
QCoro::Task<corvallet::Expected<QList<ShowSummary>>> myShows(QString token, QUrl base);

}  // namespace ShowsAPI

}  // namespace CorvalletKit
