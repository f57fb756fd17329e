/*
 * Turns on online training for a recording: it reads the latest metadata appended to the file, has
 * the cloud service mint a token for its cues, and stores that token in the recording and then in
 * its sidecar. enableOnlineTraining() drives the steps and awaits each one, so they run strictly
 * in order; mint() does the network part with mintBody() and mintAnswer() as its pure halves. File
 * work runs on the queue of the recording's folder. Failures come back as outcomes with a message.
 */
#include "trainer/TrainerTokenClient.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "foundation/AtomicFile.h"
#include "foundation/FolderQueues.h"
#include "foundation/RegularFile.h"
#include "log/AppLogManager.h"
#include "shared-client/CloudGate.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace corvallet {

namespace {

// A read error counts as no metadata.
std::optional<SidecarData> trainerLatestMetadata(const QString& path)
{
    const Expected<std::optional<SidecarData>> read = AppendedCueMetadata().latestVersion(path);
    return read ? *read : std::nullopt;
}

// The result is the error: none means the append succeeded, a string says why it failed.
std::optional<QString> trainerAppend(const SidecarData& metadata, const QString& path)
{
    const Expected<void> written = AppendedCueMetadata().append(metadata, path);
    if (!written)
        return written.error().message;
    return std::nullopt;
}

// A missing list and an empty one count the same.
bool trainerHasIntervals(const TrainerTokenClient::ShowTiming& timing)
{
    return timing.intervals && !timing.intervals->isEmpty();
}

}  // namespace

// Only each cue's timestamp and number are sent. One cue at 12.5 s gives
// {"cues":[{"cueNumber":...,"videoTimestamp":12.5}]}, an empty list {"cues":[]}.
QByteArray TrainerTokenClient::mintBody(const QList<CueEvent>& cues)
{
    QJsonArray list;
    for (const CueEvent& cue : cues)
        list.append(QJsonObject{{QStringLiteral("videoTimestamp"), cue.videoTimestamp},
                                {QStringLiteral("cueNumber"), cue.cueNumber}});
    return QJsonDocument(QJsonObject{{QStringLiteral("cues"), list}}).toJson(QJsonDocument::Compact);
}

TrainerTokenClient::MintResult TrainerTokenClient::mintAnswer(int statusCode, const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that isn't a JSON object becomes an empty one, so the lookups below find nothing and
    // the status message is used: an HTML page with status 502 gives "Mint failed (HTTP 502)".
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue token = object.value(QLatin1String("token"));
    // All three must hold. A 200 with an empty token is a failure, reported with the body's error
    // text or else as "Mint failed (HTTP 200)".
    if (statusCode == 200 && token.isString() && !token.toString().isEmpty())
        return MintResult{token.toString(), {}};
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isString())
        return MintResult{std::nullopt, error.toString()};
    return MintResult{std::nullopt, QStringLiteral("Mint failed (HTTP ") + QString::number(statusCode) + QLatin1Char(')')};
}

// Replaces intervals, start cue and end cue together or not at all: timing without intervals
// leaves the metadata unchanged, even if it names a start or end cue. Intervals already there are
// overwritten, so a caller that wants to keep them checks first.
SidecarData TrainerTokenClient::withShowTiming(SidecarData metadata, const ShowTiming& timing)
{
    if (!trainerHasIntervals(timing))
        return metadata;
    metadata.timingIntervals = timing.intervals;
    metadata.showStartCue = timing.showStartCue;
    metadata.showEndCue = timing.showEndCue;
    return metadata;
}

// The parameters are taken by value because the coroutine is suspended while the request runs,
// when references to a caller's temporaries could dangle.
QCoro::Task<TrainerTokenClient::MintResult> TrainerTokenClient::mint(QList<CueEvent> cues, QString accessToken,
                                                                     Route route)
{
    const QUrl url = route.endpoint(TrainerCloud::mintPath());
    if (!url.isValid())
        co_return MintResult{std::nullopt, QStringLiteral("The cloud service's address isn't valid.")};
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8());
    request.setTransferTimeout(TrainerCloud::kMintTimeoutMs);
    // Body and method are locals, so they stay alive in the coroutine frame until the answer is
    // in.
    const QByteArray body = mintBody(cues);
    const QByteArray method = QByteArrayLiteral("POST");
    // Awaited through a named task: a temporary with a destructor inside a
    // co_await expression is not safe with every compiler.
    QCoro::Task<CorvalletKit::CloudResult> performing = route.gate->perform(*route.nam, request, method, body);
    const CorvalletKit::CloudResult result = co_await performing;
    // Without an answer there is no status to judge, so the error's own message is passed on. Any
    // answer, whatever its status, goes to mintAnswer().
    if (!result.hasAnswer())
        co_return MintResult{std::nullopt, result.error().message};
    co_return mintAnswer(result.answer().statusCode, result.answer().body);
}

