/*
 * Turns a requested time, cue or frame into a segment and an offset in it, lines the queue player
 * up there and re-aims the sound at the matching recording time. Time and cue jumps funnel into
 * seekToWall, frame steps into seekToFramePosition; both use queueFrom, restartScrubAudio and
 * setScrubWallTime. While scrubbing, the ticker reads the player's position back into the
 * published wall time, and segmentsArrived lengthens the queue as the writer lists more. Nudges,
 * jumps and steps do nothing until beginScrub has succeeded.
 */
#include "timeshift/TimeshiftBuffer.h"

#include "timeshift/TimeshiftQueuePlayer.h"

#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "audio/ScrubOutputEngines.h"
#include "log/AppLog.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

#include <functional>

namespace corvallet {

using TimeWarpFrameStep::Position;
using TimeWarpFrameStep::Span;

TimeshiftBuffer::TimeshiftBuffer(QObject* parent) : QObject(parent), m_player(new TimeshiftQueuePlayer(this))
{
    m_ticker.setInterval(100);
    connect(&m_ticker, &QTimer::timeout, this, &TimeshiftBuffer::tick);
    connect(m_player, &TimeshiftQueuePlayer::itemDidPlayToEnd, this, &TimeshiftBuffer::itemEnded);
    // The feed follows the player's rate from here, so sound halts and resumes with the picture
    // and callers of play or pause need not tell it.
    connect(m_player, &TimeshiftQueuePlayer::rateChanged, this, [this] { m_feed.setPlaying(m_player->rate() > 0); });
    // setUserMuted returns early on an equal value, so the initial state has to be handed to the
    // feed directly.
    m_feed.setUserMuted(m_userMuted);
}

TimeshiftBuffer::~TimeshiftBuffer()
{
    m_ticker.stop();
    m_feed.stop();
}

void TimeshiftBuffer::attach(PreviewSegmentWriter* writer, AudioSetupManager* audioSetup)
{
    // Attaching again, as TimeshiftCoordinator does once it has an audio setup, would otherwise
    // leave the earlier connection calling segmentsArrived as well.
    disconnect(m_segmentsConnection);
    m_writer = writer;
    m_audioSetup = audioSetup;
    if (writer)
        m_segmentsConnection =
            connect(writer, &PreviewSegmentWriter::segmentsChanged, this, &TimeshiftBuffer::segmentsArrived);
}

QList<TimeshiftBuffer::Segment> TimeshiftBuffer::writerSegments() const
{
    return m_writer ? m_writer->segments() : QList<Segment>{};
}

void TimeshiftBuffer::setUserMuted(bool muted)
{
    if (m_userMuted == muted)
        return;
    m_userMuted = muted;
    m_feed.setUserMuted(muted);
    emit userMutedChanged();
}

void TimeshiftBuffer::setScrubbing(bool scrubbing)
{
    if (m_isScrubbing == scrubbing)
        return;
    m_isScrubbing = scrubbing;
    if (scrubbing)
        m_ticker.start();
    else
        m_ticker.stop();
    emit isScrubbingChanged();
}

void TimeshiftBuffer::setScrubWallTime(double wall)
{
    if (m_scrubWallTime == wall)
        return;
    m_scrubWallTime = wall;
    emit scrubWallTimeChanged();
}

// ---- Queries -----------------------------------------------------------------

double TimeshiftBuffer::liveEdgeWall() const
{
    if (!m_writer)
        return 0;
    // While the writer runs, the edge is the media clock itself, ahead of the newest listed
    // segment. Once stopped, it freezes at that segment's end: start 96 and duration 4 give 100.
    if (m_writer->isRunning())
        return m_writer->mediaNow();
    const QList<Segment>& segments = m_writer->segments();
    if (segments.isEmpty())
        return 0;
    return segments.back().startWall + segments.back().duration;
}

double TimeshiftBuffer::oldestWall() const
{
    if (!m_writer || m_writer->segments().isEmpty())
        return 0;
    return m_writer->segments().front().startWall;
}

double TimeshiftBuffer::currentRecordingTime() const
{
    return recordingTimeForWall(m_scrubWallTime, writerSegments(), m_writer ? m_writer->startedAtMediaTime() : 0);
}

// The segment whose take time anchors a mapping: the latest stamped one that
// `startsBefore` accepts, else the first stamped one, else none.
static const TimeshiftBuffer::Segment* timeshiftAnchor(const QList<TimeshiftBuffer::Segment>& segments,
                                                       const std::function<bool(const TimeshiftBuffer::Segment&)>& startsBefore)
{
    // Relies on the list running oldest to newest. The stamp is tested before startsBefore because
    // wallForRecordingTime's predicate dereferences it unchecked. The returned pointer aims into
    // the caller's list and lives no longer than that.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it)
        if (it->startRecordingSeconds && startsBefore(*it))
            return &*it;
    for (const TimeshiftBuffer::Segment& segment : segments)
        if (segment.startRecordingSeconds)
            return &segment;
    return nullptr;
}

double TimeshiftBuffer::recordingTimeForWall(double wall, const QList<Segment>& segments, double ringStart)
{
    const Segment* anchor = timeshiftAnchor(segments, [wall](const Segment& s) { return s.startWall <= wall; });
    // Without a stamped segment the take is assumed to begin with the ring: wall 105 with
    // ringStart 100 gives 5.
    if (!anchor)
        return wall - ringStart;
    // An anchor at wall 100 stamped 20 s turns wall 103 into 23; a wall time before the anchor
    // counts backwards from it.
    return *anchor->startRecordingSeconds + (wall - anchor->startWall);
}

double TimeshiftBuffer::wallForRecordingTime(double time, const QList<Segment>& segments, double ringStart)
{
    const Segment* anchor =
        timeshiftAnchor(segments, [time](const Segment& s) { return *s.startRecordingSeconds <= time; });
    if (!anchor)
        return time + ringStart;
    // The inverse of recordingTimeForWall: with an anchor at wall 100 stamped 20 s, time 23 gives
    // 103.
    return time - *anchor->startRecordingSeconds + anchor->startWall;
}

// ---- Commands ----------------------------------------------------------------

void TimeshiftBuffer::setAudioMuted(bool muted)
{
    if (m_audioMuted == muted)
        return;
    m_audioMuted = muted;
    emit audioMutedChanged();
}

std::optional<ScrubEntryRefusal> TimeshiftBuffer::beginScrub()
{
    // Refused before the output engines are touched, so there is nothing to undo.
    if (!m_writer || m_writer->segments().isEmpty())
        return ScrubEntryRefusal{ScrubEntryRefusal::Kind::noFootageYet, {}};
    if (AudioSetupManager* setup = m_audioSetup) {
        // The scrub outputs never play on a device the take captures from;
        // the timecode row stays silent.
        const QList<AudioTrack> tracks = setup->tracks();
        const auto uidOf = [](const std::optional<AudioDevice>& device) {
            return device ? std::optional<QString>(device->uid) : std::nullopt;
        };
        const QSet<QString> inUse =
            ScrubOutputEngines::captureDeviceUIDs(uidOf(setup->pgmDevice()), uidOf(setup->ltcDevice()), tracks);
        // A local copy, so clearing the row that follows the track rows (row 3 with three tracks)
        // leaves the setup's own routing as it was.
        QList<QList<bool>> matrix = setup->outputMatrix();
        if (tracks.size() < matrix.size())
            matrix[tracks.size()].fill(false);
        const ScrubStartOutcome outcome = setup->outputRouter().startScrubEngines(setup->outputBuses(), matrix, inUse);
        switch (outcome.kind) {
        case ScrubStartOutcome::Kind::started:
            setAudioMuted(false);
            break;
        // A device conflict does not refuse the scrub: the picture goes on, and m_audioMuted keeps
        // restartScrubAudio from starting the feed.
        case ScrubStartOutcome::Kind::conflict:
            setAudioMuted(true);
            applog::info(QStringLiteral("audio.router.scrub"),
                         QStringLiteral("HAL conflict, scrub audio muted. Conflicting UIDs: ")
                             + outcome.conflictUIDs.join(QLatin1Char(',')));
            break;
        case ScrubStartOutcome::Kind::failed:
            setAudioMuted(true);
            return ScrubEntryRefusal{ScrubEntryRefusal::Kind::scrubEngineFailed,
                                     outcome.error ? outcome.error->message : QString()};
        }
    }
    setScrubbing(true);
    // Every scrub-back starts with its sound muted by the operator's switch.
    setUserMuted(true);
    // Must follow the setAudioMuted calls above, since the seek restarts the sound and reads that
    // flag. With the edge at 106 and the oldest footage at 100, the requested 96 becomes 100. The
    // seek does not start a paused player.
    seekToWall(liveEdgeWall() - kMinBehindLive);
    return std::nullopt;
}

void TimeshiftBuffer::endScrub()
{
    // Cleared first, so that signals raised while the queue is emptied find m_isScrubbing false in
    // itemEnded and segmentsArrived and cannot park or refill it.
    setScrubbing(false);
    m_parkedAtLiveEdge = false;
    m_stepTarget.reset();
    m_player->pause();
    m_player->removeAllItems();
    m_queuedSegments.clear();
    m_feed.stop();
    if (m_audioSetup)
        m_audioSetup->outputRouter().stopScrubEngines();
    setAudioMuted(false);
    setScrubWallTime(0);
}

void TimeshiftBuffer::seekToWall(double wall)
{
    // Nudges and cue times come from remotes and the cloud too: a value that is
    // no real time moves nothing.
    if (!m_writer || m_writer->segments().isEmpty() || !std::isfinite(wall) || std::fabs(wall) > kLargestTime)
        return;
    const QList<Segment> segments = m_writer->segments();
    const double oldest = segments.front().startWall;
    // Raised to at least the oldest start, so the range is never empty. With oldest 100 and edge
    // 160, upper is 150: wall 155 lands on 150 and wall 90 on 100.
    const double upper = std::max(liveEdgeWall() - kMinBehindLive, oldest);
    const double target = std::min(std::max(wall, oldest), upper);
    // Finds the latest segment starting at or before the target. A target in a gap between two
    // segments thus belongs to the earlier one, and the offset limit below keeps it inside.
    qsizetype index = 0;
    for (qsizetype i = segments.size() - 1; i >= 0; --i)
        if (segments[i].startWall <= target) {
            index = i;
            break;
        }
    // For a segment of 4 s starting at 100, target 102.5 gives offset 2.5 and target 103.97 gives
    // 3.9; one shorter than 0.1 s is entered at 0.
    const Segment& segment = segments[index];
    m_parkedAtLiveEdge = false;
    // A target left from earlier stepping would make the next step start from the old frame
    // instead of the place sought here.
    m_stepTarget.reset();
    // Read before the queue is touched, so the state before the seek decides whether play resumes
    // at the end.
    const double rate = m_player->rate();
    // Never into the last tenth of a second of a segment.
    const double offset = std::min(std::max(segment.duration - 0.1, 0.0), std::max(target - segment.startWall, 0.0));
    queueFrom(int(index), segments);
    if (m_player->hasCurrentItem())
        m_player->seek(MediaTime::fromSeconds(offset, 600));
    restartScrubAudio(recordingTimeOfWall(target));
    setScrubWallTime(target);
    if (rate > 0)
        m_player->play();
}

void TimeshiftBuffer::nudge(double seconds)
{
    if (!m_isScrubbing || !std::isfinite(seconds) || std::fabs(seconds) > kLargestTime)
        return;
    seekToWall(m_scrubWallTime + seconds);
}

void TimeshiftBuffer::jumpToRecordingTime(double time)
{
    if (!m_isScrubbing || !m_writer || !std::isfinite(time) || std::fabs(time) > kLargestTime)
        return;
    // Aims a quarter second past the cue, so 40 lands at 40.25. jumpToCue counts on this when it
    // tells the cue just visited from the next one.
    seekToWall(wallForRecordingTime(time + kCueLandingBias, m_writer->segments(), m_writer->startedAtMediaTime()));
}

void TimeshiftBuffer::jumpToCue(int direction, const QList<CueEvent>& cues)
{
    if (!m_isScrubbing)
        return;
    QList<double> times;
    times.reserve(cues.size());
    for (const CueEvent& cue : cues)
        times.append(cue.videoTimestamp);
    std::sort(times.begin(), times.end());
    const double now = currentRecordingTime();
    // After landing on cue 40 the time is 40.25 and the probe 40.5, so a forward jump takes the
    // first cue after 40.5. A playhead at 39.9 also skips cue 40, being practically on it.
    const double probe = now + kCueLandingBias;
    std::optional<qsizetype> chosen;
    if (direction < 0) {
        for (qsizetype i = 0; i < times.size(); ++i)
            if (times[i] <= probe)
                chosen = i;
        // Going back within half a second of a cue means the one before it. At 40.25 cue 40 is
        // only 0.25 away, so cue 30 is taken; on the first cue nothing moves.
        if (chosen && std::abs(times[*chosen] - now) < 0.5)
            chosen = *chosen > 0 ? std::optional<qsizetype>(*chosen - 1) : std::nullopt;
    } else {
        for (qsizetype i = 0; i < times.size(); ++i)
            if (times[i] > probe) {
                chosen = i;
                break;
            }
    }
    if (chosen)
        jumpToRecordingTime(times[*chosen]);
}

void TimeshiftBuffer::queueFrom(int index, const QList<Segment>& segments)
{
    const std::optional<int> current = currentSegmentIndex(segments);
    const QStringList& items = m_player->items();
    if (current && *current == index && m_player->hasCurrentItem()) {
        // Keep the queue: the seek stays in the open item.
    } else if (current && index == *current + 1 && items.size() >= 2 && items[1] == segments[index].url) {
        // Into the next item, which the player holds pre-rolled.
        m_player->advanceToNextItem();
        if (!m_queuedSegments.isEmpty())
            m_queuedSegments.removeFirst();
    } else {
        // Queues the target and all later segments, so play can run on towards the live edge:
        // index 2 of five queues 2, 3 and 4.
        rebuildQueue(segments.mid(index));
    }
}

void TimeshiftBuffer::rebuildQueue(const QList<Segment>& segments)
{
    m_player->removeAllItems();
    // Change this list together with the player's items: tick looks up the current item in it, and
    // its last entry tells segmentsArrived and itemEnded where the queue ends.
    m_queuedSegments = segments;
    for (const Segment& segment : segments)
        m_player->insertItem(segment.url);
}

// ---- The writer and the player ---------------------------------------------------

void TimeshiftBuffer::segmentsArrived()
{
    if (!m_isScrubbing || !m_writer)
        return;
    // Newness is judged by start time, so segments already queued are not added twice; an empty
    // queue takes the whole list.
    const double last =
        m_queuedSegments.isEmpty() ? std::numeric_limits<double>::lowest() : m_queuedSegments.back().startWall;
    qsizetype appended = 0;
    const Segment* first = nullptr;
    for (const Segment& segment : m_writer->segments())
        if (segment.startWall > last) {
            m_player->insertItem(segment.url);
            m_queuedSegments.append(segment);
            if (appended++ == 0)
                first = &m_queuedSegments.back();
        }
    // Only playback that ran out of footage restarts by itself; if the user paused earlier, the
    // queue grows and the picture stays put.
    if (appended > 0 && m_parkedAtLiveEdge && first) {
        m_parkedAtLiveEdge = false;
        restartScrubAudio(first->startRecordingSeconds.value_or(first->startWall - m_writer->startedAtMediaTime()));
        m_player->play();
    }
}

void TimeshiftBuffer::tick()
{
    if (!m_isScrubbing || !m_player->hasCurrentItem())
        return;
    const QString item = m_player->currentItem();
    for (const Segment& segment : m_queuedSegments)
        if (segment.url == item) {
            // Position 2.5 in a segment starting at 100 publishes 102.5. An invalid position keeps
            // the last published time.
            const MediaTime now = m_player->currentTime();
            if (now.isValid())
                setScrubWallTime(segment.startWall + now.seconds());
            break;
        }
    settleStepTarget();
    // Comes after the wall time update, because the drift is measured against m_scrubWallTime.
    checkAudioDrift();
}

double TimeshiftBuffer::recordingTimeOfWall(double wall) const
{
    return recordingTimeForWall(wall, writerSegments(), m_writer ? m_writer->startedAtMediaTime() : 0);
}

void TimeshiftBuffer::restartScrubAudio(double recordingTime)
{
    // Stopped before the muted check, so a restart that may not play still silences the old
    // position.
    m_feed.stop();
    m_lastAudioRestart = m_writer ? m_writer->mediaNow() : 0;
    // Only m_audioMuted counts here. The operator's switch goes to the feed through setUserMuted
    // and does not keep it from being restarted and aimed.
    if (m_audioMuted || !m_writer)
        return;
    // Copied because the sink is moved into the feed below, and m_scrubAudioSink is needed again
    // at the next restart.
    TimeshiftScrubAudioFeed::Sink sink = m_scrubAudioSink;
    if (!sink) {
        if (!m_audioSetup)
            return;
        // The router outlives the feeder: the buffer goes before the audio setup.
        AudioOutputRouter* router = &m_audioSetup->outputRouter();
        sink = [router](const TimeshiftScrubAudioFeed::Rows& rows) { router->scheduleScrubChunk(rows); };
    }
    const int rows = m_audioSetup ? static_cast<int>(m_audioSetup->tracks().size()) : 0;
    m_feed.setPlaying(m_player->rate() > 0);
    m_feed.restart(m_writer->audioSidecarURLs(), rows, recordingTime, std::move(sink));
}

void TimeshiftBuffer::checkAudioDrift()
{
    // The wait gives a restarted feed time to settle; without it a lasting drift would restart the
    // sound on each tick.
    if (m_player->rate() <= 0 || !m_writer || m_writer->mediaNow() - m_lastAudioRestart <= 1.5)
        return;
    const std::optional<double> audio = m_feed.readPosition();
    if (!audio)
        return;
    const double picture = currentRecordingTime();
    // Positive means the sound is ahead: audio 12.40 against picture 12.20 gives +0.20, over the
    // 0.15 limit, so the sound is re-aimed at 12.20 and the picture left alone.
    const double drift = *audio - picture;
    if (std::abs(drift) <= 0.15)
        return;
    applog::info(QStringLiteral("timeshift.scrub"),
                 QStringLiteral("Audio drifted %1%2 s from the picture, re-aimed")
                     .arg(drift >= 0 ? QStringLiteral("+") : QString())
                     .arg(QString::number(drift, 'f', 2)));
    restartScrubAudio(picture);
}

void TimeshiftBuffer::itemEnded(const QString& item)
{
    // The end of an earlier item is ordinary playback into the next one; only the last queued item
    // means the footage has run out.
    if (!m_isScrubbing || m_queuedSegments.isEmpty() || item != m_queuedSegments.back().url)
        return;
    m_parkedAtLiveEdge = true;
    emit reachedLiveEdge();
}

// ---- Frame stepping ----------------------------------------------------------------

QList<Span> TimeshiftBuffer::frameSpans(const QList<Segment>& segments, double nominalFrameRate)
{
    QList<Span> spans;
    spans.reserve(segments.size());
    // One span per segment in the same order, so an index fits both lists. A segment with no
    // counted frames still gets one.
    for (const Segment& segment : segments)
        spans.append(Span{std::max(segment.frameCount, 1),
                          segment.frameDuration.value_or(TimeWarpFrameStep::defaultFrameDuration(nominalFrameRate))});
    return spans;
}

std::optional<int> TimeshiftBuffer::currentSegmentIndex(const QList<Segment>& segments) const
{
    if (!m_player->hasCurrentItem())
        return std::nullopt;
    const QString item = m_player->currentItem();
    for (qsizetype i = 0; i < segments.size(); ++i)
        if (segments[i].url == item)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<Position> TimeshiftBuffer::currentFramePosition(const QList<Segment>& segments,
                                                              const QList<Span>& spans) const
{
    const std::optional<int> index = currentSegmentIndex(segments);
    if (!index || *index >= spans.size())
        return std::nullopt;
    const MediaTime t = m_player->currentTime();
    if (!t.isValid())
        return std::nullopt;
    return Position{*index, TimeWarpFrameStep::frameAt(t, spans[*index])};
}

void TimeshiftBuffer::stepFrames(FrameStepSize size, int direction)
{
    if (!m_isScrubbing || !m_writer || m_writer->segments().isEmpty())
        return;
    const QList<Segment> segments = m_writer->segments();
    const QList<Span> spans = frameSpans(segments, m_writer->nominalFrameRate());
    const std::optional<Position> start = m_stepTarget ? m_stepTarget : currentFramePosition(segments, spans);
    // The list is not empty, so the upper bound is at least 0, as std::clamp requires; a missing
    // start position falls back to the oldest segment.
    const int startSegment = start ? std::clamp(start->segment, 0, static_cast<int>(spans.size()) - 1) : 0;
    const int n = TimeWarpFrameStep::framesPerStep(size, spans[startSegment].frameDuration);
    stepByFrames(direction < 0 ? -n : n);
}

void TimeshiftBuffer::stepByFrames(int frames)
{
    if (!m_isScrubbing || !m_writer || m_writer->segments().isEmpty())
        return;
    const QList<Segment> segments = m_writer->segments();
    const QList<Span> spans = frameSpans(segments, m_writer->nominalFrameRate());
    m_parkedAtLiveEdge = false;
    // Stepping needs a paused player: settleStepTarget drops the remembered target as soon as it
    // sees a rate above 0.
    m_player->pause();
    // Steps faster than the player seeks add up from the last requested frame.
    const std::optional<Position> start = m_stepTarget ? m_stepTarget : currentFramePosition(segments, spans);
    if (!start)
        return;
    const Position target = TimeWarpFrameStep::advance(*start, frames, spans);
    // Holds an index into the writer's list, so it stays meaningful only while nothing leaves the
    // front; TimeshiftCoordinator pauses eviction during a scrub.
    m_stepTarget = target;
    seekToFramePosition(target, segments, spans);
}

void TimeshiftBuffer::seekToFramePosition(Position position, const QList<Segment>& segments, const QList<Span>& spans)
{
    if (position.segment < 0 || position.segment >= segments.size() || position.segment >= spans.size())
        return;
    const MediaTime duration = spans[position.segment].frameDuration;
    queueFrom(position.segment, segments);
    if (m_player->hasCurrentItem()) {
        // The middle of the frame: duration × (2b + 1) / 2.
        const std::int64_t doubledScale = static_cast<std::int64_t>(duration.scale) * 2;
        // Aiming at the middle keeps rounding from landing on a neighbour. Frame 4 at 1/30 s gives
        // 9/60 = 0.15 s, between its bounds 0.133 and 0.167.
        const std::int64_t value = duration.value * (2 * static_cast<std::int64_t>(position.frame) + 1);
        // A scale above 1,073,741,823 no longer fits 32 bits once doubled, so the same midpoint is
        // then computed in seconds.
        if (doubledScale <= std::numeric_limits<std::int32_t>::max())
            m_player->seek(MediaTime{value, static_cast<std::int32_t>(doubledScale)});
        else
            m_player->seek(MediaTime::fromSeconds(duration.seconds() * (position.frame + 0.5), MediaTime::kNanosecondScale));
    }
    // The published time is the start of the frame, not its middle: frame 4 of a segment at 100
    // gives about 100.133.
    const double wall = segments[position.segment].startWall + position.frame * duration.seconds();
    restartScrubAudio(recordingTimeOfWall(wall));
    setScrubWallTime(wall);
}

void TimeshiftBuffer::settleStepTarget()
{
    if (!m_stepTarget)
        return;
    if (m_player->rate() > 0) {
        m_stepTarget.reset();
        return;
    }
    if (!m_writer)
        return;
    const QList<Segment> segments = m_writer->segments();
    // Until the player shows the requested frame, or while its time is invalid, the two differ and
    // further steps keep adding to the target.
    if (currentFramePosition(segments, frameSpans(segments, m_writer->nominalFrameRate())) == m_stepTarget)
        m_stepTarget.reset();
}

double TimeshiftBuffer::currentSegmentFrameRate() const
{
    if (!m_writer || m_writer->segments().isEmpty())
        return 0;
    const QList<Segment> segments = m_writer->segments();
    const QList<Span> spans = frameSpans(segments, m_writer->nominalFrameRate());
    // A pending step target wins over the player, which may still be showing the segment being
    // left.
    int index = m_stepTarget ? m_stepTarget->segment : currentSegmentIndex(segments).value_or(0);
    index = std::clamp(index, 0, static_cast<int>(spans.size()) - 1);
    const MediaTime duration = spans[index].frameDuration;
    // A duration of 1001/30000 s gives about 29.97; a zero duration gives 0 instead of a division
    // by zero.
    return duration.value > 0 ? static_cast<double>(duration.scale) / static_cast<double>(duration.value) : 0;
}

}  // namespace corvallet
