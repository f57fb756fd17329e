/*
 * Packs cues, notes, show events and running times into compact JSON, posts it to the cloud
 * service and reads a summary out of the answer. request checks token and route first, sends what
 * requestBody builds, and passes the status and body that come back to answer. Those two helpers
 * use neither network nor log, so the wire format can be changed and tested apart from the
 * sending. The caller gets a non-empty text or none.
 */
#include "reports/AIShowSummary.h"

#include "foundation/TextFormat.h"
#include "log/AppLogManager.h"
#include "model/NoteCategory.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <cmath>

namespace corvallet {

namespace {

// Spaces and tabs only: a title's line breaks stay.
QString aiSummaryTrimSpaces(const QString& text)
{
    // Text made of blanks alone ends with first equal to last and gives an empty string.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text.at(first) == QLatin1Char(' ') || text.at(first) == QLatin1Char('\t')))
        ++first;
    while (last > first && (text.at(last - 1) == QLatin1Char(' ') || text.at(last - 1) == QLatin1Char('\t')))
        --last;
    return text.mid(first, last - first);
}

// The note's own locked time wins, then its LTC timecode, then a dashed placeholder, so the field
// is never empty in the request.
QString aiSummaryLockedTime(const NoteEvent& note)
{
    const QString locked = note.lockedTime.trimmed();
    if (!locked.isEmpty())
        return locked;
    const QString ltc = note.ltcTimecode.trimmed();
    return ltc.isEmpty() ? QStringLiteral("--:--:--:--") : ltc;
}

void aiSummaryInsertDuration(QJsonObject& times, const QString& label, std::optional<double> seconds)
{
    // A duration that is not a finite number has no clock text: left out.
    if (seconds && std::isfinite(*seconds))
        times.insert(label, formatClockDuration(*seconds));
}

}  // namespace

QByteArray AIShowSummary::requestBody(const Input& input)
{
    QJsonArray cues;
    // mid stops at the end of the list, so a shorter list is taken whole; in a longer one the
    // list's own order decides which entries are kept.
    for (const CueEvent& cue : input.cues.mid(0, 500))
        cues.append(QJsonObject{{QStringLiteral("cueNumber"), cue.displayTitle()},
                                {QStringLiteral("cueLabel"), cue.cueLabel},
                                {QStringLiteral("source"), cue.sourceDisplayName()},
                                {QStringLiteral("ltcTimecode"), cue.ltcTimecode}});
    QJsonArray notes;
    for (const NoteEvent& note : input.notes.mid(0, 300))
        notes.append(QJsonObject{{QStringLiteral("text"), note.text},
                                 {QStringLiteral("category"), displayName(note.category)},
                                 {QStringLiteral("lockedTime"), aiSummaryLockedTime(note)}});
    QJsonArray events;
    for (const ShowEvent& event : input.showEvents.mid(0, 200)) {
        // The trim covers the title alone: "Go " with the detail "Act 1" becomes "Go, Act 1", and
        // without a detail no comma is added.
        QString message = aiSummaryTrimSpaces(event.title);
        if (!event.detail.isEmpty())
            message += QStringLiteral(", ") + event.detail;
        events.append(QJsonObject{{QStringLiteral("message"), message},
                                  {QStringLiteral("kind"), event.source},
                                  {QStringLiteral("lockedTime"),
                                   event.wallClock.toLocalTime().toString(QStringLiteral("HH:mm:ss"))}});
    }
    QJsonObject times;
    // insert replaces an equal key: of two usable segments with one label the later stays, and a
    // segment labelled "Running" gives way to a finite total below.
    for (const ShowDurationSegment& segment : input.runTimes.segments)
        aiSummaryInsertDuration(times, segment.label, segment.duration);
    aiSummaryInsertDuration(times, QStringLiteral("Running"), input.runTimes.total);
    aiSummaryInsertDuration(times, QStringLiteral("Curtain to curtain"), input.runTimes.curtainToCurtain);

    QJsonObject body{{QStringLiteral("showName"), input.showName},
                     {QStringLiteral("sessionType"), input.sessionType},
                     {QStringLiteral("cues"), cues},
                     {QStringLiteral("notes"), notes},
                     {QStringLiteral("showEvents"), events},
                     {QStringLiteral("runTimes"), times}};
    // The key is left out for a missing, zero or negative length; NaN fails the comparison as
    // well.
    if (input.durationSeconds && *input.durationSeconds > 0)
        body.insert(QStringLiteral("durationSeconds"), *input.durationSeconds);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

AIShowSummary::Answer AIShowSummary::answer(int statusCode, const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that is no JSON object becomes an empty object, so the lookups below find nothing and
    // the status code supplies the reason.
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    if (statusCode == 200 && object.value(QStringLiteral("summary")).isString()) {
        const QString summary = object.value(QStringLiteral("summary")).toString().trimmed();
        // Both fields stay unset here, which makes request return none without a log line.
        if (summary.isEmpty())
            return {};
        return {summary, std::nullopt};
    }
    // Reached by a status other than 200 and by a 200 without a summary string; a 503 with no
    // message text gives "HTTP 503".
    const QJsonValue message = object.value(QStringLiteral("message"));
    return {std::nullopt, message.isString() ? message.toString() : QStringLiteral("HTTP ") + QString::number(statusCode)};
}

// The parameters are taken by value so that the coroutine's frame owns them; references could
// dangle once the caller moves on during the co_await.
QCoro::Task<std::optional<QString>> AIShowSummary::request(Input input, QString accessToken,
                                                            ReportDelivery::Route route)
{
    if (accessToken.isEmpty())
        co_return std::nullopt;
    // An unset baseURL gives an empty URL, which the check below turns into no summary before
    // anything is sent.
    const QUrl base = route.baseURL ? route.baseURL() : QUrl();
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, path());
    if (!base.isValid() || base.isEmpty() || !url.isValid() || !route.gate || !route.nam)
        co_return std::nullopt;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8());
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(CorvalletKit::CloudGate::maxAnswerBytesAttribute(), ReportDelivery::kMaxAnswerBytes);
    const CorvalletKit::CloudResult result =
        co_await route.gate->perform(*route.nam, request, QByteArrayLiteral("POST"), requestBody(input));
    // error() is read only in this branch, where no answer exists; a status other than 200 is
    // judged further down by answer.
    if (!result.hasAnswer()) {
        AppLogManager::shared().log(QStringLiteral("INFO"), QStringLiteral("summary"),
                                    QStringLiteral("AI show summary request failed: ") + result.error().message);
        co_return std::nullopt;
    }
    const Answer answered = answer(result.answer().statusCode, result.answer().body);
    if (answered.unavailableReason)
        AppLogManager::shared().log(QStringLiteral("INFO"), QStringLiteral("summary"),
                                    QStringLiteral("AI show summary unavailable: ") + *answered.unavailableReason);
    co_return answered.summary;
}

}  // namespace corvallet
