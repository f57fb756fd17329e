#pragma once

#include "foundation/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppState;
class FrameCaptureSlot;
struct CueEvent;

// Saves one reference still of the programme picture for each lighting cue of
// a take, a short while after the cue (or after an Eos cue's transition), as
// JPEG files in the take's "<movie>_snapshots" folder. It takes no picture
// itself: it arms the recorder's one-shot frame capture, which hands back the
// JPEG bytes of the next frame on the recorder's queue. A newer cue replaces
// a still that is scheduled but not yet armed. Main thread only, except the
// write, which runs where the recorder delivers the bytes.
class CueSnapshotManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int snapshotCount READ snapshotCount NOTIFY snapshotCountChanged)

public:
    static constexpr double kDefaultDelay = 2.0;
    static constexpr double kTransitionMargin = 0.4;

    explicit CueSnapshotManager(QObject* parent = nullptr);
    ~CueSnapshotManager() override;

    // Wired at start-up. The recorder's `captureNextFrame` slot; absent or
    // expired means no still is taken.
    void setRecorder(std::weak_ptr<FrameCaptureSlot> captureNextFrame);
    void setAppState(AppState* appState);
    // Where the wait runs; the main thread's scheduler unless set (tests).
    void setScheduler(Scheduler* scheduler);
    // The snapshots folder the open project supplies, if any (its override,
    // or "Snapshots" beside the saved project document). Installed by the
    // wiring; unset or none means stills go beside the movie file.
    void setProjectSnapshotsFolder(std::function<std::optional<QUrl>()> folder)
    {
        m_projectSnapshotsFolder = std::move(folder);
    }

    int snapshotCount() const { return m_snapshotCount; }
    std::optional<QUrl> currentSnapshotDir() const { return m_currentSnapshotDir; }
    bool hasPendingWork() const { return m_pendingWork.isPending(); }

    // At the start of a take: the take's snapshot folder when the feature is
    // on (not created yet), otherwise none.
    void prepare(const QUrl& movieURL);
    // Cancels the scheduled still, sets the count to 0 and forgets the folder.
    // A capture already armed in the recorder is still written.
    void reset();
    // Schedules the still for `cue`; the caller passes currentSnapshotDir().
    void captureSnapshot(const CueEvent& cue, const std::optional<QUrl>& folder);

    // "cue_<page>_<number>_<timecode with '.' for ':'>.jpg", with anything
    // that would leave the folder replaced.
    static QString snapshotFileName(const CueEvent& cue);
    // Seconds between the cue and the still.
    static double snapshotWait(const CueEvent& cue, double delay, bool afterTransition);
    // The folder `<movie name without extension>_snapshots` inside `parent`,
    // or beside the movie when there is no parent.
    static QUrl snapshotFolder(const QUrl& movieURL, const std::optional<QUrl>& parent);

signals:
    void snapshotCountChanged();
    void currentSnapshotDirChanged();

private:
    void armFrameCapture(const QUrl& fileURL, const QUrl& folderURL);
    static void writeSnapshot(const QByteArray& jpeg, const QUrl& fileURL, const QUrl& folderURL,
                              QPointer<CueSnapshotManager> manager);
    void setCurrentSnapshotDir(std::optional<QUrl> folder);
    void setSnapshotCount(int count);
    Scheduler& scheduler() const;

    std::weak_ptr<FrameCaptureSlot> m_recorder;
    QPointer<AppState> m_appState;
    Scheduler* m_scheduler = nullptr;
    DelayedWork m_pendingWork;
    int m_snapshotCount = 0;
    std::optional<QUrl> m_currentSnapshotDir;
    std::function<std::optional<QUrl>()> m_projectSnapshotsFolder;
};

}  // namespace corvallet
