/*
 * Sends a scored run for verification and gathers what its certificate shows. create() awaits the
 * recording's facts from TrainerAttestClient, builds the request with createBody(), posts it
 * through the route's gate and gives the reply to verifyURLOfAnswer(), whose link is then drawn as
 * a QR code. Unlike TrainerAttestClient::attest(), it hands each failure back as an error and sets
 * no Authorization header. The helpers keep no state and work from their arguments alone.
 */
#include "trainer/TrainerCertificate.h"

#include "foundation/Digest.h"
#include "platform/qr/QRCode.h"
#include "shared-client/CloudGate.h"
#include "trainer/TrainerAttestClient.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <cmath>

namespace corvallet {

// Reads on the calling thread and passes no cancel token; create() takes its digest from the
// queued recordingFacts() instead.
std::optional<QString> TrainerCertificate::fileHash(const QString& path)
{
    return sha256HexOfFile(path);
}

// Fractions are cut, not rounded: 59.9 gives "0:59" and 3725 gives "1:02:05". NaN and infinity
// give "0:00", as converting them to an integer is undefined.
QString TrainerCertificate::formatDuration(double seconds)
{
    const qint64 s = std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0;
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

// The units are binary: 734003200 bytes give "700 MB" and 1073741824 give "1.0 GB". The unit is
// chosen before rounding, so one byte less than that prints "1024 MB".
QString TrainerCertificate::formatFileSize(qint64 bytes)
{
    const double mib = double(bytes) / 1048576.0;
    if (mib >= 1024)
        return QString::asprintf("%.1f GB", mib / 1024.0);
    return QString::asprintf("%.0f MB", mib);
}

std::optional<QImage> TrainerCertificate::makeQRImage(const QString& text, int side)
{
    return QRCode::makeQRImage(text, side);
}

// Unknown parts leave no empty separator behind. 3725 seconds, 734003200 bytes and 42 cues give
// "1:02:05 · 700 MB · 42 cues"; with neither duration nor size only "42 cues" remains.
QString TrainerCertificate::metaLine(std::optional<double> durationSeconds, std::optional<qint64> sizeBytes,
                                     int cueCount)
{
    QStringList parts;
    if (durationSeconds)
        parts << formatDuration(*durationSeconds);
    if (sizeBytes)
        parts << formatFileSize(*sizeBytes);
    parts << QString::number(cueCount) + QStringLiteral(" cues");
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Differs from TrainerAttestClient::attestBody() in its values: the caller is sent even when
// empty, "recording" keeps the file's suffix, and "durationSec" is not rounded. Keep the two apart
// when changing either.
QJsonObject TrainerCertificate::createBody(const CallScorecard& card, const QString& caller, const QString& show,
                                           const std::optional<QUrl>& recordingURL, int cueCount,
                                           std::optional<qint64> sizeBytes, const std::optional<QDateTime>& createdAt,
                                           std::optional<double> durationSeconds, const std::optional<QString>& digest)
{
    QJsonArray calls;
    for (const ScoredCall& call : card.calls)
        calls.append(TrainerAttestClient::callEntry(call));
    QJsonObject meta{{QStringLiteral("cueCount"), cueCount}};
    QString recording;
    if (recordingURL) {
        recording = QFileInfo(recordingURL->toLocalFile()).fileName();
        meta.insert(QStringLiteral("name"), recording);
        if (sizeBytes)
            meta.insert(QStringLiteral("sizeBytes"), *sizeBytes);
        // The Z in the format is literal text, so the time has to be converted to UTC first;
        // otherwise a local time would be labelled as UTC.
        if (createdAt)
            meta.insert(QStringLiteral("recordedAt"), createdAt->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")));
        if (durationSeconds)
            meta.insert(QStringLiteral("durationSec"), *durationSeconds);
    }
    QJsonObject body{{QStringLiteral("name"), caller},
                     {QStringLiteral("show"), show},
                     {QStringLiteral("recording"), recording},
                     {QStringLiteral("calls"), calls},
                     {QStringLiteral("videoShownPct"), card.videoShownPct},
                     {QStringLiteral("fileMeta"), meta}};
    if (recordingURL && digest)
        body.insert(QStringLiteral("fileHash"), *digest);
    return body;
}

// A link counts only with status 200, "ok" as JSON true and "url" as a string. An accepted run
// without a link is therefore an error here, while attest() accepts it.
Expected<QString> TrainerCertificate::verifyURLOfAnswer(int statusCode, const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject answer = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue ok = answer.value(QLatin1String("ok"));
    const QJsonValue link = answer.value(QLatin1String("url"));
    if (statusCode == 200 && document.isObject() && ok.isBool() && ok.toBool() && link.isString())
        return link.toString();
    // The service's own reason becomes the error's text; a reply without one, such as an HTML
    // error page, gets the general text.
    const QJsonValue reason = answer.value(QLatin1String("error"));
    return Error{errorDomain(), 0, reason.isString() ? reason.toString() : unavailableText()};
}

QCoro::Task<Expected<TrainerCertificate::Info>> TrainerCertificate::create(CallScorecard card, QString caller,
                                                                           QString show,
                                                                           std::optional<QUrl> recordingURL,
                                                                           int cueCount, CancelToken cancel,
                                                                           TrainerCloud::Route route)
{
    const QUrl url = route.endpoint(TrainerCloud::attestPath());
    if (!url.isValid())
        co_return Expected<Info>(Error{errorDomain(), 0, unavailableText()});
    // Stays empty without a recording. With one, the duration is asked of the file itself, since
    // create() is given none.
    TrainerAttestClient::RecordingFacts facts;
    std::optional<QString> line;
    if (recordingURL) {
        // Every await goes through a named task (see TrainerAttestClient).
        QCoro::Task<TrainerAttestClient::RecordingFacts> reading =
            TrainerAttestClient::recordingFacts(recordingURL->toLocalFile(), true, cancel);
        facts = co_await reading;
        // Made even if no fact could be read; the line then shows the cue count alone.
        line = metaLine(facts.durationSeconds, facts.sizeBytes, cueCount);
    }
    // The read may have stopped halfway, so no body is built from its facts.
    if (cancel.isCancelled())
        co_return Expected<Info>(cancellationError());
    const QJsonObject body = createBody(card, caller, show, recordingURL, cueCount, facts.sizeBytes, facts.createdAt,
                                        facts.durationSeconds, facts.sha256);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(TrainerCloud::kCertificateTimeoutMs);
    QCoro::Task<CorvalletKit::CloudResult> performing = route.gate->perform(
        *route.nam, request, QByteArrayLiteral("POST"), QJsonDocument(body).toJson(QJsonDocument::Compact), cancel);
    const CorvalletKit::CloudResult result = co_await performing;
    // Cancellation and network errors are passed on unchanged for the caller to tell apart.
    if (!result.hasAnswer())
        co_return Expected<Info>(result.error());
    const Expected<QString> link = verifyURLOfAnswer(result.answer().statusCode, result.answer().body);
    if (!link)
        co_return Expected<Info>(link.error());
    Info info;
    info.verifyURL = *link;
    // A link that makes no code leaves qrImage none; the certificate is still returned with its
    // link.
    info.qrImage = makeQRImage(*link, kQRSide);
    if (recordingURL) {
        info.fileHash = facts.sha256;
        info.metaLine = line;
    }
    co_return Expected<Info>(std::move(info));
}

}  // namespace corvallet
