#pragma once

#include "model/CueEvent.h"
#include "model/ShowIntervalTiming.h"
#include "model/SidecarData.h"
#include "trainer/TrainerCloud.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// Enables a recording for online show-calling practice: the cloud service
// mints a training token for the recording's cue list (each cue's time in the
// video and its number), and the token is written into the cue metadata
// appended to the movie (a new version; earlier ones stay) and into its
// "_cues.json" sidecar when there is one.
//
// The token is opaque: never shown, logged or parsed; a stored one only says
// that the recording is enabled. No state between calls.
//
// `enableOnlineTraining` starts and ends on the calling thread (the one the
// route's access manager lives on); the file reads and writes run on the
// global pool, the request suspends without blocking.
class TrainerTokenClient {
public:
    enum class Outcome { enabled, alreadyEnabled, noCues, notSignedIn, failed };
    struct EnableOutcome {
        Outcome outcome = Outcome::failed;
        // The text to show for `failed`.
        QString message;
        // The metadata written into the recording (for `enabled`, and for
        // `alreadyEnabled` when the show timing was added).
        std::optional<SidecarData> written;
    };

    // The project's show timing handed along with the request.
    struct ShowTiming {
        std::optional<QList<ShowIntervalTiming>> intervals;
        std::optional<double> showStartCue;
        std::optional<double> showEndCue;
    };

    struct MintResult {
        std::optional<QString> token;
        QString errorMessage;
    };

    using Route = TrainerCloud::Route;
    static Route sharedRoute() { return TrainerCloud::sharedRoute(); }

    static QCoro::Task<EnableOutcome> enableOnlineTraining(QUrl recording, std::optional<QString> accessToken,
                                                           ShowTiming timing, Route route = sharedRoute());
    // The token, or the refusal's text ("error" of the answer, else "Mint
    // failed (HTTP <status>)"), or the transport's own error text.
    static QCoro::Task<MintResult> mint(QList<CueEvent> cues, QString accessToken, Route route = sharedRoute());
    // Sets "trainerToken" in the sidecar beside the movie when one exists and
    // reads as a JSON object; everything else is kept. Failures are ignored.
    static void writeTokenToSidecar(const QUrl& recording, const QString& token);

    // The body the mint sends: {"cues": [{"videoTimestamp", "cueNumber"}, ...]}.
    static QByteArray mintBody(const QList<CueEvent>& cues);
    static MintResult mintAnswer(int statusCode, const QByteArray& body);
    // The metadata with the show timing applied when the timing has intervals.
    static SidecarData withShowTiming(SidecarData metadata, const ShowTiming& timing);
};

}  // namespace corvallet
