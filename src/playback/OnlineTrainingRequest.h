#pragma once

#include "model/ShowIntervalTiming.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The playback screen's side of "Enable Online Training…": checks that a
// recording is loaded, reads the project's timing cues when asked (later edits
// do not reach the request), hands both with the account's token to the
// trainer client and reports the outcome in one line. The trainer client is a
// seam (it writes the token into the recording only on success).
//
// Main thread; the mint answers on the main thread.
class OnlineTrainingRequest : public QObject {
    Q_OBJECT

public:
    enum class Outcome { enabled, alreadyEnabled, noCues, notSignedIn, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString message;  // the service's text for `failed`
    };
    struct Timing {
        std::optional<double> showStartCue;
        QList<ShowIntervalTiming> intervals;
        std::optional<double> showEndCue;
    };
    using Mint = std::function<void(const QUrl& recording, const std::optional<QString>& accessToken,
                                    const Timing& timing, std::function<void(Result)> done)>;

    struct Hooks {
        std::function<std::optional<QUrl>()> loadedURL;
        std::function<Timing()> timing;
        std::function<std::optional<QString>()> accessToken;
        Mint mint;
    };

    explicit OnlineTrainingRequest(Hooks hooks, QObject* parent = nullptr);

    void enableOnlineTraining();

    static QString outcomeText(const Result& result);

signals:
    void toast(const QString& text);

private:
    Hooks m_hooks;
};

}  // namespace corvallet
