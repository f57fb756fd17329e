#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"
#include "model/ShowSpan.h"
#include "model/TimecodeSection.h"
#include "playback/PlayStartMark.h"
#include "ui/timeline/TimelineAudioLane.h"
#include "ui/timeline/TrackpadScrubGesture.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

class WaveformDetailStore;

// Everything the playback screen hands the timeline view, in the timeline's
// own field order: values read from the playback engine, the cue manager and
// the project when the screen refreshes, and the callbacks that act on them.
struct PlaybackTimelineInputs {
    double currentTime = 0;
    std::function<void(double)> setCurrentTime;  // the two-way binding's write
    bool isPlaying = false;
    double duration = 0;
    QList<CueEvent> cues;
    std::optional<QString> mainLXTrackKey;
    QList<NoteEvent> notes;
    double fps = 25;
    QList<float> waveformBins;
    WaveformDetailStore* waveformDetail = nullptr;
    QList<TimelineAudioLane> audioLanes;
    std::function<void(int row)> onToggleLaneShown;
    std::function<void(int row)> onToggleLaneMute;
    std::function<void(int row)> onToggleLaneSolo;
    std::function<void(double time)> onSeek;
    TrackpadScrubConfig trackpadScrub;
    std::function<void(double time)> onScrubPreview;
    // None: no hover thumbnails. Answers on the main thread.
    std::function<void(double time, std::function<void(std::optional<QImage>)> done)> thumbnailProvider;
    std::function<QString(double time)> hoverTimecode;
    QList<CueEvent> mediaSpans;
    QList<CueEvent> audioCues;
    QList<CueEvent> psnCues;
    QList<QPair<double, QString>> ltcMarkers;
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
    QHash<QString, QString> lxTrackLabels;
    std::optional<QString> lxFoldScope;
    // Not one of the timeline's fields: false while the screen is not ready,
    // when the timeline takes no input.
    bool isInteractive = false;
};

// How the screen gets its timeline view, which is built elsewhere: `make`
// builds the view once (null: no timeline shown), `update` hands it the
// inputs again after every change the screen sees.
struct PlaybackTimelineSeam {
    std::function<QWidget*(QWidget* parent)> make;
    std::function<void(QWidget* timeline, const PlaybackTimelineInputs& inputs)> update;
};

}  // namespace corvallet
