#pragma once

#include "foundation/Tasks.h"
#include "model/CallScorecard.h"
#include "trainer/TrainerCloud.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// Sends a scored practice run to the cloud service's run report endpoint in
// the background after every run: the scored calls' facts, the show, the
// caller, the recording's name and an identity of its file (size, duration,
// SHA-256 digest). The account's access token, when there is one, lets the
// service file the run under the account. The outcome only reaches the log
// (category "trainer") and, for a refusal or failure, telemetry.
//
// The application signs nothing: the service scores and signs the run.
// attest() starts and ends on the calling thread (the one the route's access
// manager lives on); the file's facts and digest are read at a low priority on
// its folder's queue of long work (FolderQueues::futureLongWithin), so a
// recording folder that does not answer holds no other folder's digest nor
// more than one thread, and given up when `cancel` is cancelled.
class TrainerAttestClient {
public:
    // The digests one folder may have queued (the one under way included);
    // past it a recording of that folder is sent, or certified, without one.
    static constexpr int kDigestsWaitingAFolder = 4;

    struct Result {
        bool logged = false;
        std::optional<QString> certificateURL;
        bool operator==(const Result&) const = default;
    };

    // What is read of a recording file off the main thread. Each fact is
    // none when it cannot be read.
    struct RecordingFacts {
        std::optional<qint64> sizeBytes;
        std::optional<QDateTime> createdAt;
        // The file's own duration (only when asked for), finite and > 0.
        std::optional<double> durationSeconds;
        std::optional<QString> sha256;
    };

    static QCoro::Task<std::optional<Result>> attest(CallScorecard card, std::optional<QUrl> recordingURL,
                                                     QString caller, QString show, std::optional<double> duration,
                                                     int cueCount, std::optional<QString> token,
                                                     CancelToken cancel = CancelToken(),
                                                     TrainerCloud::Route route = TrainerCloud::sharedRoute());

    // {"cueId", "kind", "chip", "recordedTime", "goTime"?, "stbyTime"?}.
    static QJsonObject callEntry(const ScoredCall& call);
    // The text after the department label in a call's chip: the cue number
    // text as given, else the number with "%g".
    static QString chipNumber(const ScoredCall& call);
    // The attest body's "fileMeta" and the whole body, given the facts read.
    static QJsonObject attestFileMeta(const std::optional<QUrl>& recordingURL, const RecordingFacts& facts,
                                      std::optional<double> duration, int cueCount);
    static QJsonObject attestBody(const CallScorecard& card, const std::optional<QUrl>& recordingURL,
                                  const QString& caller, const QString& show, const QJsonObject& fileMeta,
                                  const std::optional<QString>& digest);

    // The SHA-256 digest of the file, on its folder's queue of long work; none
    // when the file cannot be read, its folder has no room for it or the
    // token was cancelled.
    static QCoro::Task<std::optional<QString>> fileHash(QString path, CancelToken cancel = CancelToken());
    // Size, creation date, digest and (when asked) duration, on its folder's
    // queue of long work; none of them when the folder has no room for it.
    static QCoro::Task<RecordingFacts> recordingFacts(QString path, bool withDuration, CancelToken cancel);
    // The same, blocking, on the calling thread.
    static RecordingFacts readRecordingFacts(const QString& path, bool withDuration, const CancelToken& cancel);
};

}  // namespace corvallet
