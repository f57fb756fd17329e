// The live screen's take controller: the watch over the recording time left
// on the recording folder's disk while a take runs.
#include "ui/live/LiveTakeController.h"
#include "ui/kit/HandBackOf.h"

#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "recorder/RecordingManager.h"
#include "ui/live/LiveTake.h"
#include "ui/live/LowRecordingStorage.h"

#include <QDateTime>

namespace corvallet {

void LiveTakeController::checkRecordingStorage()
{
    AppState& state = m_managers.state;
    if (!state.isRecording()) {
        m_didWarnLowStorageDuringRecording = false;
        return;
    }
    // One reading at a time for each take: a hung disk does not pile checks
    // up, and a take whose folder holds its reading holds up no later take's.
    const bool sameTake = m_storageCheckOfTake ? (m_take && m_storageCheckOf.lock() == m_take) : !m_take;
    if (m_storageCheckRunning && sameTake)
        return;
    m_storageCheckRunning = true;
    m_storageCheckOfTake = m_take != nullptr;
    m_storageCheckOf = m_take;
    const QString folder = state.recordingFolder().toLocalFile();
    const QString output = m_managers.recorder.outputURL();
    const double estimate = state.estimatedRecordingBytesPerSecond(1920, 1080);
    RecordingRateMeter* meter = &state.recordingRateMeter();
    std::shared_ptr<const RecordingFreeSpaceProbe> probe = m_freeSpace;
    std::weak_ptr<int> alive = m_alive;
    const QPointer<LiveTakeController> self(this);
    const std::weak_ptr<LiveTake> take = m_take;
    const bool ofTake = m_take != nullptr;
    auto read = [self, back = handBackOf(*this), alive, probe, folder, output, estimate, meter, take, ofTake] {
        const RecordingFolderReading reading = probe->read(folder);
        // The meter lives as long as the state, which outlives this controller.
        std::optional<double> rate;
        if (!alive.expired() && !output.isEmpty())
            rate = meter->bytesPerSecond(QUrl::fromLocalFile(output), QDateTime::currentDateTime());
        back.post([self, alive, reading, rate, estimate, take, ofTake] {
            if (!self || alive.expired())
                return;
            // A take stopped since: its reading is no longer the running one's.
            const bool current = ofTake ? (self->m_storageCheckOfTake && take.lock()
                                           && take.lock() == self->m_storageCheckOf.lock())
                                        : !self->m_storageCheckOfTake;
            if (current)
                self->applyStorageReading(reading, rate, estimate);
        });
    };
    // On the take's folder's queue (none: the controller's own queue, held
    // by the reading, so it ends by itself once it has answered).
    if (m_take) {
        m_take->onDisk(std::move(read));
    } else {
        std::shared_ptr<SerialQueue> queue = m_disk;
        queue->async([queue, read = std::move(read)] { read(); });
    }
}

void LiveTakeController::applyStorageReading(const RecordingFolderReading& reading, std::optional<double> measuredRate,
                                             double estimate)
{
    m_storageCheckRunning = false;
    judgeStorageReading(reading, measuredRate, estimate);
    emit storageChecked();
}

void LiveTakeController::judgeStorageReading(const RecordingFolderReading& reading,
                                             std::optional<double> measuredRate, double estimate)
{
    AppState& state = m_managers.state;
    if (!state.isRecording())
        return;
    const LowRecordingStorage::Judgement judgement = LowRecordingStorage::judgeRunningTake(
        reading, measuredRate, estimate, m_didWarnLowStorageDuringRecording);
    switch (judgement.verdict) {
    case LowRecordingStorage::Verdict::none:
        return;
    case LowRecordingStorage::Verdict::warn: {
        m_didWarnLowStorageDuringRecording = true;
        const double seconds = judgement.secondsLeft.value_or(0);
        setLowStorageMessage(lowStorageWarningText(seconds));
        warn(QStringLiteral("Low recording storage warning: approximately ")
             + LowRecordingStorage::formatRecordingTime(seconds) + QStringLiteral(" remains."));
        return;
    }
    case LowRecordingStorage::Verdict::stopOutOfSpace:
        raiseError(QStringLiteral("Recording stopped because the output volume is effectively out of free space."));
        error(QStringLiteral("Auto-stop requested: output volume is effectively out of free space."));
        break;
    case LowRecordingStorage::Verdict::stopFolderGone: {
        const QString path = state.recordingFolder().toLocalFile();
        raiseError(folderGoneText(path));
        error(QStringLiteral("Auto-stop requested: recording folder is gone: ") + path);
        break;
    }
    }
    state.submitStopRequest(StopReason::systemProtection(), QStringLiteral("live screen"), __FILE__, __LINE__);
}

}  // namespace corvallet
