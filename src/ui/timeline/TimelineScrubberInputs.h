#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"
#include "model/ShowSpan.h"
#include "model/TimecodeSection.h"
#include "playback/LTCMarker.h"
#include "playback/PlayStartMark.h"
#include "ui/timeline/TimelineAudioLane.h"
#include "ui/timeline/TimelineHover.h"
#include "ui/timeline/TimelineLaneLayout.h"
#include "ui/timeline/TrackpadScrubGesture.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class WaveformDetailStore;

// Everything the playback screen hands the timeline on each update: the
// take's data, the callbacks that carry the user's actions back, and the
// layout constants. The timeline reads these and never writes the take; the
// effect of a callback comes back as new inputs.
struct TimelineScrubberInputs {
    double currentTime = 0;  // the player's time; the timeline never sets it
    bool isPlaying = false;
    double duration = 0;     // 0 or less: no take loaded
    QList<CueEvent> cues;    // lighting cues, ascending videoTimestamp
    std::optional<QString> mainLXTrackKey;
    QList<NoteEvent> notes;
    double fps = 25;
    QList<float> waveformBins;
    WaveformDetailStore* waveformDetail = nullptr;  // none: the shared empty store
    QList<TimelineAudioLane> audioLanes;
    std::function<void(int row)> onToggleLaneShown;
    std::function<void(int row)> onToggleLaneMute;
    std::function<void(int row)> onToggleLaneSolo;
    std::function<void(double time)> onSeek;
    std::optional<TrackpadScrubConfig> trackpadScrub;
    std::function<void(double time)> onScrubPreview;
    TimelineThumbnailProvider thumbnailProvider;
    std::function<QString(double time)> hoverTimecode;
    QList<CueEvent> mediaSpans;
    QList<CueEvent> audioCues;
    QList<CueEvent> psnCues;
    QList<LTCMarker> ltcMarkers;
    QList<LTCSection> ltcSections;
    QList<TimecodeSection> timecodeSections;
    QList<ShowSpan> showSpans;
    std::function<void(const QUuid& id, double time)> onMoveCuepoint;
    std::function<std::optional<double>(const NoteEvent& note)> cuepointVideoTime;
    std::optional<double> loopIn;
    std::optional<double> loopOut;
    bool isLooping = false;
    std::optional<PlayStartMark> lastPlayStart;
    std::function<void()> onSetLoopIn;
    std::function<void()> onSetLoopOut;
    std::function<void()> onGoToLoopIn;
    std::function<void()> onGoToLoopOut;
    std::function<void()> onToggleLoop;
    std::function<void()> onStopLoop;
    std::function<void()> onClearLoop;
    std::function<void(const CueEvent& cue)> onSelectCue;
    std::function<void(const NoteEvent& note)> onSelectNote;
    PlaybackTimelineLabelMode labelMode = PlaybackTimelineLabelMode::elapsed;
    std::optional<QDateTime> recordingDate;
    QMap<QString, QString> lxTrackLabels;
    std::optional<QString> lxFoldScope;  // the open project's file path

    TimelineLaneLayout::Metrics metrics;
};

}  // namespace corvallet
