#include "ui/live/LiveTake.h"

#include "cues/InterruptedTakeRecovery.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserFileWrites.h"
#include "log/AppLog.h"
#include "model/TakeCompanionFiles.h"
#include "recorder/TakeRecordWrites.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace corvallet {

namespace {

const QString kLiveTakeRecordCategory = QStringLiteral("recording");

// The records of unfinished takes waiting for (or being written into) each
// folder, within kRecordsWaitingAFolder a folder.
class RecordsWaitingBeside {
public:
    bool take(const QString& folder)
    {
        std::lock_guard held(m_lock);
        int& waiting = m_folders[folder];
        if (waiting >= LiveTake::kRecordsWaitingAFolder)
            return false;
        ++waiting;
        return true;
    }
    void giveBack(const QString& folder)
    {
        std::lock_guard held(m_lock);
        const auto found = m_folders.find(folder);
        if (found != m_folders.end() && --found->second <= 0)
            m_folders.erase(found);
    }

private:
    std::mutex m_lock;
    std::map<QString, int> m_folders;
};

RecordsWaitingBeside& recordsWaitingBeside()
{
    // Never destroyed: a write held by its folder may end as the process does.
    static RecordsWaitingBeside* const instance = new RecordsWaitingBeside;
    return *instance;
}

}  // namespace

// One write of an unfinished take's record, from the backup to the write
// beside its movie; it ends as a write of that record once it has run or
// failed.
struct LiveTake::RecordBeside {
    SidecarData record;
    QString sidecar;
    QString moviePath;
    CueBackupStore backups;
    std::function<void(const QString&)> failed;
    std::function<void()> saved;
    std::shared_ptr<void> held;
    // Its folder's room among the records waiting, given back as it ends.
    QString folder;
    bool hasRoom = false;
    QString backup;
    QString backupError;
    bool ended = false;

    void end(bool written = true)
    {
        if (std::exchange(ended, true))
            return;
        if (std::exchange(hasRoom, false))
            recordsWaitingBeside().giveBack(folder);
        TakeRecordWrites::end(moviePath, written);
        held.reset();
    }
    void fail(QString message)
    {
        if (!backup.isEmpty())
            message += QStringLiteral(" They are in the application's cue backup: ") + backup;
        else
            message += QStringLiteral(" No cue backup could be written either: ") + backupError;
        applog::error(kLiveTakeRecordCategory, message, true);
        if (failed)
            runOnMain([failed = std::move(failed), message] { failed(message); });
        end(false);
    }
    ~RecordBeside()
    {
        // A write let go unrun (its queue went with the process) still ends.
        end(false);
    }
};

LiveTake::LiveTake(CueManager& cues, SessionFilename info, QString moviePath)
    : m_cues(cues), m_info(std::move(info)), m_moviePath(std::move(moviePath))
{
}

LiveTake::~LiveTake() = default;

void LiveTake::onDisk(std::function<void()> work)
{
    // On its folder's queue: the takes of a folder that hangs wait there on
    // one thread however many they are, and hold no other folder's work.
    // Nothing joins that thread, so the work is counted until it has run: a
    // quit waits for it.
    FolderQueues::run(FolderQueues::folderOf(m_moviePath),
                      [held = UserFileWrites::beginFile(m_moviePath), work = std::move(work)]() mutable {
                          work();
                          held.reset();
                      });
}

void LiveTake::startRecoveryAutosave()
{
    if (!m_held || m_autosaving)
        return;
    m_cues.startRecoveryAutosave(recoveryPath(), autosaveSeconds);
    m_autosaving = true;
}

void LiveTake::endRecoveryAutosave()
{
    if (!m_autosaving)
        return;
    m_autosaving = false;
    if (!m_held)
        return;
    // Nothing to write once the final save took the file away.
    if (m_cues.recoveryURL() == recoveryPath())
        (void)m_cues.writeRecoveryFile(recoveryPath());
    m_cues.stopRecoveryAutosave();
}

