/*
 * Runs the preview ring over the life of a take. When AppState reports recording, the free disk
 * space is looked up on the writer's queue, and decide, back on the main thread, settles the ring
 * length and starts the writer; when recording ends, any scrub is closed and the writer stopped.
 * Frames and audio buffers pass through to the writer, and TimeshiftBuffer plays the segments it
 * lists. beginScrub and endScrub wrap the buffer's own calls with the app's scrubbing flag, the
 * LTC mute and the eviction pause, which calling the buffer directly would skip.
 */
#include "timeshift/TimeshiftCoordinator.h"

#include "appstate/AppState.h"
#include "audio/AudioSettingsKeys.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "timecode/LTCOutputPlayer.h"
#include "timecode/TimeshiftBudget.h"
#include "timeshift/TimeshiftBuffer.h"

#include <algorithm>

namespace corvallet {

namespace {
const QString kTimeWarpCategory = QStringLiteral("timewarp");
}

TimeshiftCoordinator::TimeshiftCoordinator(const Clock& clock, QString temporaryFolder, QObject* parent)
    : QObject(parent),
      m_writer(std::make_unique<PreviewSegmentWriter>(clock, std::move(temporaryFolder))),
      m_buffer(new TimeshiftBuffer(this)), m_freeSpace([] { return timeshiftFreeBytes(); })
{
    m_buffer->attach(m_writer.get());
}

TimeshiftCoordinator::~TimeshiftCoordinator()
{
    // First, so that a recording change during teardown cannot reach the buffer or the writer.
    disconnect(m_recordingConnection);
    // The player lets go of the ring's files before the writer deletes them.
    m_buffer->endScrub();
    // Deleted by hand because QObject deletes its children only after this class's members are
    // gone, which would be after the writer.
    delete m_buffer;
    m_buffer = nullptr;
    m_writer.reset();
}

void TimeshiftCoordinator::attach(AppState* appState, AudioSetupManager* audioSetup)
{
    disconnect(m_recordingConnection);
    m_appState = appState;
    m_audioSetup = audioSetup;
    m_buffer->attach(m_writer.get(), audioSetup);
    if (!appState)
        return;
    m_recordingConnection = connect(appState, &AppState::isRecordingChanged, this, [this] {
        if (m_appState)
            recordingChanged(m_appState->isRecording());
    });
    // The signal reports changes only, so a take already running at attach has to be picked up
    // from the current value.
    recordingChanged(appState->isRecording());
}

void TimeshiftCoordinator::recordingChanged(bool recording)
{
    // Repeated equal values are not news.
    if (m_haveRecordingValue && recording == m_lastRecording)
        return;
    // Lets the first value through whatever it is, even one equal to m_lastRecording.
    m_haveRecordingValue = true;
    m_lastRecording = recording;
    if (recording) {
        takeStarted();
        return;
    }
    // Makes decide drop a disk answer still on its way for the ended take; otherwise it would
    // start the writer with no take running.
    ++m_takeGeneration;
    m_diskDecidedThisTake = false;
    setOffForThisTake(false);
    // Comes before the writer stops, so the player has let go of its queue and eviction is no
    // longer paused.
    if (m_buffer->isScrubbing())
        endScrub();
    m_writer->stop();
}

void TimeshiftCoordinator::takeStarted()
{
    AppState* state = m_appState;
    if (!state || !state->timeWarpEnabled())
        return;
    const int minutes = std::max(state->timeWarpRingMinutes(), 15);
    // Enabled tracks keep their places in the whole list (muted ones too).
    m_tracks.clear();
    // The index stored is the place in the whole list: with the second of three tracks disabled, 0
    // and 2 are kept. restartScrubAudio likewise counts its rows over all tracks, so the numbering
    // agrees.
    if (m_audioSetup) {
        const QList<AudioTrack> all = m_audioSetup->tracks();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].isEnabled)
                m_tracks.append(TimeshiftAudioSidecar::Track{i, all[i].deviceUID.value_or(QString()),
                                                             all[i].channelIndex, all[i].gain});
    }
    const int tracks = static_cast<int>(m_tracks.size());
    // One disk decision per take; recordingChanged clears the flag when the take ends.
    if (m_diskDecidedThisTake)
        return;
    m_diskDecidedThisTake = true;
    setOffForThisTake(false);
    // The free-space look-up touches the disk: off the main thread, and
    // back here in order with the take it was made for.
    const int generation = m_takeGeneration;
    // The coordinator may be gone before the answer arrives. The pointer is tested only on the
    // main thread, and the probe is copied so the queue need not touch this object.
    QPointer<TimeshiftCoordinator> self(this);
    FreeSpaceProbe probe = m_freeSpace;
    m_writer->enqueue([self, probe, minutes, tracks, generation] {
        const std::optional<std::int64_t> free = probe ? probe() : std::nullopt;
        runOnMain([self, free, minutes, tracks, generation] {
            if (self)
                self->decide(free, minutes, tracks, generation);
        });
    });
}

