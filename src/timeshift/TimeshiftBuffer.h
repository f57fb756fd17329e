#pragma once

// Qt first: moc reads the standard headers behind it in C++20 terms.
#include <QObject>

#include "model/CueEvent.h"
#include "timeshift/PreviewSegmentWriter.h"
#include "timeshift/ScrubEntryRefusal.h"
#include "timeshift/TimeWarpFrameStep.h"
#include "timeshift/TimeshiftScrubAudioFeed.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace corvallet {

class AudioSetupManager;
class TimeshiftQueuePlayer;

// Plays the preview ring behind live while the take goes on: the segments
// one after another in a queue player, every seek kept at least ten seconds
// behind live (or on the oldest footage while the ring is younger), waiting
// at the live edge when playback catches up with the newest finished
// segment, and seeks by wall time, by time of the take, by cue and by frame.
//
// Two time scales: wall time (seconds of the monotonic media clock that
// stamps the segments) and recording time (seconds into the take, as cues
// carry them); the segments convert between them.
//
// Main thread, except the scrub audio feeder (its own queue). Starting and
// stopping the scrub output engines waits on the output devices, as the
// router's scrub engines are built to.
class TimeshiftBuffer : public QObject {
    Q_OBJECT

public:
    using Segment = PreviewSegmentWriter::Segment;

    static constexpr double kMinBehindLive = 10.0;
    static constexpr double kCueLandingBias = 0.25;
    // No take or nudge reaches a billion seconds; a larger time is bad input.
    static constexpr double kLargestTime = 1e9;

    explicit TimeshiftBuffer(QObject* parent = nullptr);
    ~TimeshiftBuffer() override;

    // Follows the writer's segment list; the audio setup (its router's
    // scrub engines, buses, route matrix and tracks) plays the ring's sound.
    // Both held weakly; without an audio setup scrub-back is silent.
    void attach(PreviewSegmentWriter* writer, AudioSetupManager* audioSetup = nullptr);
    // Where the scrub sound goes instead of the router's scrub engines
    // (called on the feeder's queue).
    void setScrubAudioSink(TimeshiftScrubAudioFeed::Sink sink) { m_scrubAudioSink = std::move(sink); }
    PreviewSegmentWriter* writer() const { return m_writer; }
    TimeshiftQueuePlayer& player() const { return *m_player; }

    // ---- Published ----
    bool isScrubbing() const { return m_isScrubbing; }
    double scrubWallTime() const { return m_scrubWallTime; }
    bool audioMuted() const { return m_audioMuted; }
    bool userMuted() const { return m_userMuted; }
    void setUserMuted(bool muted);

    // ---- Queries ----
    double liveEdgeWall() const;
    double oldestWall() const;
    double currentRecordingTime() const;
    static double recordingTimeForWall(double wall, const QList<Segment>& segments, double ringStart);
    static double wallForRecordingTime(double time, const QList<Segment>& segments, double ringStart);

    // ---- Commands ----
    std::optional<ScrubEntryRefusal> beginScrub();
    void endScrub();
    void seekToWall(double wall);
    void nudge(double seconds);
    void jumpToRecordingTime(double time);
    void jumpToCue(int direction, const QList<CueEvent>& cues);

    // ---- Frame stepping ----
    void stepFrames(FrameStepSize size, int direction);
    // Steps by a whole number of frames (negative: backwards) from the
    // remembered step target or the frame on show.
    void stepByFrames(int frames);
    static QList<TimeWarpFrameStep::Span> frameSpans(const QList<Segment>& segments, double nominalFrameRate);
    std::optional<int> currentSegmentIndex(const QList<Segment>& segments) const;
    std::optional<TimeWarpFrameStep::Position> currentFramePosition(const QList<Segment>& segments,
                                                                    const QList<TimeWarpFrameStep::Span>& spans) const;
    void seekToFramePosition(TimeWarpFrameStep::Position position, const QList<Segment>& segments,
                             const QList<TimeWarpFrameStep::Span>& spans);
    void settleStepTarget();
    std::optional<TimeWarpFrameStep::Position> stepTarget() const { return m_stepTarget; }
    // Frame rate of the segment under the playhead (the writer's nominal
    // rate when it has no measured one); 0 without footage.
    double currentSegmentFrameRate() const;

    bool parkedAtLiveEdge() const { return m_parkedAtLiveEdge; }
    const QList<Segment>& queuedSegments() const { return m_queuedSegments; }
    // The player's position sampled (every 0.1 s while scrubbing).
    void tick();
    // ---- Scrub audio ----
    void restartScrubAudio(double recordingTime);
    void checkAudioDrift();
    const TimeshiftScrubAudioFeed& scrubAudioFeed() const { return m_feed; }

signals:
    void isScrubbingChanged();
    void scrubWallTimeChanged();
    void audioMutedChanged();
    void userMutedChanged();
    // The scrub's queue played out: the newest picture holds.
    void reachedLiveEdge();

private:
    void segmentsArrived();
    void itemEnded(const QString& item);
    // The queue for a seek into segment `index`: kept when it is the current
    // item, moved on when it is the next (pre-rolled) one, else rebuilt.
    void queueFrom(int index, const QList<Segment>& segments);
    void rebuildQueue(const QList<Segment>& segments);
    void setScrubbing(bool scrubbing);
    void setScrubWallTime(double wall);
    void setAudioMuted(bool muted);
    double recordingTimeOfWall(double wall) const;
    QList<Segment> writerSegments() const;

    TimeshiftQueuePlayer* m_player = nullptr;
    QPointer<PreviewSegmentWriter> m_writer;
    QPointer<AudioSetupManager> m_audioSetup;
    TimeshiftScrubAudioFeed m_feed;
    TimeshiftScrubAudioFeed::Sink m_scrubAudioSink;
    double m_lastAudioRestart = 0;
    QMetaObject::Connection m_segmentsConnection;
    QTimer m_ticker;
    bool m_isScrubbing = false;
    double m_scrubWallTime = 0;
    bool m_audioMuted = false;
    bool m_userMuted = true;
    QList<Segment> m_queuedSegments;
    bool m_parkedAtLiveEdge = false;
    std::optional<TimeWarpFrameStep::Position> m_stepTarget;
};

}  // namespace corvallet
