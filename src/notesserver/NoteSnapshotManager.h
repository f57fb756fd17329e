#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvallet {

class AppState;
class CueManager;
class FrameCaptureSlot;

// Owns the note stills of a take: for a note made while recording it arms the
// recorder's one-shot note frame capture, writes the JPEG bytes the recorder
// hands back as "note_<NOTE ID>.jpg" into the take's "<take>_note_snapshots"
// folder and records the file name on the note. The folder is chosen when the
// take begins (and only if note stills are on then); it is created on the
// first write. Main thread, except the disk work, which runs on the queue of
// the folder it reads or writes (FolderQueues): a still folder or take folder
// that does not answer holds no other take's stills.
class NoteSnapshotManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int snapshotCount READ snapshotCount NOTIFY snapshotCountChanged)

public:
    static constexpr const char* kFolderSuffix = "_note_snapshots";

    explicit NoteSnapshotManager(QObject* parent = nullptr);
    ~NoteSnapshotManager() override;

    // Wired at start-up: the recorder's note capture slot (expired: no
    // stills) and whether it is recording now.
    void setRecorder(std::weak_ptr<FrameCaptureSlot> captureNextNoteFrame, std::function<bool()> isRecording);
    void setAppState(AppState* appState);
    // Receives the file name of each still on its note.
    void setCueManager(CueManager* cueManager);
    // The open project's snapshot folder, if it has one; unset or none: the
    // stills go beside the take.
    void setProjectSnapshotsFolder(std::function<std::optional<QUrl>()> folder)
    {
        m_projectSnapshotsFolder = std::move(folder);
    }
    std::optional<QUrl> projectSnapshotsFolder() const
    {
        return m_projectSnapshotsFolder ? m_projectSnapshotsFolder() : std::nullopt;
    }

    int snapshotCount() const { return m_snapshotCount; }
    std::optional<QUrl> currentSnapshotDir() const { return m_currentSnapshotDir; }
    // The still folder of the take that began last, kept after it ends until
    // the next one begins: where the notes server looks for stills. Main thread.
    static std::optional<QUrl> activeSnapshotDir();

    // As a take begins: drops a capture armed for the previous take (also
    // one armed by another part of the application: the slot is shared),
    // sets the count to 0 and forgets the folder. A still of the previous
    // take already on its way to disk is written but no longer counted.
    void reset();
    // Then, with the new take's file: its still folder when note stills are
    // on, otherwise none for the whole take. Nothing is created yet.
    void prepareForTake(const QUrl& takeURL);
    // A note was added to the open take: its still is the frame kept for it
    // by keepLockedFrame (the moment the note is about), else the next frame
    // the recorder writes. Nothing when stills are off, no folder was chosen
    // at the take's start, or nothing records. A later note before that
    // frame takes the capture over. Asked in the share of `device` (the
    // crew page's network or station that sent the note; none: this
    // computer's own) of the recorder's frames.
    void captureForNote(const QUuid& noteID, const QString& device = QString());
    // A note stored at a moment already past (a crew note a page had to
    // keep and sent later): its still is the take's frame at `seconds`, read
    // from the take's movie off the main thread, from what the writer has
    // written so far or else from the finished file. `device` is the crew
    // page's network that sent it (none: this computer's own). The note's
    // capture of the next frame, armed as it arrived, is dropped, and a read
    // asked for the note before is kept: one read a note.
    void captureForMoment(const QUuid& noteID, double seconds, const QString& device = QString());
    // The frame a note was locked to (the one its sheet showed and the
    // drawing was made on), kept until the note arrives through
    // captureForNote; it replaces one kept for the same note before. This
    // computer's own: kept among the phones' frames as one device's.
    void keepLockedFrame(const QUuid& noteID, const QByteArray& jpeg);

    // A crew page of `device` (its network, as the notes server names it)
    // opened a note draft while recording: the next frame the recorder
    // writes is kept for it in memory (the moment the crew member reacted).
    // Each draft's capture is its own: another phone's draft or a note asked
    // for within the same frame leaves it armed.
    void captureDraftFrame(const QUuid& draftID, const QString& device);
    // The draft's note arrived: when the draft's frame is kept, the capture
    // armed for the note itself is dropped and that frame, when the take
    // has a still folder, is written as the note's still (true: a write was
    // queued). When the frame asked for the draft has not come yet, the
    // note's own capture (a later moment) is dropped too and that frame is
    // the note's still once it comes; a draft whose frame was let go or
    // never asked for leaves the note's own capture armed, unless the take
    // has passed the note's moment by kMomentPassed: its still is then read
    // from the take's movie at that moment.
    bool attachDraftFrame(const QUuid& draftID, const QUuid& noteID, const QString& device = QString());
    // Frames waiting for their note, and drafts whose frame is asked for:
    // each list never more than kMaxDraftFrames, shared by the devices (one
    // more puts out the oldest of the device holding the most,
    // entryGivingWay: a phone opening draft after draft pushes out only its
    // own).
    int draftFrameCount() const { return int(m_draftFrames.size()); }
    static constexpr int kMaxDraftFrames = 32;
    // How far the take may be past a note's moment for the next frame to
    // stand for it (a few frames).
    static constexpr double kMomentPassed = 0.25;

    // A note added during playback: the movie's picture at `seconds` (0 when
    // negative, within half a second either way), fitted within 1280 x 720,
    // JPEG at quality 80, written as the note's still into the take's still
    // folder (the project's snapshot folder when given). Off the main
    // thread; `done` gets the file name, or none when nothing was saved, on
    // the main thread. Touches neither the count nor the note.
    static void capturePlaybackStill(const QUrl& movieURL, const QUuid& noteID, double seconds,
                                     const std::optional<QUrl>& projectSnapshotsFolder,
                                     std::function<void(std::optional<QString> fileName)> done);
    // Where to look for a take's sidecar stills: the project's snapshot
    // folder's "<take stem><suffix>" when it exists, else the take's own.
    static QUrl resolvedSidecarFolder(const QUrl& takeURL, const QString& suffix,
                                      const std::optional<QUrl>& projectSnapshotsFolder);

    // "note_" + the id in upper-case hexadecimal with hyphens + ".jpg".
    static QString snapshotFileName(const QUuid& noteID);

