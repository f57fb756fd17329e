/*
 * Turns a take's LTC track into sections, markers and timecode text. A cached or background scan
 * says whether the track holds timecode; its segments go to the cue manager, and the sections read
 * back from there give the markers and, for an empty track, a synthesiser. A cancel token and a
 * generation number keep late scan answers out. The audio feeder shares the synthesiser and the
 * chunk handler with the main thread under m_mixMutex.
 */
#include "playback/LTCPlaybackTimecode.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "model/Timecode.h"
#include "timecode/LTCSynth.h"
#include "timecode/TimecodeRecovery.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include <sys/resource.h>
#include <unistd.h>

namespace corvallet {

namespace {

// Seconds taken off both ends of a gap: with sections ending at 10 and resuming at 20, the gap
// text shows between 10.5 and 19.5, and a gap of 1 s never shows it.
constexpr double kLTCGapMargin = 0.5;

// A thread of the scan's own (it reads the whole take, whose folder may stop
// answering), below normal scheduling for the scan's duration.
void runLTCScanInBackground(std::function<void()> work)
{
    // On Linux a thread ID given to PRIO_PROCESS changes the nice value of that thread alone, so
    // other threads keep their priority.
    FolderQueues::runAlone(QStringLiteral("com.corvallet.ltc-scan"), [work = std::move(work)] {
        ::setpriority(PRIO_PROCESS, ::gettid(), 10);
        work();
    });
}

}  // namespace

LTCPlaybackTimecode::LTCPlaybackTimecode(Player player, QObject* parent)
    : QObject(parent), m_player(std::move(player)), m_scanner(&LTCPlaybackTimecode::scanLTCTrack)
{
}

LTCPlaybackTimecode::~LTCPlaybackTimecode()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

void LTCPlaybackTimecode::setScanner(Scanner scanner)
{
    m_scanner = scanner ? std::move(scanner) : Scanner(&LTCPlaybackTimecode::scanLTCTrack);
}

void LTCPlaybackTimecode::setCueTimecode(std::optional<CueTimecode> cue)
{
    m_cue = std::move(cue);
}

void LTCPlaybackTimecode::setLog(Log log)
{
    m_log = std::move(log);
}

void LTCPlaybackTimecode::setOnPlaybackAudioChunk(ChunkHandler handler)
{
    const std::lock_guard lock(m_mixMutex);
    m_onPlaybackAudioChunk = std::move(handler);
}

void LTCPlaybackTimecode::log(const QString& level, const QString& category, const QString& message) const
{
    if (m_log)
        m_log(level, category, message);
    else
        AppLogManager::shared().log(level, category, message);
}

LTCPlaybackTimecode::ScanOutcome LTCPlaybackTimecode::scanLTCTrack(const QString& path, const CancelToken& cancel)
{
    ScanOutcome outcome;
    // Without a recovery the segments stay unset, which later counts as an empty track just as an
    // empty list does.
    if (auto found = TimecodeRecovery::recoverFromAudio(path, cancel)) {
        outcome.segments = found->segments;
        outcome.frames = found->lockCount;
    }
    return outcome;
}

void LTCPlaybackTimecode::startLTCScan(const QString& url)
{
    if (m_scanToken) {
        m_scanToken->cancel();
        m_scanToken.reset();
    }
    // Raised even when the cache answers below, so a result already posted for an earlier scan no
    // longer matches.
    ++m_scanGeneration;

    if (auto cached = m_ltcScanCache.constFind(url); cached != m_ltcScanCache.cend()) {
        const std::optional<QList<TimecodeSegment>> segments = *cached;
        // The order counts here: reloadLTCMarkers asks the cue manager for sections, which needs
        // the segments applied first, and ends in rebuildLTCSynth, which reads this flag.
        setRecordedLTCFound(segments && !segments->isEmpty());
        if (m_cue && m_cue->applyScannedTimecode)
            m_cue->applyScannedTimecode(segments, url);
        reloadLTCMarkers();
        return;
    }

    const CancelToken token;
    m_scanToken = token;
    const std::uint64_t generation = m_scanGeneration;
    const auto start = std::chrono::steady_clock::now();
    QPointer<LTCPlaybackTimecode> self(this);
    runLTCScanInBackground([self, url, token, generation, start, scanner = m_scanner] {
        ScanOutcome outcome = scanner(url, token);
        if (token.isCancelled())
            return;
        runOnMain([self, url, token, generation, start, outcome = std::move(outcome)] {
            // Gone, cancelled, or another scan started since: the answer is stale.
            if (!self || token.isCancelled() || self->m_scanGeneration != generation)
                return;
            self->m_scanToken.reset();
            self->applyLTCScanResult(url, outcome.segments, outcome.frames, start);
        });
    });
}

void LTCPlaybackTimecode::applyLTCScanResult(const QString& url, const std::optional<QList<TimecodeSegment>>& segments,
                                             int frames, std::chrono::steady_clock::time_point start)
{
    // The answer for a file that was replaced is neither used nor cached.
    if (!m_player.loadedURL || m_player.loadedURL() != url)
        return;
    m_ltcScanCache.insert(url, segments);
    setRecordedLTCFound(segments && !segments->isEmpty());
    if (m_cue && m_cue->applyScannedTimecode)
        m_cue->applyScannedTimecode(segments, url);
    reloadLTCMarkers();
    if (m_player.setCurrentTimecode && m_player.currentTime)
        m_player.setCurrentTimecode(timecodeString(m_player.currentTime()));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int count = segments ? int(segments->size()) : 0;
    log(QStringLiteral("INFO"), QStringLiteral("ltc"),
        QStringLiteral("LTC track scan of %1: %2 segment(s) from %3 frames in %4 s")
            .arg(QFileInfo(url).fileName())
            .arg(count)
            .arg(segments ? frames : 0)
            .arg(QString::number(seconds, 'f', 1)));
    emit scanFinished(url);
}

void LTCPlaybackTimecode::reloadLTCMarkers()
{
    // Until a positive duration is known, the sections, markers and synthesiser stay as they are;
    // NaN also returns here.
    if (!m_player.duration || !(m_player.duration() > 0))
        return;
    const QList<LTCSection> sections = m_cue && m_cue->ltcSections ? m_cue->ltcSections() : QList<LTCSection>();
    // Ticks are counted at the rate the timecode runs at, not the picture's:
    // a 25 fps picture with 30 fps LTC would otherwise be labelled wrongly.
    QList<LTCMarker> markers = sections.isEmpty() ? QList<LTCMarker>() : buildLTCMarkers(sections, timecodeRate());
    if (m_ltcSections != sections) {
        // Stored before the signal, so a slot that reads ltcSections gets the new list, while
        // ltcMarkers may still hold the old ticks.
        m_ltcSections = sections;
        emit ltcSectionsChanged();
    }
    if (m_ltcMarkers != markers) {
        m_ltcMarkers = std::move(markers);
        emit ltcMarkersChanged();
    }
    rebuildLTCSynth();
}

void LTCPlaybackTimecode::rebuildLTCSynth()
{
    std::shared_ptr<LTCSynth> synth;
    // Unset means no scan answer yet and true means a recorded track exists; neither gets a
    // synthesiser, so LTC is synthesised for false alone.
    if (m_recordedLTCFound == false)
        synth = LTCSynth::create(m_ltcSections, timecodeRate());
    const std::lock_guard lock(m_mixMutex);
    m_ltcSynth = std::move(synth);
}

void LTCPlaybackTimecode::reset()
{
    if (m_scanToken) {
        m_scanToken->cancel();
        m_scanToken.reset();
    }
    ++m_scanGeneration;
    // Runs before the lock is taken: a directly connected slot calling hasLTCSynth would otherwise
    // deadlock on the non-recursive mutex.
    setRecordedLTCFound(std::nullopt);
    const std::lock_guard lock(m_mixMutex);
    m_ltcSynth.reset();
}

void LTCPlaybackTimecode::setRecordedLTCFound(std::optional<bool> found)
{
    if (m_recordedLTCFound == found)
        return;
    m_recordedLTCFound = found;
    emit recordedLTCFoundChanged();
}

bool LTCPlaybackTimecode::hasLTCSynth() const
{
    const std::lock_guard lock(m_mixMutex);
    return m_ltcSynth != nullptr;
}

QList<LTCMarker> LTCPlaybackTimecode::buildLTCMarkers(const QList<LTCSection>& sections, double fps)
{
    QList<LTCMarker> markers;
    const double rate = Timecode::usableFrameRate(fps);
    for (const LTCSection& section : sections) {
        // A start text that doesn't parse costs the section its ticks, but the section still
        // counts in isInLTCGap.
        const auto start = Timecode::parse(section.startLTC, false, rate);
        if (!start)
            continue;
        const double span = section.endTime - section.startTime;
        // A 60 s section gets 60 / 12 = 5 s steps, a 96 s one 8 s, and a 600 s one is held at 10
        // s. A zero-length section keeps 5 and gets one tick.
        double step = 5;
        if (span > 0) {
            const double w = span / 12;
            step = w < 10 ? std::max(w, 5.0) : 10;
        }
        // Counting in real frames (dropped numbers left out) and labelling
        // back in the start's own numbering keeps every drop-frame label,
        // the first above all, on the timecode the LTC carried.
        const std::int64_t s0 = start->totalFrames();
        bool appended = false;
        double last = 0;
        for (int i = 0;; ++i) {
            // Multiplying by i instead of adding up steps keeps rounding errors from growing; the
            // 0.001 s tolerance saves a tick landing just past the end.
            const double t = section.startTime + step * i;
            if (!(t <= section.endTime + 0.001))
                break;
            const std::int64_t e = std::max<std::int64_t>(0, std::llround(rate * (t - section.startTime)));
            markers.append({t, Timecode::fromFrameCount(s0 + e, start->dropFrame, rate).description()});
            appended = true;
            last = t;
        }
        // The end gets its own tick with the recorded end text unless a step already landed there:
        // 23 s in 5 s steps stops at 20, so 23 is added.
        if (appended && std::abs(last - section.endTime) > 0.01)
            markers.append({section.endTime, section.endLTC});
    }
    return markers;
}

// Without a cue manager the picture's rate is used. With one but no sidecar rate, the drop-frame
// flag picks 29.97 or 25. A sidecar rate below 27, such as 25, gives way to 29.97 when drop-frame
// is set, since drop-frame numbering belongs to 29.97.
double LTCPlaybackTimecode::timecodeRate() const
{
    if (!m_cue)
        return m_player.fps ? m_player.fps() : 25;
    const bool dropFrame = m_cue->isDropFrame && m_cue->isDropFrame();
    const std::optional<double> sidecarRate = m_cue->sidecarFrameRate ? m_cue->sidecarFrameRate() : std::nullopt;
    if (!sidecarRate)
        return dropFrame ? 29.97 : 25;
    if (*sidecarRate < 27 && dropFrame)
        return 29.97;
    return *sidecarRate;
}

bool LTCPlaybackTimecode::isInLTCGap(double time) const
{
    for (qsizetype i = 0; i + 1 < m_ltcSections.size(); ++i) {
        if (time > m_ltcSections.at(i).endTime + kLTCGapMargin
            && time < m_ltcSections.at(i + 1).startTime - kLTCGapMargin)
            return true;
    }
    return false;
}

QString LTCPlaybackTimecode::timecodeString(double time) const
{
    const QString gap = QString::fromLatin1(kGapText);
    if (isInLTCGap(time))
        return gap;
    if (m_cue && m_cue->timecodeText) {
        if (auto text = m_cue->timecodeText(time, timecodeRate()))
            return *text;
    }
    return gap;
}

void LTCPlaybackTimecode::mixLTCIntoPlaybackAudio(Chunk chunk, double time)
{
    std::shared_ptr<LTCSynth> synth;
    ChunkHandler handler;
    {
        // The copied pointer keeps the synthesiser alive through render even if the main thread
        // swaps it out meanwhile, and the handler runs without the lock held.
        const std::lock_guard lock(m_mixMutex);
        synth = m_ltcSynth;
        handler = m_onPlaybackAudioChunk;
    }
    if (synth) {
        while (chunk.size() < 4)
            chunk.emplace_back();
        // The LTC is made as long as the longest output and replaces whatever the fourth held;
        // other outputs added above stay empty.
        std::size_t longest = 0;
        for (const auto& output : chunk)
            longest = std::max(longest, output.size());
        // Only the feeder renders, so the synthesiser is never run twice at once.
        chunk[3] = synth->render(std::int64_t(longest), time);
    }
    if (handler)
        handler(chunk);
}

}  // namespace corvallet
