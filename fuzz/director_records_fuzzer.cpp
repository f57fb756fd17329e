// The director's records as the cloud hands them back: the input read as a
// document whose "cues" and "markers" (or, for a list, both) are merged into
// an open recording as the playback pull merges them, and each timecode text
// in them (and each piece of the input cut at "FUZZ") read as the director
// screens read it: the file time of a show time, the cuepoint's seconds and
// the live panel's beats, NOW and NEXT and the countdown.
#include "FuzzSupport.h"

#include "cloudnotes/NotesCloudDirectorPull.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cues/CueManager.h"
#include "director/CloudLiveTiming.h"
#include "director/DirectorTimecode.h"
#include "foundation/MainThread.h"
#include "model/TimecodeSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

using namespace corvallet;

namespace {

QList<TimecodeSegment> segments()
{
    TimecodeSegment segment;
    segment.startTime = 5;
    segment.duration = 600;
    segment.startLTC = QStringLiteral("10:00:00:00");
    segment.endLTC = QStringLiteral("10:10:00:00");
    return {segment};
}

void readTimecode(const QString& text, QList<CloudLiveTiming::Beat>& beats)
{
    for (const DirectorTimecodeMap& map : {DirectorTimecodeMap{segments(), 25, false}, DirectorTimecodeMap{segments(), 29.97, true}}) {
        if (const std::optional<double> at = map.videoTimeForTimecodeText(text); at && !std::isfinite(*at))
            std::abort();
    }
    (void)NotesCloudDirectorPull::cuepointSeconds(text);
    for (const std::optional<double> fps : {std::optional<double>(), std::optional<double>(25), std::optional<double>(29.97)})
        (void)CloudLiveTiming::liveSeconds(text, fps);
    beats.append({text.left(40), QString(), CloudLiveTiming::liveSeconds(text, 25), beats.size() % 2 == 0});
}

// "M:SS" of the whole seconds left, whatever the distance.
void checkCountdown(double remaining)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]+:[0-5][0-9]$"));
    if (!shape.match(CloudLiveTiming::countdownText(remaining)).hasMatch())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(input);
    QJsonArray cues;
    QJsonArray markers;
    if (document.isArray()) {
        cues = document.array();
        markers = document.array();
    } else {
        cues = document.object().value(QLatin1String("cues")).toArray();
        markers = document.object().value(QLatin1String("markers")).toArray();
    }

    // The recording under review, with its timecode.
    CueManager manager(mainThreadScheduler());
    SidecarData sidecar;
    sidecar.frameRate = 25;
    sidecar.timecodeSegments = segments();
    manager.sidecarMeta = sidecar;
    NotesCloudSession session;
    session.cueManager = &manager;
    NotesCloudDirectorPull pull(session);
    pull.importCloudCues(cues);
    pull.importDirectorMarkers(markers);
    // Merged again: the same list changes nothing, and no cue is held twice
    // by its identity (checked below).
    const QList<CueEvent> cuesMerged = manager.cues();
    const QList<NoteEvent> notesMerged = manager.notes();
    pull.importCloudCues(cues);
    pull.importDirectorMarkers(markers);
    if (manager.cues() != cuesMerged || manager.notes() != notesMerged)
        std::abort();
    QSet<QUuid> ids;
    double last = -std::numeric_limits<double>::infinity();
    QList<CloudLiveTiming::Beat> beats;
    for (const CueEvent& cue : manager.cues()) {
        if (ids.contains(cue.id) || cue.videoTimestamp < last)
            std::abort();
        ids.insert(cue.id);
        last = cue.videoTimestamp;
        readTimecode(cue.ltcTimecode, beats);
    }
    ids.clear();
    for (const NoteEvent& note : manager.notes()) {
        if (ids.contains(note.id))
            std::abort();
        ids.insert(note.id);
        readTimecode(note.ltcTimecode, beats);
    }
    const QList<QByteArray> texts = fuzzsupport::pieces(input);
    for (const QByteArray& text : texts)
        readTimecode(QString::fromUtf8(text), beats);

    // The live panel: each reading of the timecode in turn, a frame after it.
    const QList<CloudLiveTiming::TimedBeat> timed = CloudLiveTiming::timedBeats(beats);
    const auto now = std::chrono::steady_clock::now();
    for (const QByteArray& text : texts) {
        std::optional<CloudLiveTiming::LastLive> live;
        if (const std::optional<double> seconds = CloudLiveTiming::liveSeconds(QString::fromUtf8(text), 25))
            live = CloudLiveTiming::LastLive{*seconds, now - std::chrono::seconds(1)};
        const CloudLiveTiming::Frame frame = CloudLiveTiming::frame(timed, live, live.has_value(), now);
        if (frame.next && frame.position) {
            const double remaining = std::max(0.0, frame.next->seconds - *frame.position);
            (void)CloudLiveTiming::bandFor(remaining);
            checkCountdown(remaining);
        }
        if (frame.preview)
            (void)formatSecondsHMS(frame.preview->seconds);
    }
    for (const CloudLiveTiming::TimedBeat& beat : timed)
        checkCountdown(beat.seconds);
    return 0;
}
