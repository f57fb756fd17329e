#pragma once

#include "foundation/Expected.h"
#include "foundation/Json.h"
#include "model/AudioChannelRoute.h"
#include "model/ClockSegment.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "model/ShowIntervalTiming.h"
#include "model/TimecodeSegment.h"
#include "model/TimecodeSection.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvallet {

// Everything stored with one take besides picture and sound: the content of
// the cue sidecar file ("<movie>_cues.json") and of the cue metadata inside
// MP4 movies. An empty optional list or table and an absent one mean the same:
// neither is written and both read back as absent.
struct SidecarData {
    using ClockSegment = corvallet::ClockSegment;

    QString showName;
    QString sessionType;
    std::optional<QString> sessionNumber;
    double frameRate = 25;
    bool dropFrame = false;
    QDateTime recordingDate;  // video time 0
    bool recordingDateUnknown = false;
    // The take's own id, given as it begins (CueManager::beginTake): a take
    // begun in the same second as another is still another (TakeIdentity).
    // None for a clip or a joined take, which are no take's own record.
    std::optional<QUuid> takeId;
    std::optional<QString> sessionNote;
    std::optional<QString> takeLabel;
    std::optional<QStringList> audioTracks;
    std::optional<QList<AudioChannelRoute>> audioChannelMap;
    std::optional<QList<TimecodeSegment>> timecodeSegments;
    std::optional<QList<float>> waveformBins;
    std::optional<QMap<QString, QList<float>>> trackWaveformBins;
    std::optional<QString> trainerToken;
    QList<CueEvent> cues;
    std::optional<QList<NoteEvent>> notes;
    std::optional<QList<ShowEvent>> showEvents;
    std::optional<QString> operatorName;
    std::optional<QString> showCode;
    std::optional<double> showStartCue;
    std::optional<QList<ShowIntervalTiming>> timingIntervals;
    std::optional<double> showEndCue;
    std::optional<QMap<QString, QString>> departmentLabels;
    std::optional<QMap<QString, QString>> departmentColors;
    std::optional<QMap<QString, QString>> departmentIcons;
    std::optional<QList<TimecodeSection>> timecodeSections;
    std::optional<QList<ClockSegment>> clockSegments;

    bool operator==(const SidecarData&) const = default;

    // Pretty-printed, keys sorted; fails when a number is not finite. No date
    // is written that the reader would refuse: a cue, note or show event
    // without a usable wall clock gets standInWallClock of its video time,
    // and an unusable recording date the take's stand-in start together
    // with recordingDateUnknown.
    Expected<QByteArray> encodedJSON() const;
    // Fails as a whole on anything unreadable outside the cue, note and show
    // event lists, with the first fault's path. Inside them one damaged record
    // never costs the others: a record whose wall clock is unreadable keeps
    // standInWallClock of its video time (a note's unreadable completion date
    // is dropped), any other damaged record is left out. Each such repair is
    // logged naming `takeName` (the movie or sidecar file) and, when `damage`
    // is given, listed there.
    static Expected<SidecarData> decode(const QByteArray& bytes, const QString& takeName = {},
                                        QStringList* damage = nullptr);

    // The object form, for callers that embed the document in another one.
    QJsonObject toJson() const;
    // What toJson writes under one of the record lists ("cues", "notes",
    // "showEvents"; undefined where it writes none), made alone.
    QJsonValue listJson(QStringView list) const;
    // As decode without logging: repairs go to `damage` when given.
    static SidecarData readJson(const JsonReader& r, QStringList* damage = nullptr);

    // The wall clock written for a record of this take at a video time whose
    // own date is unusable: wallClockDate there, else the take's start (the
    // recording date, else one inferred from a dated record, else now) moved
    // on by the video time. Always a date the reader accepts.
    QDateTime standInWallClock(double videoTime) const;

    // Wall-clock time at a video time; none when unknown there.
    std::optional<QDateTime> wallClockDate(double videoTime) const;
    // Show timecode at a video time, counted at the given rate: from the
    // timecode segments, else from the nearest cue's timecode.
    std::optional<QString> timecodeText(double videoTime, double fps, bool dropFrame) const;
    // The segment-based part of timecodeText: none when no segment holds the
    // time (or the holding segment cannot be read).
    std::optional<QString> segmentTimecodeText(double videoTime, double fps, bool dropFrame) const;

    // The clip [start, end) of this take on the clip's own timeline: timed
    // entries inside it moved by -start (never below 0), timecode labels of
    // segments cut at the front advanced by the frames cut off, the recording
    // date moved on by start, waveforms dropped. Never fails.
    SidecarData clipped(bool dropFrame, double start, double end, double frameRate) const;
    // The show start and end markers cleared where no cue carries their
    // number (after cues were cut away or merged).
    void dropShowMarkersWithoutCue();

private:
    struct SegmentLookup {
        bool held = false;
        std::optional<QString> text;
    };
    SegmentLookup lookUpSegment(double videoTime, double fps, bool dropFrame) const;
    QDateTime usableTakeStart() const;
    std::optional<QString> cueTimecodeText(double videoTime, double fps, bool dropFrame) const;
};

// An optional list of a sidecar as it is kept: none rather than empty.
template <typename T>
std::optional<QList<T>> presentWhenNotEmpty(QList<T> items)
{
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

}  // namespace corvallet
