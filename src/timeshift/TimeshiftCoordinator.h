#pragma once

// Qt first: moc reads the standard headers behind it in C++20 terms.
#include <QObject>

#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"
#include "timeshift/PreviewSegmentWriter.h"
#include "timeshift/ScrubEntryRefusal.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class AudioSetupManager;
class TimeshiftBuffer;

// Ties TimeWarp to the take: per take it decides from the free space of the
// temporary folder's disk whether the preview ring runs and how far back it
// reaches, starts and stops the ring with the take, forwards the programme
// frames to it, and enters and leaves scrub-back (the shared scrubbing flag,
// the timecode audio output muted and eviction paused around the player).
//
// Main thread, except the taps (frameTap, appendAudioBuffer), which the
// capture threads call: they read one flag and queue on the writer's queue.
class TimeshiftCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offForThisTake READ offForThisTake NOTIFY offForThisTakeChanged)

public:
    // Free bytes of the temporary folder's disk; none when unknown. Called
    // on the writer's queue.
    using FreeSpaceProbe = std::function<std::optional<std::int64_t>()>;

    explicit TimeshiftCoordinator(const Clock& clock = SystemClock::shared(), QString temporaryFolder = {},
                                  QObject* parent = nullptr);
    ~TimeshiftCoordinator() override;

    PreviewSegmentWriter& writer() const { return *m_writer; }
    TimeshiftBuffer& buffer() const { return *m_buffer; }

    // The wiring: the application state and the audio setup (held weakly);
    // follows AppState.isRecording from here on.
    void attach(AppState* appState, AudioSetupManager* audioSetup);
    void setFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }

    bool offForThisTake() const { return m_offForThisTake; }
    // The take's decision has been made (on the main thread).
    bool diskDecidedThisTake() const { return m_diskDecidedThisTake; }

    void recordingChanged(bool recording);
    void takeStarted();

    // Any thread: one composited programme frame with its time in the take.
    void frameTap(const VideoFrame& frame, MediaTime presentationTime);
    // Any thread: one captured audio buffer of a device, for the ring's
    // sound files; dropped while no ring takes input.
    void appendAudioBuffer(const AudioBuffer& buffer, const QString& deviceUID);

    std::optional<ScrubEntryRefusal> beginScrub();
    void endScrub();
    static QString entryRefusalMessage(const ScrubEntryRefusal& refusal);

    // The tracks the running take's ring writes (decided at its start).
    const QList<TimeshiftAudioSidecar::Track>& audioTracks() const { return m_tracks; }
    // The stored "corvallet.audio.delayMs" as seconds, 0...2.
    static double audioDelaySeconds(std::optional<qint64> storedMilliseconds);

    // "%.1f GB" of a byte count, locale-independent.
    static QString gigabytes(std::int64_t bytes);

signals:
    void offForThisTakeChanged();

private:
    void decide(std::optional<std::int64_t> freeBytes, int ringMinutes, int trackCount, int generation);
    void setOffForThisTake(bool off);
    void setLTCMuted(bool muted);

    std::unique_ptr<PreviewSegmentWriter> m_writer;
    TimeshiftBuffer* m_buffer = nullptr;
    QPointer<AppState> m_appState;
    QPointer<AudioSetupManager> m_audioSetup;
    QMetaObject::Connection m_recordingConnection;
    FreeSpaceProbe m_freeSpace;
    QList<TimeshiftAudioSidecar::Track> m_tracks;
    bool m_diskDecidedThisTake = false;
    bool m_offForThisTake = false;
    bool m_lastRecording = false;
    bool m_haveRecordingValue = false;
    // A take's decision that lands after its take ended is dropped.
    int m_takeGeneration = 0;
};

}  // namespace corvallet