signals:
    void snapshotCountChanged();
    void currentSnapshotDirChanged();
    // After each still of the take is saved and named on its note: the note
    // id and the JPEG bytes (the cloud upload).
    void snapshotCaptured(const QUuid& noteID, const QByteArray& jpeg);

private:
    struct PendingStill {
        QUrl folder;
        QUrl file;
        QString name;
        QUuid noteID;
        quint64 take = 0;
    };

    static void writeStill(const PendingStill& still, const QByteArray& jpeg, QPointer<NoteSnapshotManager> manager,
                           const QString& failurePrefix);
    // Writes the still on its folder's queue. Any thread.
    static void queueWrite(const PendingStill& still, const QByteArray& jpeg, QPointer<NoteSnapshotManager> manager,
                           const QString& failurePrefix);
    void stillSaved(const PendingStill& still, const QByteArray& jpeg);
    // Writes `jpeg` as the note's still into the take's folder; false when
    // the take has none.
    bool queueStill(const QUuid& noteID, const QByteArray& jpeg, const QString& failurePrefix);
    // The still of `noteID` in the take's folder (which must be chosen).
    PendingStill stillFor(const QUuid& noteID) const;
    // One read of a past moment's frame, and the retries while the movie
    // cannot give it yet.
    void readMomentStill(const PendingStill& still, double seconds, const QString& device);
    static constexpr std::chrono::milliseconds kMomentStillRetry{5000};
    static constexpr int kMomentStillTriesAfterTake = 6;
    // The past moments' reads asked for and not ended (running, waiting
    // their turn or their retry), oldest first: a folder reads one at a time
    // on its queue, so however many notes of past moments come, the take's
    // other work on its folder waits for one read at most. At most
    // kMostMomentReads, shared by the devices (one more puts out the oldest
    // of the device holding the most, entryGivingWay); a read put out is
    // said, its note kept without its still.
    struct MomentRead {
        quint64 serial = 0;
        PendingStill still;
        double seconds = 0;
        int attempt = 0;
        QString device;
        QString movie;
        bool running = false;
        std::chrono::steady_clock::time_point notBefore{};
    };
    std::deque<MomentRead> m_momentReads;
    // The folders with a moment read on their queue.
    std::vector<QString> m_momentFoldersReading;
    quint64 m_momentSerial = 0;
    // Runs startMomentReads when the next read waiting its retry is due.
    QTimer m_momentRetry;
    void startMomentReads();
    void momentReadEnded(quint64 serial, const QString& folder, const std::optional<QByteArray>& jpeg);

public:
    static constexpr int kMostMomentReads = 256;
    // The moment reads not ended.
    int momentReadCount() const { return int(m_momentReads.size()); }

private:
    // The kept frame of `id` (draft or note), taken out of the list.
    std::optional<QByteArray> takeKeptFrame(const QUuid& id);
    void keepFrame(const QUuid& id, const QString& device, const QByteArray& jpeg);
    void setCurrentSnapshotDir(std::optional<QUrl> folder);
    void setSnapshotCount(int count);

    std::weak_ptr<FrameCaptureSlot> m_recorder;
    std::function<std::optional<QUrl>()> m_projectSnapshotsFolder;
    std::function<bool()> m_isRecording;
    QPointer<AppState> m_appState;
    QPointer<CueManager> m_cueManager;
    // Counts take starts, so a still of an earlier take is not counted.
    quint64 m_take = 0;
    int m_snapshotCount = 0;
    std::optional<QUrl> m_currentSnapshotDir;
    QUrl m_takeURL;
    // Oldest first; `device` is none for this computer's own.
    struct KeptFrame {
        QUuid id;
        QString device;
        QByteArray jpeg;
    };
    std::vector<KeptFrame> m_draftFrames;
    // Drafts whose frame is asked for and not yet here, oldest first (at
    // most kMaxDraftFrames), with the note that came before it, if one did.
    struct AskedFrame {
        QUuid draft;
        QString device;
        QUuid note;
    };
    std::vector<AskedFrame> m_draftsAsked;
    void draftFrameCame(const QUuid& draftID, const QString& device, quint64 take, const QByteArray& jpeg);
    // A capture asked of the recorder for a note was put out by other
    // devices' asks before the next frame: the note's still is read from the
    // take's movie at its moment instead (a note of take `take` only).
    void stillFromMomentInstead(const QUuid& noteID, const QString& device, quint64 take);
    // The note of this take with that id, wherever its list is now.
    const NoteEvent* takeNote(const QUuid& noteID) const;
    std::function<void()> momentInsteadWhenGivenWay(const QUuid& noteID, const QString& device);
    // The recorder put out the capture asked for `draftID`: the draft's
    // frame is let go (its note, come or to come, reads its moment).
    void draftCaptureGivenWay(const QUuid& draftID, quint64 take);
};

}  // namespace corvallet
