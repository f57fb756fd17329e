// RecordingManager: the end of a take that broke while it was written, and
// the hand-over to the encoder restarts.
#include "recorder/RecordingManager.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "recorder/UnplayableTakeBin.h"
#include "recorder/WriterFaultReport.h"
#include "recording/TakeMarks.h"

#include <QFile>
#include <QFileInfo>

namespace corvallet {

namespace {

const QString& faultCategory()
{
    static const QString category = QString::fromLatin1(RecordingManager::kLogCategory);
    return category;
}

}  // namespace

std::unique_ptr<EncoderRecovery> RecordingManager::makeEncoderRecovery()
{
    EncoderRecovery::Host host;
    host.isRecording = [this] { return m_isRecording; };
    // A take its fault ended being finished is no restart under way.
    host.isFinalizing = [this] { return m_finalizingTakes > m_faultedTakesFinishing; };
    host.activeCodecLabel = [this] { return activeCodecLabel(); };
    host.fallbackStage = [this] { return m_encoderFallbackStage; };
    host.setFallbackStage = [this](int stage) { setEncoderFallbackStage(stage); };
    host.publishRecordingError = [this](const QString& message) {
        m_recordingError = message;
        emit recordingErrorChanged(message);
    };
    return std::make_unique<EncoderRecovery>(std::move(host), mainThreadScheduler());
}

void RecordingManager::setRecordingError(const QString& error)
{
    m_recordingError = error;
    emit recordingErrorChanged(error);
}

void RecordingManager::handleWriterFault(const QString& reason)
{
    // The first fault of a take ends it; later ones (video and audio failing
    // together, the watchdog) find it ended.
    if (!m_recordingActive.exchange(false))
        return;
    // A Stop that reaches this queue after the fault finds the take its fault's.
    m_faultEndedTake = m_queueTake;
    m_takeClock->end(m_clock.now());
    {
        std::lock_guard guard(m_zoomLock);
        m_latchedZoom.reset();
    }
    m_watchdogGeneration.fetch_add(1);

    const std::optional<Error> error = m_writer.writer ? m_writer.writer->error() : std::nullopt;
    if (!error) {
        endTakeAfterFault(reason, reason);
        return;
    }
    const QString codec = activeCodecLabel();
    WriterFaultReport::Timing timing;
    timing.recentVideoPTS = m_timing.ptsGuard().recent;
    timing.lastAudioPTS = m_audioPath->lastAudioPTSSecs();
    timing.lastLTCPTS = m_audioPath->lastLTCPTSSecs();
    timing.mapper = m_timing.clockMapper().summary();
    applog::error(faultCategory(), WriterFaultReport::diagnosticLine(*error, codec, activeVideoSize(), timing), true);

    const auto faultClass = WriterFaultReport::classify(error);
    publish([reason = WriterFaultReport::analyticsReason(faultClass).value_or(QString()), codec,
             footage = m_hasReceivedFirstVideoFrame](RecordingManager& self) {
        if (self.m_analytics)
            self.m_analytics(QStringLiteral("recording_failed"),
                             {{QStringLiteral("reason"), reason},
                              {QStringLiteral("codec"), codec},
                              {QStringLiteral("had_footage"), footage}});
    });

    switch (faultClass) {
    case WriterFaultReport::FaultClass::diskFull:
        endTakeAfterFault(reason, WriterFaultReport::diskFullMessage());
        return;
    case WriterFaultReport::FaultClass::encoderFault:
        break;
    case WriterFaultReport::FaultClass::writerError:
    case WriterFaultReport::FaultClass::noWriterError:
        endTakeAfterFault(reason, reason);
        return;
    }

    const double elapsed = hostNow() - m_recordingArmedWallTime;
    const WriterFaultReport::EncoderFaultPlan plan = m_encoderRecovery->planEncoderFault(elapsed);
    if (!plan.restart) {
        endTakeAfterFault(reason, WriterFaultReport::keptFailingMessage(error->code, codec));
        return;
    }
    const QString restart = WriterFaultReport::restartText(plan.attemptsAfter, plan.delay);
    if (m_hasReceivedFirstVideoFrame) {
        applog::error(faultCategory(),
                      QStringLiteral("Stop performed: encoder fault (writer error %1, codec %2), sealing the take, %3.")
                          .arg(QString::number(error->code), codec, restart),
                      true);
        sealAfterFault(plan.delay, elapsed,
                       QStringLiteral("the encoder failed (writer error %1, codec %2)")
                           .arg(QString::number(error->code), codec));
        return;
    }
    // The fault came with the first frames: nothing worth keeping was written.
    const QString path = m_writer.writer->path();
    m_writer.writer->cancelWriting();
    m_writer = {};
    dropHeldPictures();
    // Mirror: its copy of nothing goes with the master's.
    m_mirror->drop(false);
    // Held sound of the failed writer never reaches the next take.
    m_audioPath->reset();
    m_timing.reset();
    QFile::remove(path);
    // Its mark stays until its cues are saved beside where its movie was
    // (notKeptTakesRecordSaved): a death before that leaves them to the next
    // launch.
    applog::error(faultCategory(), QStringLiteral("Stop performed: encoder fault at start (writer error %1, codec %2), %3.")
                                       .arg(QString::number(error->code), codec, restart),
                  true);
    const QString why = notKeptText(QStringLiteral("the encoder failed at its first pictures (writer error %1, codec %2)")
                                        .arg(QString::number(error->code), codec),
                                    path, NotKept::removed);
    publish([delay = plan.delay, path, why, take = m_faultEndedTake](RecordingManager& self) {
        // Nothing of it is kept.
        self.faultEndBegins(take);
        self.faultedTakeNotKept(path, why);
        (void)self.faultEndAnswered(take, std::nullopt);
        self.setPublishedRecording(false);
        // The take has ended, with no record to save.
        emit self.soundUnheardEnded(path, false);
        self.m_encoderRecovery->setRestartKeptPrevious(false);
        self.m_encoderRecovery->scheduleEncoderRestart(delay);
    });
}

bool RecordingManager::closeWriterAfterFault(std::shared_ptr<StoppedTake>& sealing)
{
    bool writerFailed = true;
    if (m_writer.writer) {
        const QString path = m_writer.writer->path();
        writerFailed = m_writer.writer->status() != MovieWriter::Status::writing;
        if (writerFailed) {
            // A writer that reported an error is left as it stopped: its
            // fragments are the take, on the device before anyone is told
            // it was kept.
            m_writer.writer->cancelWriting();
            m_writer = {};
            dropHeldPictures();
            if (QFileInfo(path).size() > 0)
                if (const std::optional<QString> error =
                        m_fileSyncer ? m_fileSyncer(path) : FinishedTakeCheck::syncToDisk(path))
                    applog::error(faultCategory(),
                                  QStringLiteral("The sealed take could not be flushed to disk: ") + *error, true);
        } else {
            // One that still writes is finished as a stopped take is, on a
            // thread of its own, with its mirror: its folder holds that
            // thread, never this queue.
            sealing = handOverFaultedTake(hostNow() - m_recordingArmedWallTime);
        }
    }
    // Mirror: sealed with the master; its own faults never come back here.
    if (!sealing)
        m_mirror->finish();
    // Held sound of the failed writer never reaches the next take.
    m_audioPath->reset();
    m_timing.reset();
    m_hasReceivedFirstVideoFrame = false;
    m_videoStalledFlag = false;
    return writerFailed;
}

void RecordingManager::sealAfterFault(double delay, double elapsed, const QString& fault)
{
    const std::optional<QString> path = m_writer.writer ? std::make_optional(m_writer.writer->path()) : std::nullopt;
    std::shared_ptr<StoppedTake> sealing;
    const bool writerFailed = closeWriterAfterFault(sealing);
    m_lastClockLogSecs = 0;
    if (sealing) {
        // Its finish keeps it (or bins it, when nothing reached its file)
        // and reports it sealed; the restart need not wait for that.
        publish([delay, take = m_faultEndedTake](RecordingManager& self) {
            self.faultEndBegins(take);
            self.faultedTakeSealing();
            self.m_encoderRecovery->setRestartKeptPrevious(true);
            self.m_encoderRecovery->scheduleEncoderRestart(delay);
        });
        return;
    }
    const bool kept = !UnplayableTakeBin::discardUnplayableTake(path, writerFailed, elapsed);
    // A kept take stays marked until its finishing steps saved its cues;
    // one kept nothing of until its cues are saved beside its path.
    if (!kept && !path) {
        TakeMarks::release(m_defaults, m_pendingURL.value_or(QString()));
        m_defaults.synchronize();
    }
    const QString why = path ? notKeptText(fault, *path, NotKept::binned) : QString();
    publish([kept, delay, path, why, take = m_faultEndedTake](RecordingManager& self) {
        self.faultEndBegins(take);
        self.setPublishedRecording(false);
        if (self.m_videoStalled) {
            self.m_videoStalled = false;
            emit self.videoStalledChanged(false);
        }
        // As for a take that was stopped: its finishing steps, then sealed
        // and finished. They start before the restart is planned, so they
        // are the sealed take's and not the next one's. One in the Bin has
        // ended with no record to save.
        if (kept && !self.m_outputURL.isEmpty()) {
            self.reportSealedTake(self.m_outputURL, false, take);
        } else {
            if (!kept && path) {
                emit self.soundUnheardEnded(*path, false);
                self.faultedTakeNotKept(*path, why);
            }
            (void)self.faultEndAnswered(take, std::nullopt);
        }
        self.m_encoderRecovery->setRestartKeptPrevious(kept);
        self.m_encoderRecovery->scheduleEncoderRestart(delay);
    });
}

void RecordingManager::endTakeAfterFault(const QString& reason, const QString& message)
{
    applog::error(faultCategory(), QStringLiteral("Recording aborted: ") + reason, true);
    std::optional<QString> path;
    if (m_writer.writer && m_hasReceivedFirstVideoFrame)
        path = m_writer.writer->path();
    // The take had a movie (or was to: a fault before its first picture
    // leaves its path with no file): its end is told, kept or not.
    const QString written = m_writer.writer ? m_writer.writer->path() : m_pendingURL.value_or(QString());
    std::shared_ptr<StoppedTake> sealing;
    const bool writerFailed = closeWriterAfterFault(sealing);
    const double elapsed = hostNow() - m_recordingArmedWallTime;
    if (sealing) {
        // Its finish keeps it (or bins it) and reports it sealed.
        publish([message, take = m_faultEndedTake](RecordingManager& self) {
            self.m_encoderRecovery->takeEndedForGood();
            self.faultEndBegins(take);
            self.faultedTakeSealing();
            self.m_recordingError = message;
            emit self.recordingErrorChanged(message);
        });
        return;
    }
    const bool binned = UnplayableTakeBin::discardUnplayableTake(path, writerFailed, elapsed);
    if (binned)
        path.reset();
    const QString why = notKeptText(message, written, binned ? NotKept::binned : NotKept::neverWritten);
    // A kept take stays marked until its finishing steps saved its cues;
    // one kept nothing of until its cues are saved beside its path.
    if (!path && written.isEmpty()) {
        TakeMarks::release(m_defaults, m_pendingURL.value_or(QString()));
        m_defaults.synchronize();
    }
    publish([message, path, written, why, take = m_faultEndedTake](RecordingManager& self) {
        self.m_encoderRecovery->takeEndedForGood();
        self.faultEndBegins(take);
        self.setPublishedRecording(false);
        if (self.m_videoStalled) {
            self.m_videoStalled = false;
            emit self.videoStalledChanged(false);
        }
        self.m_recordingError = message;
        emit self.recordingErrorChanged(message);
        if (path) {
            self.reportSealedTake(*path, false, take);
        } else {
            if (!written.isEmpty()) {
                self.faultedTakeNotKept(written, why);
                // Whoever keeps its record saves it beside its path now (no
                // Stop need come), and its mark goes once it is there.
                emit self.faultedTakeEnded(written, false, false);
                emit self.soundUnheardEnded(written, false);  // in the Bin: no record to save
            }
            (void)self.faultEndAnswered(take, std::nullopt);
        }
    });
}

void RecordingManager::reportSealedTake(const QString& path, bool unfinished, std::uint64_t take)
{
    emit soundUnheardEnded(path, unfinished);
    m_takeReports.add(path, [this, path, unfinished, take](bool saved) {
        releaseTakeMarker(path, saved, unfinished,
                          [this, path, unfinished, take] { sealedTakeEnded(take, path, unfinished); });
    });
}

}  // namespace corvallet