void LiveTake::detach()
{
    if (!m_held)
        return;
    // A library recording under review gives the live take back first.
    m_cues.restoreStashedLiveTake();
    m_kept = m_cues.liveTakeRecord();
    m_held = false;
    // The file is still this take's while its final save has not removed it.
    const bool recoveryKept = m_autosaving && m_cues.recoveryURL() == recoveryPath();
    if (m_autosaving) {
        m_cues.stopRecoveryAutosave();
        m_autosaving = false;
    }
    if (!recoveryKept || !m_kept)
        return;
    // What the take gathered since the last autosave; the final save (which
    // removes the file) waits for this write on the same queue.
    onDisk([record = *m_kept, path = recoveryPath()] {
        const Expected<void> written = writeSidecarFile(record, path);
        if (!written)
            applog::error(kLiveTakeRecordCategory,
                          QStringLiteral("The recovery file %1 could not be written: %2")
                              .arg(QFileInfo(path).fileName(), written.error().message),
                          true);
    });
}

std::optional<SidecarData> LiveTake::record() const
{
    return m_held ? m_cues.liveTakeRecord() : m_kept;
}

QList<CueEvent> LiveTake::cues() const
{
    const std::optional<SidecarData> taken = record();
    return taken ? taken->cues : QList<CueEvent>{};
}

QList<NoteEvent> LiveTake::notes() const
{
    const std::optional<SidecarData> taken = record();
    return taken ? taken->notes.value_or(QList<NoteEvent>{}) : QList<NoteEvent>{};
}

QList<ShowEvent> LiveTake::showEvents() const
{
    const std::optional<SidecarData> taken = record();
    return taken ? taken->showEvents.value_or(QList<ShowEvent>{}) : QList<ShowEvent>{};
}

std::optional<QDateTime> LiveTake::recordingDate() const
{
    const std::optional<SidecarData> taken = record();
    if (!taken || taken->recordingDateUnknown)
        return std::nullopt;
    return taken->recordingDate;
}

void LiveTake::addShowEvent(const ShowEvent& event)
{
    if (m_held) {
        QList<ShowEvent> events = m_cues.liveShowEvents();
        events.append(event);
        m_cues.setLiveShowEvents(events);
        return;
    }
    if (!m_kept)
        return;
    QList<ShowEvent> events = m_kept->showEvents.value_or(QList<ShowEvent>{});
    events.append(event);
    m_kept->showEvents = events;
}

void LiveTake::markCuesPastThePicture(double pictureEnd, const QString& category)
{
    if (m_held) {
        m_cues.markLiveCuesPastThePicture(m_moviePath, pictureEnd, category);
        return;
    }
    if (!m_kept)
        return;
    const int marked = InterruptedTakeRecovery::markCuesPastTheEnd(m_kept->cues, pictureEnd);
    if (marked > 0)
        applog::warn(category, QStringLiteral("%1 of %2 cues of %3 lie past the end of its picture at %4 s; kept and "
                                              "marked as past the end")
                                   .arg(QString::number(marked), QString::number(m_kept->cues.size()),
                                        QFileInfo(m_moviePath).fileName(), QString::number(pictureEnd, 'f', 2)));
}

void LiveTake::renamed(const QString& movie)
{
    const QString before = m_moviePath;
    m_moviePath = movie;
    if (!m_held)
        return;
    // The cue manager still holds this take: its record belongs to the new name.
    m_cues.liveTakeURL = movie;
    const std::optional<QString> metadata = m_cues.metadataURL();
    if (metadata == before)
        m_cues.setMetadataURL(movie);
    else if (metadata == TakeCompanionFiles::sidecarPath(before))
        m_cues.setMetadataURL(TakeCompanionFiles::sidecarPath(movie));
    // The recovery file moved with the movie: the final save removes it there.
    if (m_cues.recoveryURL() == CueManager::recoveryURLForTake(before))
        m_cues.setRecoveryURL(recoveryPath());
}

void LiveTake::saveFinalRecord(const QString& moviePath, std::optional<double> knownGoodFrameRate,
                               std::function<void(CueManager::MetadataSaveResult)> done)
{
    const std::weak_ptr<LiveTake> weak = weak_from_this();
    auto answer = [weak, done = std::move(done)](const CueManager::MetadataSaveResult& result) {
        if (weak.lock() && done)
            done(result);
    };
    const QString sidecar = TakeCompanionFiles::sidecarPath(moviePath);
    if (m_held) {
        m_cues.finalizeMetadata(moviePath, sidecar, knownGoodFrameRate, std::move(answer));
        return;
    }
    // The recovery write of the detach lands before the save that removes it.
    // The take may outlive the cue manager (work queued for the main thread
    // holds it while the application goes): the save is then let go.
    const QPointer<CueManager> cues(&m_cues);
    onDisk([weak, cues, moviePath, sidecar, knownGoodFrameRate, answer = std::move(answer)]() mutable {
        runOnMain([weak, cues, moviePath, sidecar, knownGoodFrameRate, answer = std::move(answer)]() mutable {
            const std::shared_ptr<LiveTake> self = weak.lock();
            if (!self || !cues)
                return;
            if (!self->m_kept) {
                answer(CueManager::MetadataSaveResult::embedded());
                return;
            }
            // The take keeps its record as it is saved, for what follows the
            // save (its project entry, its waveform).
            CueManager::settleFinalTiming(*self->m_kept, knownGoodFrameRate);
            self->m_cues.finalizeRecord(*self->m_kept, moviePath, sidecar, knownGoodFrameRate, self->recoveryPath(),
                                        std::move(answer));
        });
    });
}

