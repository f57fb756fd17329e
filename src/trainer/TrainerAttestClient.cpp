/*
 * Posts a scored run as JSON and turns the reply into a Result, or into none for any failure.
 * attest() resolves the endpoint, awaits the recording's facts, builds fileMeta and then the body
 * from them, sends it through the route's gate and reads the answer. onItsFolder() carries the
 * file reads to a queue thread, and the coroutines resume with the outcome. callEntry() and
 * recordingFacts() also serve TrainerCertificate, so a changed key or fact reaches both requests.
 * One cancel token is handed to the read and to the request, and is tested between them.
 */
#include "trainer/TrainerAttestClient.h"

#include "foundation/Digest.h"
#include "foundation/FolderQueues.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieReader.h"
#include "shared-client/CloudGate.h"
#include "shared-client/TelemetrySink.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <cerrno>
#include <cmath>

#include <sys/resource.h>
#include <unistd.h>

namespace corvallet {

namespace {

// Log and telemetry get the same text, so whatever a caller puts into the message reaches both.
void attestWarning(const QString& message)
{
    AppLogManager::shared().warn(QStringLiteral("trainer"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("trainer"), message);
}

// Above the interface's and playback's nice value of 0.
constexpr int kDigestNice = 10;

// A whole recording read, on its folder's queue of long work at a lower
// priority (its nice value, the thread's alone, for the read): a folder that
// does not answer holds only its own recordings' digests, on one thread, and
// a digest never competes with playback and the interface. A folder with
// kDigestsWaitingAFolder digests queued already (one held by a drive that
// does not answer, the others behind it) takes no more: none, said.
template <typename F>
auto onItsFolder(const QString& path, F work) -> std::optional<QFuture<std::invoke_result_t<F&>>>
{
    // The folder is the key of the queue: recordings side by side share one queue and one limit,
    // whatever their names.
    const QString folder = FolderQueues::folderOf(path);
    auto queued = FolderQueues::futureLongWithin(folder, TrainerAttestClient::kDigestsWaitingAFolder,
                                                 [work = std::move(work)] {
        // Taken inside the work, on the queue's thread; an id taken before queuing would change
        // the priority of the calling thread instead.
        const pid_t thread = ::gettid();
        // getpriority() may return -1 as a real nice value, so only errno, cleared beforehand,
        // tells a failure.
        errno = 0;
        const int before = ::getpriority(PRIO_PROCESS, id_t(thread));
        const bool known = errno == 0;
        (void)::setpriority(PRIO_PROCESS, id_t(thread), kDigestNice);
        // The folder's queue runs other long work after it at its own nice.
        const auto restored = qScopeGuard([&] {
            // After a failed getpriority() `before` holds -1, which must not be applied as if it
            // had been the thread's value.
            if (known)
                (void)::setpriority(PRIO_PROCESS, id_t(thread), before);
        });
        // The guard runs after the result is made, so the whole read happens at the changed
        // priority.
        return work();
    });
    // An empty optional means nothing was queued and there is no future to await; callers have to
    // test it first.
    if (!queued)
        attestWarning(QStringLiteral("The digest of %1 is not read: %2 digests of its folder %3 wait already (a "
                                     "drive that does not answer holds them); the run goes without it")
                          .arg(QFileInfo(path).fileName(), QString::number(TrainerAttestClient::kDigestsWaitingAFolder),
                               folder));
    return queued;
}

}  // namespace

// The text wins because it keeps the cue's own spelling. Otherwise "%g" drops trailing zeros and
// keeps six significant digits: 12.0 gives "12", 12.5 gives "12.5" and 1234.567 gives "1234.57".
QString TrainerAttestClient::chipNumber(const ScoredCall& call)
{
    if (call.cueNumberText)
        return *call.cueNumberText;
    return QString::asprintf("%g", call.cueNumber);
}

// Times the call lacks are left out, not sent as null. The id is raised to upper case because
// QUuid writes lower case. With the label "LX" and cue 12.5 the chip is "LX 12.5".
QJsonObject TrainerAttestClient::callEntry(const ScoredCall& call)
{
    QJsonObject entry{{QStringLiteral("cueId"), call.id.toString(QUuid::WithoutBraces).toUpper()},
                      {QStringLiteral("kind"), label(call.type)},
                      {QStringLiteral("chip"), label(call.type) + QLatin1Char(' ') + chipNumber(call)},
                      {QStringLiteral("recordedTime"), call.recordedTime}};
    if (call.goTime)
        entry.insert(QStringLiteral("goTime"), *call.goTime);
    if (call.stbyTime)
        entry.insert(QStringLiteral("stbyTime"), *call.stbyTime);
    return entry;
}

// The facts fail independently: a missing file leaves size and date empty, a file that is no
// readable movie loses only its duration, and the digest is tried in each case.
TrainerAttestClient::RecordingFacts TrainerAttestClient::readRecordingFacts(const QString& path, bool withDuration,
                                                                            const CancelToken& cancel)
{
    RecordingFacts facts;
    const QFileInfo info(path);
    if (info.exists() && info.isFile()) {
        facts.sizeBytes = info.size();
        // Not every file system records a creation time; QFileInfo then gives an invalid date and
        // createdAt stays none.
        const QDateTime born = info.birthTime();
        if (born.isValid())
            facts.createdAt = born.toUTC();
    }
    // Tested here because opening the movie takes no token and could not be given up once begun.
    if (withDuration && !cancel.isCancelled()) {
        if (Expected<std::unique_ptr<MovieReader>> reader = MovieReader::open(path)) {
            const double seconds = (*reader)->duration().seconds();
            if (std::isfinite(seconds) && seconds > 0)
                facts.durationSeconds = seconds;
        }
    }
    facts.sha256 = sha256HexOfFile(path, cancel);
    return facts;
}

// The path and token come by value, since a coroutine's reference parameters could dangle once it
// suspends; the lambda copies them again for the queue's thread.
QCoro::Task<TrainerAttestClient::RecordingFacts> TrainerAttestClient::recordingFacts(QString path, bool withDuration,
                                                                                     CancelToken cancel)
{
    std::optional<QFuture<RecordingFacts>> reading =
        onItsFolder(path, [path, withDuration, cancel] { return readRecordingFacts(path, withDuration, cancel); });
    // A full queue looks the same to the caller as an unreadable file: all facts none, and the run
    // can still be sent.
    if (!reading)
        co_return RecordingFacts{};
    co_return co_await *reading;
}

QCoro::Task<std::optional<QString>> TrainerAttestClient::fileHash(QString path, CancelToken cancel)
{
    // Two layers of optional: the outer is empty when the folder has no room, the inner when the
    // file gave no digest. Callers see both as none.
    std::optional<QFuture<std::optional<QString>>> hashing =
        onItsFolder(path, [path, cancel] { return sha256HexOfFile(path, cancel); });
    if (!hashing)
        co_return std::nullopt;
    co_return co_await *hashing;
}

// The duration is the caller's argument, not facts.durationSeconds, and is rounded: 90.5 is sent
// as 91. Without a recording the object holds the cue count alone.
QJsonObject TrainerAttestClient::attestFileMeta(const std::optional<QUrl>& recordingURL, const RecordingFacts& facts,
                                                std::optional<double> duration, int cueCount)
{
    QJsonObject meta{{QStringLiteral("cueCount"), cueCount}};
    if (!recordingURL)
        return meta;
    meta.insert(QStringLiteral("name"), QFileInfo(recordingURL->toLocalFile()).fileName());
    if (facts.sizeBytes)
        meta.insert(QStringLiteral("sizeBytes"), *facts.sizeBytes);
    // Whole seconds, halves away from zero.
    if (duration && std::isfinite(*duration))
        meta.insert(QStringLiteral("durationSec"), qint64(std::round(*duration)));
    return meta;
}

// "recording" drops the last suffix while fileMeta's "name" keeps it: "run.1.mov" gives "run.1"
// here. Only an empty caller becomes "Operator"; a blank one is sent as it is.
QJsonObject TrainerAttestClient::attestBody(const CallScorecard& card, const std::optional<QUrl>& recordingURL,
                                            const QString& caller, const QString& show, const QJsonObject& fileMeta,
                                            const std::optional<QString>& digest)
{
    QJsonArray calls;
    for (const ScoredCall& call : card.calls)
        calls.append(callEntry(call));
    QJsonObject body{{QStringLiteral("name"), caller.isEmpty() ? QStringLiteral("Operator") : caller},
                     {QStringLiteral("show"), show},
                     {QStringLiteral("recording"),
                      recordingURL ? QFileInfo(recordingURL->toLocalFile()).completeBaseName() : QString()},
                     {QStringLiteral("calls"), calls},
                     {QStringLiteral("fileMeta"), fileMeta},
                     {QStringLiteral("source"), QStringLiteral("mac")},
                     {QStringLiteral("videoShownPct"), card.videoShownPct}};
    if (recordingURL && digest)
        body.insert(QStringLiteral("fileHash"), *digest);
    return body;
}

QCoro::Task<std::optional<TrainerAttestClient::Result>> TrainerAttestClient::attest(
    CallScorecard card, std::optional<QUrl> recordingURL, QString caller, QString show, std::optional<double> duration,
    int cueCount, std::optional<QString> token, CancelToken cancel, TrainerCloud::Route route)
{
    const QUrl url = route.endpoint(TrainerCloud::attestPath());
    // Ends before the file is read and without a log line: there is nowhere to send the run, or
    // nothing in it to report.
    if (!url.isValid() || card.calls.isEmpty())
        co_return std::nullopt;

    RecordingFacts facts;
    if (recordingURL) {
        // Every await goes through a named task: a temporary with a
        // destructor inside a co_await expression is not safe with every
        // compiler.
        QCoro::Task<RecordingFacts> reading = recordingFacts(recordingURL->toLocalFile(), false, cancel);
        // The false above leaves the movie unopened, as the duration is already an argument.
        facts = co_await reading;
    }
    // A cancelled read can return with facts missing, so the run must not be sent from them.
    if (cancel.isCancelled())
        co_return std::nullopt;
    const QJsonObject meta = attestFileMeta(recordingURL, facts, duration, cueCount);
    const QJsonObject body = attestBody(card, recordingURL, caller, show, meta, facts.sha256);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Without a token the request carries no Authorization header and is still sent.
    if (token)
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8());
    request.setTransferTimeout(TrainerCloud::kAttestTimeoutMs);
    QCoro::Task<CorvalletKit::CloudResult> performing = route.gate->perform(
        *route.nam, request, QByteArrayLiteral("POST"), QJsonDocument(body).toJson(QJsonDocument::Compact), cancel);
    const CorvalletKit::CloudResult result = co_await performing;
    // Only a request that got no answer ends here; an HTTP refusal has a status and is handled
    // further down.
    if (!result.hasAnswer()) {
        // Cancelling is an expected end, so it raises no warning.
        if (!isCancellation(result.error()))
            attestWarning(QStringLiteral("Attest failed: ") + result.error().message);
        co_return std::nullopt;
    }
    const int status = result.answer().statusCode;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonObject answer = document.isObject() ? document.object() : QJsonObject();
    // "ok" has to be a JSON true: QJsonValue::toBool() does not convert, so the string "true" or
    // the number 1 counts as a refusal.
    if (status == 200 && document.isObject() && answer.value(QLatin1String("ok")).toBool(false)
        && answer.value(QLatin1String("ok")).isBool()) {
        Result accepted;
        // A missing "logged" reads as false; the run still counts as accepted.
        accepted.logged = answer.value(QLatin1String("logged")).toBool(false);
        const QJsonValue link = answer.value(QLatin1String("url"));
        if (link.isString())
            accepted.certificateURL = link.toString();
        AppLogManager::shared().info(
            QStringLiteral("trainer"),
            accepted.logged ? QStringLiteral("Run logged to account (hash %1)")
                                  .arg(facts.sha256 && recordingURL ? facts.sha256->left(12) : QStringLiteral("none"))
                            : QStringLiteral("Run certified but not logged, not signed in"));
        co_return accepted;
    }
    // A body that is not a JSON object left `answer` empty, so the warning then shows the status
    // with no reason.
    const QJsonValue reason = answer.value(QLatin1String("error"));
    attestWarning(QStringLiteral("Attest rejected (HTTP %1): %2").arg(status).arg(reason.isString() ? reason.toString() : QString()));
    co_return std::nullopt;
}

}  // namespace corvallet
