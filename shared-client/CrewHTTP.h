#pragma once

#include "CloudResult.h"

#include <foundation/Expected.h>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace CorvalletKit {

// The requests the crew clients make: every one through the cloud request
// gate (which passes local-network hosts straight through), 60-second
// time-out, on this thread's shared network access manager.
//
// A request that carries a show's PIN ("X-PIN", to a LAN notes host) goes
// with the device's session instead, so that a device that knows the PIN
// never meets the host's guess budget however many strangers guess: the
// session is taken once per host and PIN (POST /api/session with the PIN in
// "X-PIN"), and its cookie goes in the PIN's place from then on. When the
// host answers 401 to a session it had given (the PIN changed, the host
// restarted) the session is taken again once and the request sent once
// more. A host that gives no session (it answers /api/session 404 or 405,
// or gives no cookie) is sent the PIN as before, and asked again a minute
// later. The sessions are the process's, shared by every thread.
namespace CrewHTTP {

using Headers = QList<QPair<QByteArray, QByteArray>>;
// A JSON body in which absent optional values are simply left out.
using Body = QList<QPair<QString, std::optional<QJsonValue>>>;

// This thread's network access manager, created on first use.
QNetworkAccessManager& session();

// `base` joined with `path` as one more path component.
QUrl join(const QUrl& base, const QString& path);

QCoro::Task<CloudResult> get(QUrl url, Headers headers);
// As above with its own time-out (the cloud state fetch waits 12 s).
QCoro::Task<CloudResult> get(QUrl url, Headers headers, int timeoutMs);
// The request get() sends, for readers that stream the body themselves: the
// session held for the host and PIN in the PIN's place, when one is held
// (the PIN otherwise).
QNetworkRequest request(const QUrl& url, const Headers& headers, int timeoutMs = 60'000);

// Sends `method` with `payload` (JSON) to `url` through the gate, with the
// PIN in `headers` replaced by the session as above.
QCoro::Task<CloudResult> send(QUrl url, Headers headers, QByteArray method, std::optional<QByteArray> jsonPayload,
                              int timeoutMs = 60'000);

// The sessions taken so far are forgotten (tests).
void forgetPinSessions();

// POSTs `body` as JSON; 2xx succeeds, 401 unauthorized, 409 not recording,
// any other status http(status), a non-HTTP answer http(0). A value JSON
// cannot hold (a non-finite number) fails before anything is sent.
QCoro::Task<corvallet::Expected<void>> postJSON(QUrl url, Body body, Headers headers);
// As above, giving the answer's body bytes on success.
QCoro::Task<corvallet::Expected<QByteArray>> postJSONForBody(QUrl url, Body body, Headers headers);

// The serialised body, or an error when a value cannot be written.
corvallet::Expected<QByteArray> serialise(const Body& body);

// The failure a non-answer (gate refusal, transport error) or a non-2xx
// answer stands for; none for a 2xx answer.
std::optional<corvallet::Error> failureOf(const CloudResult& result);
// The failure of a read, if any: a read answers 200; 401 is unauthorized and
// any other status (0 for no status) an HTTP error.
std::optional<corvallet::Error> failureOfRead(const CloudResult& result);

}  // namespace CrewHTTP

}  // namespace CorvalletKit
