#include "notesserver/NoteSnapshotManager.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/DeviceShares.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieImageGenerator.h"
#include "recording/FrameCaptureSlot.h"
#include "recording/TakeStillFiles.h"
#include "shared-client/TelemetrySink.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

namespace corvallet {

namespace {

std::optional<QUrl>& noteSnapshotActiveDir()
{
    static std::optional<QUrl> folder;
    return folder;
}


void noteSnapshotReportFailure(const QString& message)
{
    AppLogManager::shared().log(QStringLiteral("ERROR"), QStringLiteral("note-snapshot"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("note-snapshot"), message);
}

// The movie's picture at `seconds` (0 when negative, within half a second
// either way), fitted within 1280 x 720, as JPEG at quality 80. Blocking.
std::optional<QByteArray> noteStillFromMovie(const QString& path, double seconds)
{
    MovieImageGenerator::Options options;
    options.maximumWidth = 1280;
    options.maximumHeight = 720;
    options.toleranceBefore = 0.5;
    options.toleranceAfter = 0.5;
    auto generator = MovieImageGenerator::open(path, options);
    if (!generator)
        return std::nullopt;
    const double at = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    const Expected<QImage> image = (*generator)->copyImage(MediaTime::fromSeconds(at, 600));
    if (!image || image->isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "JPEG", 80) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

}  // namespace

NoteSnapshotManager::NoteSnapshotManager(QObject* parent) : QObject(parent)
{
    m_momentRetry.setSingleShot(true);
    connect(&m_momentRetry, &QTimer::timeout, this, &NoteSnapshotManager::startMomentReads);
}

NoteSnapshotManager::~NoteSnapshotManager() = default;

void NoteSnapshotManager::setRecorder(std::weak_ptr<FrameCaptureSlot> captureNextNoteFrame,
                                      std::function<bool()> isRecording)
{
    m_recorder = std::move(captureNextNoteFrame);
    m_isRecording = std::move(isRecording);
}

void NoteSnapshotManager::setAppState(AppState* appState)
{
    m_appState = appState;
}

void NoteSnapshotManager::setCueManager(CueManager* cueManager)
{
    m_cueManager = cueManager;
}

std::optional<QUrl> NoteSnapshotManager::activeSnapshotDir()
{
    return noteSnapshotActiveDir();
}

void NoteSnapshotManager::reset()
{
    if (const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock())
        recorder->clear();
    m_draftsAsked.clear();
    ++m_take;
    setSnapshotCount(0);
    setCurrentSnapshotDir(std::nullopt);
    noteSnapshotActiveDir() = std::nullopt;
    // The earlier take's moment reads not under way end here, said.
    startMomentReads();
}

void NoteSnapshotManager::prepareForTake(const QUrl& takeURL)
{
    m_takeURL = takeURL;
    if (!m_appState || !m_appState->noteSnapshotsEnabled()) {
        setCurrentSnapshotDir(std::nullopt);
    } else {
        const std::optional<QUrl> parent = projectSnapshotsFolder();
        setCurrentSnapshotDir(recordingSidecarURL(takeURL, QString::fromLatin1(kFolderSuffix), parent));
    }
    noteSnapshotActiveDir() = m_currentSnapshotDir;
}

void NoteSnapshotManager::captureForNote(const QUuid& noteID, const QString& device)
{
    if (!m_appState || !m_appState->noteSnapshotsEnabled())
        return;
    // A note locked to a frame keeps that frame: the next one may show
    // another scene altogether, seconds after the moment the note is about.
    if (const std::optional<QByteArray> locked = takeKeptFrame(noteID)) {
        queueStill(noteID, *locked, QStringLiteral("locked frame write failed: "));
        return;
    }
    const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock();
    if (!recorder || !m_currentSnapshotDir)
        return;
    if (!m_isRecording || !m_isRecording())
        return;
    const PendingStill still = stillFor(noteID);
    // The recorder's frame thread hands the bytes over; the disk work goes to
    // the still folder's queue so the frame thread is not held up by the disk.
    // Under the note's own key (the null key is the note sheet's): notes
    // within one frame each get it, and a note given its draft's frame
    // drops only its own.
    recorder->store(
        noteID,
        [still, guard = QPointer<NoteSnapshotManager>(this)](const QByteArray& jpeg) {
            queueWrite(still, jpeg, guard, QStringLiteral("write failed: "));
        },
        device, momentInsteadWhenGivenWay(noteID, device));
}

std::function<void()> NoteSnapshotManager::momentInsteadWhenGivenWay(const QUuid& noteID, const QString& device)
{
    return [noteID, device, take = m_take, guard = QPointer<NoteSnapshotManager>(this)] {
        runOnMain([noteID, device, take, guard] {
            if (guard)
                guard->stillFromMomentInstead(noteID, device, take);
        });
    };
}

void NoteSnapshotManager::stillFromMomentInstead(const QUuid& noteID, const QString& device, quint64 take)
{
    if (take != m_take)
        return;
    if (const NoteEvent* note = takeNote(noteID))
        captureForMoment(noteID, note->videoTimestamp, device);
}

const NoteEvent* NoteSnapshotManager::takeNote(const QUuid& noteID) const
{
    if (!m_cueManager)
        return nullptr;
    // The take's notes are set aside while a recording is open for review:
    // a note of the take is looked for there first, whatever is shown.
    for (const QList<NoteEvent>* list : {&m_cueManager->liveNotes(), &m_cueManager->notes()})
        for (const NoteEvent& note : *list)
            if (note.id == noteID)
                return &note;
    return nullptr;
}

void NoteSnapshotManager::draftCaptureGivenWay(const QUuid& draftID, quint64 take)
{
    const auto asked = std::find_if(m_draftsAsked.begin(), m_draftsAsked.end(),
                                    [&](const AskedFrame& entry) { return entry.draft == draftID; });
    if (take != m_take || asked == m_draftsAsked.end())
        return;
    const AskedFrame given = *asked;
    m_draftsAsked.erase(asked);
    if (!given.note.isNull())
        stillFromMomentInstead(given.note, given.device, take);
}

void NoteSnapshotManager::captureForMoment(const QUuid& noteID, double seconds, const QString& device)
{
    // The next frame, asked as the note arrived, is a later moment than the
    // note's: never its still.
    if (const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock())
        recorder->take(noteID);
    if (!m_appState || !m_appState->noteSnapshotsEnabled() || !m_currentSnapshotDir || m_takeURL.isEmpty())
        return;
    // A frame kept for the note is the one it is about.
    if (const std::optional<QByteArray> locked = takeKeptFrame(noteID)) {
        queueStill(noteID, *locked, QStringLiteral("locked frame write failed: "));
        return;
    }
    readMomentStill(stillFor(noteID), seconds, device);
}

void NoteSnapshotManager::readMomentStill(const PendingStill& still, double seconds, const QString& device)
{
    // One read a note: a note asked again (its draft's frame let go, then
    // its moment; sent again and again by its device) keeps the read it
    // has, running or waiting, and never starts it over.
    if (std::any_of(m_momentReads.cbegin(), m_momentReads.cend(), [&](const MomentRead& read) {
            return read.still.noteID == still.noteID && read.still.take == still.take;
        }))
        return;
    if (int(m_momentReads.size()) >= kMostMomentReads) {
        const auto out = entryGivingWay(m_momentReads.begin(), m_momentReads.end(), device,
                                        [](const MomentRead& read) { return read.device; });
        noteSnapshotReportFailure(QStringLiteral("no still for a note: %1 notes' moments are being read from the "
                                                 "take, and its device's oldest gave way")
                                      .arg(kMostMomentReads));
        m_momentReads.erase(out);
    }
    MomentRead read;
    read.serial = ++m_momentSerial;
    read.still = still;
    read.seconds = seconds;
    read.device = device;
    read.movie = m_takeURL.toLocalFile();
    m_momentReads.push_back(std::move(read));
    startMomentReads();
}

void NoteSnapshotManager::startMomentReads()
{
    // Read from the take's movie as written so far; when that cannot give the
    // frame yet (the writer has not got that far, or the file is read only
    // once finished), tried again later, and once more after the take ends.
    // Read on the take's folder's queue, one read a folder at a time, and
    // written on the still folder's.
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> nextDue;
    for (auto it = m_momentReads.begin(); it != m_momentReads.end();) {
        if (it->still.take != m_take) {
            if (!it->running) {
                noteSnapshotReportFailure(QStringLiteral("no frame in the take at the note's moment before the next "
                                                         "take began"));
                it = m_momentReads.erase(it);
                continue;
            }
        }
        const QString folder = FolderQueues::folderOf(it->movie);
        const bool reading = std::find(m_momentFoldersReading.begin(), m_momentFoldersReading.end(), folder)
                             != m_momentFoldersReading.end();
        if (it->running || reading) {
            ++it;
            continue;
        }
        if (it->notBefore > now) {
            nextDue = nextDue ? std::min(*nextDue, it->notBefore) : it->notBefore;
            ++it;
            continue;
        }
        it->running = true;
        m_momentFoldersReading.push_back(folder);
        FolderQueues::run(folder, [serial = it->serial, folder, seconds = it->seconds, path = it->movie,
                                   guard = QPointer<NoteSnapshotManager>(this)] {
            const std::optional<QByteArray> jpeg = noteStillFromMovie(path, seconds);
            runOnMain([guard, serial, folder, jpeg] {
                if (guard)
                    guard->momentReadEnded(serial, folder, jpeg);
            });
        });
        ++it;
    }
    if (nextDue) {
        const auto wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(*nextDue - now), std::chrono::milliseconds(1));
        if (!m_momentRetry.isActive() || m_momentRetry.remainingTimeAsDuration() > wait)
            m_momentRetry.start(wait);
    }
}

void NoteSnapshotManager::momentReadEnded(quint64 serial, const QString& folder, const std::optional<QByteArray>& jpeg)
{
    std::erase(m_momentFoldersReading, folder);
    const auto it = std::find_if(m_momentReads.begin(), m_momentReads.end(),
                                 [&](const MomentRead& read) { return read.serial == serial; });
    // Put out meanwhile (said then): its folder reads the next. One of a
    // take that has ended since is let go, and said, by the starts below as
    // those not begun are.
    if (it != m_momentReads.end()) {
        it->running = false;
        const PendingStill still = it->still;
        if (still.take == m_take && jpeg) {
            m_momentReads.erase(it);
            queueWrite(still, *jpeg, QPointer<NoteSnapshotManager>(this), QStringLiteral("moment still write failed: "));
        } else if (still.take == m_take) {
            const bool live = m_isRecording && m_isRecording();
            if (!live && it->attempt >= kMomentStillTriesAfterTake) {
                m_momentReads.erase(it);
                noteSnapshotReportFailure(QStringLiteral("no frame in the take at the note's moment"));
            } else {
                it->attempt = live ? 0 : it->attempt + 1;
                it->notBefore = std::chrono::steady_clock::now() + kMomentStillRetry;
            }
        }
    }
    startMomentReads();
}

void NoteSnapshotManager::keepLockedFrame(const QUuid& noteID, const QByteArray& jpeg)
{
    keepFrame(noteID, QString(), jpeg);
}

void NoteSnapshotManager::keepFrame(const QUuid& id, const QString& device, const QByteArray& jpeg)
{
    if (jpeg.isEmpty())
        return;
    std::erase_if(m_draftFrames, [&](const KeptFrame& entry) { return entry.id == id; });
    if (int(m_draftFrames.size()) >= kMaxDraftFrames)
        m_draftFrames.erase(entryGivingWay(m_draftFrames.begin(), m_draftFrames.end(), device,
                                           [](const KeptFrame& entry) { return entry.device; }));
    m_draftFrames.push_back(KeptFrame{id, device, jpeg});
}

std::optional<QByteArray> NoteSnapshotManager::takeKeptFrame(const QUuid& id)
{
    const auto it = std::find_if(m_draftFrames.begin(), m_draftFrames.end(),
                                 [&](const KeptFrame& entry) { return entry.id == id; });
    if (it == m_draftFrames.end())
        return std::nullopt;
    QByteArray jpeg = std::move(it->jpeg);
    m_draftFrames.erase(it);
    return jpeg;
}

NoteSnapshotManager::PendingStill NoteSnapshotManager::stillFor(const QUuid& noteID) const
{
    PendingStill still;
    still.folder = *m_currentSnapshotDir;
    still.name = snapshotFileName(noteID);
    still.file = QUrl::fromLocalFile(QDir(still.folder.toLocalFile()).filePath(still.name));
    still.noteID = noteID;
    still.take = m_take;
    return still;
}

bool NoteSnapshotManager::queueStill(const QUuid& noteID, const QByteArray& jpeg, const QString& failurePrefix)
{
    if (!m_currentSnapshotDir)
        return false;
    queueWrite(stillFor(noteID), jpeg, QPointer<NoteSnapshotManager>(this), failurePrefix);
    return true;
}

void NoteSnapshotManager::queueWrite(const PendingStill& still, const QByteArray& jpeg,
                                     QPointer<NoteSnapshotManager> manager, const QString& failurePrefix)
{
    FolderQueues::run(still.folder.toLocalFile(), [still, jpeg, manager, failurePrefix] {
        writeStill(still, jpeg, manager, failurePrefix);
    });
}

void NoteSnapshotManager::captureDraftFrame(const QUuid& draftID, const QString& device)
{
    if (!m_appState || !m_appState->noteSnapshotsEnabled())
        return;
    const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock();
    if (!recorder || !m_isRecording || !m_isRecording())
        return;
    std::erase_if(m_draftsAsked, [&](const AskedFrame& entry) { return entry.draft == draftID; });
    if (int(m_draftsAsked.size()) >= kMaxDraftFrames) {
        const auto out = entryGivingWay(m_draftsAsked.begin(), m_draftsAsked.end(), device,
                                        [](const AskedFrame& entry) { return entry.device; });
        recorder->take(out->draft);
        m_draftsAsked.erase(out);
    }
    m_draftsAsked.push_back(AskedFrame{draftID, device, QUuid()});
    recorder->store(
        draftID,
        [draftID, device, take = m_take, guard = QPointer<NoteSnapshotManager>(this)](const QByteArray& jpeg) {
            runOnMain([draftID, device, take, jpeg, guard] {
                if (guard)
                    guard->draftFrameCame(draftID, device, take, jpeg);
            });
        },
        device,
        [draftID, take = m_take, guard = QPointer<NoteSnapshotManager>(this)] {
            runOnMain([draftID, take, guard] {
                if (guard)
                    guard->draftCaptureGivenWay(draftID, take);
            });
        });
}

void NoteSnapshotManager::draftFrameCame(const QUuid& draftID, const QString& device, quint64 take,
                                         const QByteArray& jpeg)
{
    const auto asked = std::find_if(m_draftsAsked.begin(), m_draftsAsked.end(),
                                    [&](const AskedFrame& entry) { return entry.draft == draftID; });
    if (asked == m_draftsAsked.end() || take != m_take) {
        if (take == m_take)
            keepFrame(draftID, device, jpeg);
        return;
    }
    const QUuid note = asked->note;
    m_draftsAsked.erase(asked);
    if (note.isNull())
        keepFrame(draftID, device, jpeg);
    else
        queueStill(note, jpeg, QStringLiteral("draft attach failed: "));
}

bool NoteSnapshotManager::attachDraftFrame(const QUuid& draftID, const QUuid& noteID, const QString& device)
{
    const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock();
    if (const std::optional<QByteArray> jpeg = takeKeptFrame(draftID)) {
        if (recorder)
            recorder->take(noteID);
        return queueStill(noteID, *jpeg, QStringLiteral("draft attach failed: "));
    }
    // The draft's frame has not come (a recorder that is behind, a note
    // sent as soon as it was begun): the frame asked for the draft, the
    // moment the crew member reacted, is the note's still once it comes,
    // not the later one asked for as the note came in.
    const auto asked = std::find_if(m_draftsAsked.begin(), m_draftsAsked.end(),
                                    [&](const AskedFrame& entry) { return entry.draft == draftID; });
    if (asked == m_draftsAsked.end()) {
        // Its frame was let go (frames kept for other devices' drafts since)
        // or never asked for: a note whose moment the take has passed takes
        // the still of that moment from the take's movie, not the next frame.
        const NoteEvent* note = takeNote(noteID);
        const double position = m_appState ? m_appState->recordingTimestamp : 0.0;
        if (note && m_isRecording && m_isRecording() && std::isfinite(position)
            && position - note->videoTimestamp > kMomentPassed)
            captureForMoment(noteID, note->videoTimestamp, device);
        return false;
    }
    if (recorder && m_currentSnapshotDir && recorder->take(draftID)) {
        // Still waiting for its frame: that frame is written as the note's
        // still straight from the recorder, as a note's own capture is,
        // under the draft's device's share of the recorder's keys.
        const QString device = asked->device;
        m_draftsAsked.erase(asked);
        recorder->take(noteID);
        recorder->store(
            draftID,
            [still = stillFor(noteID), guard = QPointer<NoteSnapshotManager>(this)](const QByteArray& jpeg) {
                queueWrite(still, jpeg, guard, QStringLiteral("draft attach failed: "));
            },
            device, momentInsteadWhenGivenWay(noteID, device));
        return false;
    }
    // Its frame is on its way here: it goes to the note as it comes.
    asked->note = noteID;
    if (recorder)
        recorder->take(noteID);
    return false;
}

void NoteSnapshotManager::writeStill(const PendingStill& still, const QByteArray& jpeg,
                                     QPointer<NoteSnapshotManager> manager, const QString& failurePrefix)
{
    const Expected<void> written = writeTakeStill(still.folder, still.file, jpeg);
    if (!written) {
        noteSnapshotReportFailure(failurePrefix + written.error().message);
        return;
    }
    runOnMain([manager, still, jpeg] {
        if (manager)
            manager->stillSaved(still, jpeg);
    });
}

void NoteSnapshotManager::stillSaved(const PendingStill& still, const QByteArray& jpeg)
{
    if (still.take != m_take)
        return;
    if (m_cueManager)
        m_cueManager->setNoteSnapshotFilename(still.name, still.noteID);
    setSnapshotCount(m_snapshotCount + 1);
    emit snapshotCaptured(still.noteID, jpeg);
}

void NoteSnapshotManager::capturePlaybackStill(const QUrl& movieURL, const QUuid& noteID, double seconds,
                                               const std::optional<QUrl>& projectSnapshotsFolder,
                                               std::function<void(std::optional<QString> fileName)> done)
{
    // The movie is read on its folder's queue and the still written on the
    // still folder's: a folder that does not answer holds no other take's.
    FolderQueues::run(FolderQueues::folderOf(movieURL.toLocalFile()), [movieURL, noteID, seconds,
                                                                       projectSnapshotsFolder, done = std::move(done)] {
        const auto finish = [done](std::optional<QString> name) {
            runOnMain([done, name] {
                if (done)
                    done(name);
            });
        };
        const std::optional<QByteArray> jpeg = noteStillFromMovie(movieURL.toLocalFile(), seconds);
        if (!jpeg) {
            finish(std::nullopt);
            return;
        }
        const QUrl folder = recordingSidecarURL(movieURL, QString::fromLatin1(kFolderSuffix), projectSnapshotsFolder);
        FolderQueues::run(folder.toLocalFile(), [folder, noteID, jpeg = *jpeg, finish] {
            const QString name = snapshotFileName(noteID);
            const Expected<void> written =
                writeTakeStill(folder, QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name)), jpeg);
            if (!written) {
                noteSnapshotReportFailure(QStringLiteral("playback still failed: ") + written.error().message);
                finish(std::nullopt);
                return;
            }
            finish(name);
        });
    });
}

QUrl NoteSnapshotManager::resolvedSidecarFolder(const QUrl& takeURL, const QString& suffix,
                                                const std::optional<QUrl>& projectSnapshotsFolder)
{
    const QFileInfo take(takeURL.toLocalFile());
    const QString folderName = take.completeBaseName() + suffix;
    if (projectSnapshotsFolder) {
        const QString candidate = QDir(projectSnapshotsFolder->toLocalFile()).filePath(folderName);
        if (QFileInfo(candidate).isDir())
            return QUrl::fromLocalFile(candidate);
    }
    return QUrl::fromLocalFile(take.dir().filePath(folderName));
}

QString NoteSnapshotManager::snapshotFileName(const QUuid& noteID)
{
    return QStringLiteral("note_") + noteID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
}

void NoteSnapshotManager::setCurrentSnapshotDir(std::optional<QUrl> folder)
{
    if (m_currentSnapshotDir == folder)
        return;
    m_currentSnapshotDir = std::move(folder);
    emit currentSnapshotDirChanged();
}

void NoteSnapshotManager::setSnapshotCount(int count)
{
    if (m_snapshotCount == count)
        return;
    m_snapshotCount = count;
    emit snapshotCountChanged();
}

}  // namespace corvallet