void LiveTake::saveRecordBeside(const QString& moviePath, std::function<void(const QString& message)> failed,
                                std::function<void()> saved)
{
    std::optional<SidecarData> taken = record();
    if (!taken) {
        if (saved)
            saved();
        return;
    }
    const QString sidecar = TakeCompanionFiles::sidecarPath(moviePath);
    const QString folder = FolderQueues::folderOf(sidecar);
    // Counted as a write of the record until it has run or been refused: a
    // rewrite once the movie is finished after all comes after it, and a
    // quit waits for it.
    TakeRecordWrites::begin(moviePath);
    auto write = std::make_shared<RecordBeside>();
    write->record = std::move(*taken);
    write->sidecar = sidecar;
    write->moviePath = moviePath;
    write->backups = m_cues.cueBackupStore();
    write->failed = std::move(failed);
    write->saved = std::move(saved);
    write->held = UserFileWrites::beginFile(moviePath);
    write->folder = folder;
    write->hasRoom = recordsWaitingBeside().take(folder);
    // The application's cue backup first, on its own folder's queue, so the
    // cues are kept whatever the take's folder does; then the write beside
    // the movie on the take's folder's queue: a folder that takes no writes
    // (the reason its movie was not finished) holds one thread and its own
    // records only, never another folder's.
    const QString root = write->backups.appSupportRoot();
    FolderQueues::run(root.isEmpty() ? folder : root, [write, folder] {
        const Expected<QString> kept = write->backups.backupInApplicationFolder(write->record, write->moviePath);
        if (kept) {
            write->backup = *kept;
            // Said before the write beside the movie, which its folder may
            // hold for as long as the process lives.
            applog::info(kLiveTakeRecordCategory, QStringLiteral("Cues of the unfinished take (%1 cues) kept in the "
                                                                 "application's cue backup %2")
                                                      .arg(write->record.cues.size())
                                                      .arg(*kept));
        } else {
            write->backupError = kept.error().message;
        }
        if (!write->hasRoom) {
            write->fail(QStringLiteral("The cues of the unfinished take %1 are not saved beside it: its folder %2 "
                                       "has not yet taken the records of the %3 unfinished takes before it.")
                            .arg(QFileInfo(write->moviePath).fileName(), QDir::toNativeSeparators(folder))
                            .arg(kRecordsWaitingAFolder));
            return;
        }
        FolderQueues::runWithin(
            folder, kRecordBesideBound,
            [write] {
                const Expected<void> written = writeSidecarFile(write->record, write->sidecar);
                if (!written) {
                    write->fail(QStringLiteral("The cues of the unfinished take could not be saved to %1: %2.")
                                    .arg(write->sidecar, written.error().message));
                    return;
                }
                applog::info(kLiveTakeRecordCategory, QStringLiteral("Cues of the unfinished take saved to ")
                                                          + QFileInfo(write->sidecar).fileName());
                if (write->saved)
                    runOnMain(std::move(write->saved));
                write->end();
            },
            [write, folder] {
                applog::warn(kLiveTakeRecordCategory,
                             QStringLiteral("The folder %1 has not taken the record of the unfinished take %2 within "
                                            "%3 s; its cues are %4 and go beside it once the folder answers")
                                 .arg(QDir::toNativeSeparators(folder), QFileInfo(write->moviePath).fileName())
                                 .arg(std::chrono::duration<double>(kRecordBesideBound).count())
                                 .arg(write->backup.isEmpty()
                                          ? QStringLiteral("in its recovery file")
                                          : QStringLiteral("in the application's cue backup ") + write->backup),
                             true);
            });
    });
}

}  // namespace corvallet