// Edits the sidecar as plain JSON rather than through SidecarData, so keys that type doesn't know
// are kept. A sidecar that can't be read or isn't a JSON object is left alone, and none is
// created. An earlier token is replaced.
void TrainerTokenClient::writeTokenToSidecar(const QUrl& recording, const QString& token)
{
    const QString path = CueManager::sidecarURL(recording.toLocalFile());
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
    if (!bytes)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return;
    QJsonObject object = document.object();
    object.insert(QStringLiteral("trainerToken"), token);
    // A failed write leaves the sidecar as it was. Keys come out sorted.
    (void)writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The checks run from cues to existing token to sign-in, so a recording that already has a token
// needs neither an account nor a request.
QCoro::Task<TrainerTokenClient::EnableOutcome> TrainerTokenClient::enableOnlineTraining(
    QUrl recording, std::optional<QString> accessToken, ShowTiming timing, Route route)
{
    const QString path = recording.toLocalFile();
    // Every await goes through a named future or task (see mint).
    // The recording is read and written on its folder's queue.
    const QString folder = FolderQueues::folderOf(path);
    QFuture<std::optional<SidecarData>> reading = FolderQueues::future(folder, [path] { return trainerLatestMetadata(path); });
    const std::optional<SidecarData> metadata = co_await reading;
    // A recording that can't be read ends here too, since a read error counts as no metadata.
    if (!metadata || metadata->cues.isEmpty())
        co_return EnableOutcome{Outcome::noCues, {}, std::nullopt};

    // A token already in the recording is kept and no new one is minted; at most the show's timing
    // is added.
    if (metadata->trainerToken && !metadata->trainerToken->isEmpty()) {
        // Timing only fills a gap: a recording that already has two intervals keeps them, whatever
        // the show's timing says now.
        const bool addTiming = trainerHasIntervals(timing)
                               && (!metadata->timingIntervals || metadata->timingIntervals->isEmpty());
        std::optional<SidecarData> written;
        if (addTiming) {
            const SidecarData updated = withShowTiming(*metadata, timing);
            QFuture<std::optional<QString>> appending =
                FolderQueues::future(folder, [updated, path] { return trainerAppend(updated, path); });
            const std::optional<QString> failure = co_await appending;
            // Set only when the append succeeded, so the caller gets metadata back only if it is
            // really in the file. The outcome is alreadyEnabled either way.
            if (!failure)
                written = updated;
        }
        co_return EnableOutcome{Outcome::alreadyEnabled, {}, written};
    }

    if (!accessToken || accessToken->isEmpty())
        co_return EnableOutcome{Outcome::notSignedIn, {}, std::nullopt};

    const QList<CueEvent> cues = metadata->cues;
    const QString token = *accessToken;
    QCoro::Task<MintResult> minting = mint(cues, token, route);
    const MintResult minted = co_await minting;
    if (!minted.token)
        co_return EnableOutcome{Outcome::failed, minted.errorMessage, std::nullopt};

    // Starts from the full metadata read above, so the appended version carries the cues and other
    // fields along with the new token.
    SidecarData updated = withShowTiming(*metadata, timing);
    updated.trainerToken = minted.token;
    QFuture<std::optional<QString>> appending =
        FolderQueues::future(folder, [updated, path] { return trainerAppend(updated, path); });
    const std::optional<QString> failure = co_await appending;
    // Returns before the sidecar is touched, so the sidecar doesn't get a token that the recording
    // lacks.
    if (failure)
        co_return EnableOutcome{Outcome::failed,
                                QStringLiteral("Couldn't write the token into the recording: ") + *failure, std::nullopt};
    const QString newToken = *minted.token;
    // The recording is what the next call checks for a token, so the sidecar comes second and its
    // result doesn't change the outcome.
    QFuture<void> sidecar = FolderQueues::future(folder, [recording, newToken] { writeTokenToSidecar(recording, newToken); });
    co_await sidecar;
    // Logs the bare file name, without its folder or the token.
    AppLogManager::shared().info(QStringLiteral("trainer"),
                                 QStringLiteral("enabled online training for ") + QFileInfo(path).fileName());
    // Hands back the metadata as appended, so the caller needn't read the recording again.
    co_return EnableOutcome{Outcome::enabled, {}, updated};
}

}  // namespace corvallet
