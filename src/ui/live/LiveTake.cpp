#include "ui/live/LiveTake.h"

#include "cues/InterruptedTakeRecovery.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserFileWrites.h"
#include "log/AppLog.h"
#include "model/TakeCompanionFiles.h"
#include "recorder/TakeRecordWrites.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <pthread.h>

#include <thread>

namespace corvallet {

namespace {

const QString kLiveTakeRecordCategory = QStringLiteral("recording");

}  // namespace

LiveTake::LiveTake(CueManager& cues, SessionFilename info, QString moviePath)
    : m_cues(cues), m_info(std::move(info)), m_moviePath(std::move(moviePath))
{
}

LiveTake::~LiveTake() = default;

void LiveTake::onDisk(std::function<void()> work)
{
    if (!m_disk)
        m_disk = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.live-take.disk"));
    // The work holds the queue: the last of it to run lets the queue go on
    // its own thread, which then ends by itself. Nothing joins that thread,
    // so the work is counted until it has run: a quit waits for it.
    m_disk->async([queue = m_disk, held = UserFileWrites::beginFile(m_moviePath),
                   work = std::move(work)]() mutable {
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
    // On a thread of its own: a take's folder that takes no writes (the
    // reason its movie was not finished) holds this write until it does,
    // and nothing else of the take's or another's. The application's cue
    // backup is written first, so the cues are kept whatever that folder does.
    // A rewrite once the movie is finished after all comes after this write.
    TakeRecordWrites::begin(moviePath);
    // Counted until written, as the disk queue's work is: a quit waits for it.
    std::thread([record = std::move(*taken), sidecar, moviePath, backups = m_cues.cueBackupStore(),
                 failed = std::move(failed), saved = std::move(saved),
                 held = UserFileWrites::beginFile(moviePath)]() mutable {
        pthread_setname_np(pthread_self(), "take-record");
        const auto ended = qScopeGuard([moviePath] { TakeRecordWrites::end(moviePath); });
        const Expected<QString> kept = backups.backupInApplicationFolder(record, moviePath);
        // Said before the write beside the movie, which its folder may hold
        // for as long as the process lives.
        if (kept)
            applog::info(kLiveTakeRecordCategory, QStringLiteral("Cues of the unfinished take (%1 cues) kept in the "
                                                                 "application's cue backup %2")
                                                      .arg(record.cues.size())
                                                      .arg(*kept));
        const Expected<void> written = writeSidecarFile(record, sidecar);
        if (written) {
            applog::info(kLiveTakeRecordCategory,
                         QStringLiteral("Cues of the unfinished take saved to ") + QFileInfo(sidecar).fileName());
            if (saved)
                runOnMain(std::move(saved));
            return;
        }
        QString message = QStringLiteral("The cues of the unfinished take could not be saved to %1: %2.")
                              .arg(sidecar, written.error().message);
        if (kept)
            message += QStringLiteral(" They are in the application's cue backup: ") + *kept;
        else
            message += QStringLiteral(" No cue backup could be written either: ") + kept.error().message;
        applog::error(kLiveTakeRecordCategory, message, true);
        if (failed)
            runOnMain([failed = std::move(failed), message] { failed(message); });
    }).detach();
}

}  // namespace corvallet
