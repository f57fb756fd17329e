#pragma once

#include "foundation/Tasks.h"
#include "model/CueEvent.h"
#include "timecode/TimecodeRecovery.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// "Recover Timecode from Audio…" of the playback screen: scans the loaded
// recording's audio for LTC on the thread pool, stamps every recorded cue
// that falls inside a run, saves the result into the recording and reports it
// in one toast. Texts are written at the take's own frame rate.
//
// Main thread; the scan alone runs away from it, and its result is applied
// only while the same file is still loaded.
class PlaybackTimecodeRecovery : public QObject {
    Q_OBJECT

public:
    using Scanner = std::function<std::optional<TimecodeRecovery::Result>(
        const QString& path, const QList<std::pair<QUuid, double>>& cues, double fps, const CancelToken& cancel)>;

    struct Hooks {
        std::function<std::optional<QUrl>()> loadedURL;
        std::function<QList<CueEvent>()> cues;
        // The take's frame rate (its metadata's, else the player's).
        std::function<double()> frameRate;
        // Stamps the cues and stores the runs; whether the metadata was written.
        std::function<bool(const TimecodeRecovery::Result& result, const QString& path)> applyRecoveredTimecode;
        std::function<void()> reloadLTCMarkers;
    };

    explicit PlaybackTimecodeRecovery(Hooks hooks, Scanner scanner = {}, QObject* parent = nullptr);
    ~PlaybackTimecodeRecovery() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // The menu command's request (already cleared by the caller).
    void recoverTimecodeFromAudio();

signals:
    // One line for the screen's toast.
    void toast(const QString& text);
    // A scan's result was applied or dropped.
    void finished();

private:
    void apply(const QUrl& url, const std::optional<TimecodeRecovery::Result>& result);

    Hooks m_hooks;
    Scanner m_scanner;
    CancelToken m_cancel;
};

}  // namespace corvallet