void TimeshiftCoordinator::decide(std::optional<std::int64_t> freeBytes, int ringMinutes, int trackCount,
                                  int generation)
{
    if (generation != m_takeGeneration)
        return;
    int minutes = ringMinutes;
    // When the free space could not be found, no budget is applied and the ring gets its full
    // requested length.
    if (freeBytes) {
        const TimeshiftBudget plan = timeshiftBudget(ringMinutes, trackCount, *freeBytes);
        const QString free = gigabytes(*freeBytes);
        if (plan.kind == TimeshiftBudget::Kind::limited) {
            minutes = plan.minutes;
            applog::warn(kTimeWarpCategory,
                         QStringLiteral("Disk space: %1 free, TimeWarp ring cut from %2 to %3 min.")
                             .arg(free)
                             .arg(ringMinutes)
                             .arg(minutes),
                         true);
            if (m_appState)
                m_appState->showTopBanner(QStringLiteral("TimeWarp has %1 free to work with, so its buffer is limited "
                                                         "to %2 minutes this take. Free up space on the system disk "
                                                         "for the full %3.")
                                              .arg(free)
                                              .arg(minutes)
                                              .arg(ringMinutes),
                                          true, 15);
        } else if (plan.kind == TimeshiftBudget::Kind::off) {
            applog::warn(kTimeWarpCategory, QStringLiteral("Disk space: %1 free, TimeWarp off for this take.").arg(free),
                         true);
            setOffForThisTake(true);
            // Used for the message only; timeshiftBudget has already decided, so a change there
            // does not reach this sum. Four tracks give 2,930,600,000 bytes, shown as 2.9 GB. The
            // cap on the count bounds the product.
            const std::int64_t need =
                2'239'400'000LL + 172'800'000LL * std::min<std::int64_t>(trackCount, 4096);
            if (m_appState)
                m_appState->showTopBanner(QStringLiteral("TimeWarp is off for this take: only %1 free on the system "
                                                         "disk, it needs about %2. The recording is not affected.")
                                              .arg(free, gigabytes(need)),
                                          true, 25);
            // Leaves before the writer is started, so the take goes on without a ring.
            return;
        }
    }
    PreviewSegmentWriter::Config config;
    config.width = 1280;
    config.height = 720;
    config.fps = 30;
    config.bitrate = 2'000'000;
    config.segmentSeconds = 4;
    config.ringSeconds = minutes * 60.0;
    config.includeAudio = true;
    config.audioChannels = 2;
    config.audioSampleRate = 48000;
    if (m_audioSetup && m_audioSetup->pgmDevice())
        config.primaryAudioUID = m_audioSetup->pgmDevice()->uid;
    // The list taken in takeStarted, whose size also went into the budget, so both describe the
    // same tracks.
    config.audioTracks = m_tracks;
    if (m_appState)
        config.audioDelaySeconds = audioDelaySeconds(m_appState->defaults().integerValue(AudioSettingsKeys::delayMs));
    m_writer->start(config);
}

void TimeshiftCoordinator::frameTap(const VideoFrame& frame, MediaTime presentationTime)
{
    // Outside an accepting writer the frame is dropped here, before anything is queued.
    if (!m_writer->acceptingFrames())
        return;
    m_writer->enqueueFrame(frame, presentationTime);
}

void TimeshiftCoordinator::appendAudioBuffer(const AudioBuffer& buffer, const QString& deviceUID)
{
    if (!m_writer->acceptingFrames())
        return;
    m_writer->enqueueAudio(buffer, deviceUID);
}

double TimeshiftCoordinator::audioDelaySeconds(std::optional<qint64> storedMilliseconds)
{
    // A missing or negative setting gives 0, 120 gives 0.12 and 2500 is held to 2.0 seconds.
    return static_cast<double>(std::clamp<qint64>(storedMilliseconds.value_or(0), 0, 2000)) / 1000.0;
}

std::optional<ScrubEntryRefusal> TimeshiftCoordinator::beginScrub()
{
    // Tested before any state changes, so this refusal has nothing to roll back.
    if (m_offForThisTake)
        return ScrubEntryRefusal{ScrubEntryRefusal::Kind::offForThisTake, {}};
    if (m_appState)
        m_appState->setTimeshiftScrubbing(true);
    setLTCMuted(true);
    // Paused before the buffer picks its segment, so the oldest footage cannot be evicted while
    // the scrub is opening on it.
    m_writer->setEvictionPaused(true);
    if (std::optional<ScrubEntryRefusal> refusal = m_buffer->beginScrub()) {
        // A refused scrub must undo all three steps above, or the LTC output would stay muted and
        // the ring would stop evicting.
        if (m_appState)
            m_appState->setTimeshiftScrubbing(false);
        setLTCMuted(false);
        m_writer->setEvictionPaused(false);
        return refusal;
    }
    return std::nullopt;
}

void TimeshiftCoordinator::endScrub()
{
    // The buffer empties its player first; only then may the writer evict segments again.
    m_buffer->endScrub();
    if (m_appState)
        m_appState->setTimeshiftScrubbing(false);
    setLTCMuted(false);
    m_writer->setEvictionPaused(false);
}

QString TimeshiftCoordinator::entryRefusalMessage(const ScrubEntryRefusal& refusal)
{
    switch (refusal.kind) {
    // The only kind whose error text is shown; the other messages are fixed.
    case ScrubEntryRefusal::Kind::scrubEngineFailed:
        return QStringLiteral("Couldn't start scrub audio engine: ") + refusal.error;
    case ScrubEntryRefusal::Kind::noFootageYet:
        return QStringLiteral("No preview footage buffered yet, wait a few seconds after recording starts.");
    case ScrubEntryRefusal::Kind::offForThisTake:
        return QStringLiteral("TimeWarp is off for this take because there was not enough free disk space for it.");
    }
    return {};
}

QString TimeshiftCoordinator::gigabytes(std::int64_t bytes)
{
    // Decimal gigabytes with one decimal place: 2,930,600,000 bytes reads "2.9 GB".
    return QString::number(static_cast<double>(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
}

void TimeshiftCoordinator::setOffForThisTake(bool off)
{
    if (m_offForThisTake == off)
        return;
    m_offForThisTake = off;
    emit offForThisTakeChanged();
}

void TimeshiftCoordinator::setLTCMuted(bool muted)
{
    if (m_audioSetup)
        m_audioSetup->ltcOutputPlayer().setMuted(muted);
}

}  // namespace corvallet
