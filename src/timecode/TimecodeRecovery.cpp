/*
 * Recovers runs of timecode from the audio of a recorded movie, in two ways that share one track
 * reader and one decoder setup. recoverFromAudio() reads a single marked track, settles the frame
 * rate and drop-frame by vote, then groups absolute frame numbers into runs. recover() decodes the
 * channels of the audio tracks in turn, keeps the richest one, and groups pairs of media and
 * timecode seconds, whose offset then stamps the cues. Both depend on the chunk's media time being
 * stored just before the decoder processes it, because the decoder callback reads that time to
 * place its label.
 */
#include "timecode/TimecodeRecovery.h"

#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieReader.h"
#include "timecode/LTCDecoder.h"
#include "model/Timecode.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace corvallet::TimecodeRecovery {

namespace {

// Slack for rounding in the run limits, so a gap or frame error of exactly 2 still counts as
// continuous.
constexpr double kEpsilon = 1e-9;

// One pass over an audio track, in 10 ms chunks per channel so each reading
// is placed to within 10 ms of media time. The callback gets the chunk's
// channel, its media time in seconds, its samples and the sample rate.
using ChunkSink = std::function<void(int channel, double time, std::span<const float> samples, double rate)>;

// The callers treat these differently: recoverFromAudio() accepts only completed, while recover()
// gives up only on cancelled.
enum class PassEnd { completed, failed, cancelled };

// Opens its own reader for every pass. With untimedFollowsPrevious, a buffer without a valid time
// is placed at the end of the one before it, or at 0 if it comes first; otherwise it is skipped.
PassEnd readTrack(const QString& moviePath, int trackIndex, int channels, bool untimedFollowsPrevious,
                  const CancelToken& cancel, const ChunkSink& sink)
{
    auto opened = MovieReader::open(moviePath);
    if (!opened)
        return PassEnd::failed;
    std::unique_ptr<MovieReader> reader = std::move(opened).value();
    MovieReader::AudioOutputSettings settings;
    settings.layout = AudioBuffer::Layout::interleaved;
    if (!reader->addAudioOutput(trackIndex, settings) || !reader->startReading())
        return PassEnd::failed;

    std::int64_t buffers = 0;
    std::optional<double> nextTime;
    while (reader->status() == MovieReader::Status::reading) {
        ++buffers;
        // The token is polled once every 64 buffers, so a track with fewer buffers runs to its end
        // even when cancelled.
        if (buffers % 64 == 0 && cancel.isCancelled()) {
            reader->cancelReading();
            return PassEnd::cancelled;
        }
        auto next = reader->copyNextAudioBuffer();
        // Both an error and the absence of a further buffer leave the loop here; the reader's
        // status below tells failure from a normal end.
        if (!next || !next->has_value())
            break;
        const AudioBuffer& buffer = **next;
        double start = 0;
        if (buffer.presentationTime().isValid())
            start = buffer.presentationTime().seconds();
        else if (untimedFollowsPrevious && nextTime)
            start = *nextTime;
        else if (untimedFollowsPrevious)
            start = 0;
        else
            continue;
        const double rate = buffer.sampleRate();
        // Timed buffers update this too, so an untimed one continues from the latest known end:
        // 4800 frames at 48000 Hz starting at 2.0 s put the next at 2.1 s.
        if (rate > 0)
            nextTime = start + static_cast<double>(buffer.frameCount()) / rate;
        for (int channel = 0; channel < channels; ++channel) {
            auto samples = channelSamples(buffer, channel);
            if (!samples || samples->first.empty() || !(samples->second > 0))
                continue;
            const std::vector<float>& data = samples->first;
            const double sampleRate = samples->second;
            // 44100 Hz gives 441 samples. The floor of 1 keeps the loop below advancing at rates
            // under 100 Hz, where the division would give 0.
            const auto chunk = static_cast<std::size_t>(std::max(1.0, std::floor(sampleRate / 100)));
            for (std::size_t first = 0; first < data.size(); first += chunk) {
                const std::size_t count = std::min(chunk, data.size() - first);
                // Each chunk's time is computed from the buffer start rather than summed chunk by
                // chunk, so rounding does not build up.
                sink(channel, start + static_cast<double>(first) / sampleRate,
                     std::span<const float>(data).subspan(first, count), sampleRate);
            }
        }
    }
    // Taken before cancelReading(), so the result reflects how the reading itself ended.
    const MovieReader::Status status = reader->status();
    reader->cancelReading();
    if (status == MovieReader::Status::failed)
        return PassEnd::failed;
    return PassEnd::completed;
}

// The decoder reports a frame when its sync word ends, that is one frame
// after the label began; the label belongs to where its frame began.
double frameStart(double reportedAt, double fps)
{
    // At 25 fps a report at 10.00 s belongs to a frame that began at 9.96 s. Without a usable rate
    // the time stays as reported, which also avoids dividing by zero.
    return fps > 0 && std::isfinite(fps) ? reportedAt - 1 / fps : reportedAt;
}

// Where in a chunk the report fell is not known: its middle is off by at most
// half a chunk (5 ms).
double chunkMiddle(double start, std::size_t samples, double rate)
{
    return start + static_cast<double>(samples) / (2 * rate);
}

// Reports must not go by way of the main thread: the scans match each label with the time of the
// chunk being processed, which the next chunk overwrites.
std::shared_ptr<LTCDecoder> makeFileDecoder()
{
    auto decoder = LTCDecoder::create(LTCDecoder::Settings{}, nullptr);
    decoder->setReportsToMain(false);
    return decoder;
}

// Pads to at least two digits and never cuts: 7 gives "07" and 100 gives "100", so long hour
// counts stay whole.
QString twoDigitsOf(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

std::optional<MovieTrack> findLTCTrack(const MovieReader& reader)
{
    if (auto named = reader.trackWithHandlerName(QStringLiteral("LTC")))
        return named;
    for (const MovieTrack& track : reader.audioTracks())
        if (track.language == QLatin1String("zxx"))
            return track;
    return std::nullopt;
}

std::optional<ScanResult> recoverFromAudio(const QString& moviePath, const CancelToken& cancel)
{
    // Copied out of the inner block, so the track description outlives this reader, which is
    // closed before readTrack() opens the movie again.
    std::optional<MovieTrack> track;
    {
        auto opened = MovieReader::open(moviePath);
        if (!opened)
            return std::nullopt;
        track = findLTCTrack(**opened);
    }
    if (!track)
        return std::nullopt;

    struct Reading {
        double time;
        QString text;
    };
    // Labels stay as text until the pass ends, since turning them into frame numbers needs the
    // rate and drop-frame choice that the whole pass decides.
    std::vector<Reading> readings;
    std::vector<std::pair<double, int>> rateCounts;  // in the order first seen
    int dropFrameReadings = 0;
    double currentTime = 0;

    auto decoder = makeFileDecoder();
    decoder->setOnTimecodeSync([&](const QString& text, LTCStatus status, std::optional<double> fps) {
        if (status != LTCStatus::locked || !fps)
            return;
        readings.push_back(Reading{frameStart(currentTime, *fps), text});
        auto counted = std::find_if(rateCounts.begin(), rateCounts.end(),
                                    [&](const auto& entry) { return entry.first == *fps; });
        if (counted == rateCounts.end())
            rateCounts.emplace_back(*fps, 1);
        else
            ++counted->second;
        // A semicolon in the text marks a drop-frame label.
        if (text.contains(QLatin1Char(';')))
            ++dropFrameReadings;
    });
    // Reads the first channel only and skips untimed buffers, so no reading is placed at an
    // assumed time.
    const PassEnd end = readTrack(moviePath, track->index, 1, false, cancel,
                                  [&](int, double time, std::span<const float> samples, double rate) {
                                      currentTime = chunkMiddle(time, samples.size(), rate);
                                      decoder->process(samples, rate);
                                  });
    decoder->setOnTimecodeSync(nullptr);
    // A pass that broke off yields nothing, even if labels were already read.
    if (end != PassEnd::completed || readings.empty())
        return std::nullopt;

    // The most frequent rate; a tie goes to the rate seen first.
    double rate = rateCounts.front().first;
    int best = rateCounts.front().second;
    for (const auto& [candidate, count] : rateCounts) {
        if (count > best) {
            rate = candidate;
            best = count;
        }
    }
    // Needs a strict majority: 6 of 10 readings give drop-frame, 5 of 10 do not.
    const bool dropFrame = 2 * static_cast<std::size_t>(dropFrameReadings) > readings.size();

    QList<Lock> locks;
    locks.reserve(static_cast<qsizetype>(readings.size()));
    for (const Reading& reading : readings) {
        // A label that does not parse under the chosen rate and drop-frame is left out, and so is
        // not counted in lockCount either.
        if (auto label = Timecode::parse(reading.text, dropFrame, rate))
            locks.append(Lock{reading.time, label->totalFrames()});
    }
    ScanResult result;
    // Counted before the list is moved away, and includes locks whose run later proves too short.
    result.lockCount = static_cast<int>(locks.size());
    result.segments = segmentsFromLocks(std::move(locks), rate, dropFrame);
    if (result.segments.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<Result> recover(const QString& moviePath, const QList<std::pair<QUuid, double>>& cues, double fps,
                              const CancelToken& cancel)
{
    QList<MovieTrack> tracks;
    {
        auto opened = MovieReader::open(moviePath);
        if (!opened)
            return std::nullopt;
        tracks = (*opened)->audioTracks();
    }

    Pairs bestPairs;
    int bestTrack = 0;
    int bestChannel = 0;
    for (int t = 0; t < tracks.size(); ++t) {
        const int channels = channelCount(tracks.at(t));
        std::vector<std::shared_ptr<LTCDecoder>> decoders;
        // Both vectors get their full size before the callbacks capture them by reference. Each
        // callback holds its own copy of slot, because c changes as the loop goes on.
        std::vector<Pairs> pairs(static_cast<std::size_t>(channels));
        std::vector<double> currentTime(static_cast<std::size_t>(channels), 0.0);
        for (int c = 0; c < channels; ++c) {
            auto decoder = makeFileDecoder();
            const auto slot = static_cast<std::size_t>(c);
            decoder->setOnTimecodeSync([&pairs, &currentTime, slot, fps](const QString& text, LTCStatus status,
                                                                         std::optional<double> readRate) {
                if (status != LTCStatus::locked)
                    return;
                // A lock reported without a rate is read at the caller's fps.
                const double rate = readRate.value_or(fps);
                if (auto seconds = secondsFromLTCText(text, rate))
                    pairs[slot].emplace_back(frameStart(currentTime[slot], rate), *seconds);
            });
            decoders.push_back(std::move(decoder));
        }
        const PassEnd end = readTrack(moviePath, tracks.at(t).index, channels, true, cancel,
                                      [&](int channel, double time, std::span<const float> samples, double rate) {
                                          currentTime[static_cast<std::size_t>(channel)] =
                                              chunkMiddle(time, samples.size(), rate);
                                          decoders[static_cast<std::size_t>(channel)]->process(samples, rate);
                                      });
        for (auto& decoder : decoders)
            decoder->setOnTimecodeSync(nullptr);
        // Only cancelling ends the search. A track that failed partway still competes with the
        // readings it gave, and the remaining tracks are still tried.
        if (end == PassEnd::cancelled)
            return std::nullopt;
        for (int c = 0; c < channels; ++c) {
            Pairs& found = pairs[static_cast<std::size_t>(c)];
            // Strictly more readings are needed to take over, so a tie stays with the earlier
            // track and channel.
            if (found.size() > bestPairs.size()) {
                bestPairs = std::move(found);
                bestTrack = t;
                bestChannel = c;
            }
        }
    }
    return resultFromReadings(std::move(bestPairs), bestTrack, bestChannel, cues, fps);
}

std::optional<Result> resultFromReadings(Pairs readings, int track, int channel,
                                         const QList<std::pair<QUuid, double>>& cues, double fps)
{
    // Twenty readings are less than a second of timecode: not enough.
    if (readings.size() < 21)
        return std::nullopt;

    // Taken before the readings are moved, so it covers the whole channel, including readings
    // outside the runs.
    const int lockCount = static_cast<int>(readings.size());
    const QList<Segment> runs = segmentsFromPairs(std::move(readings));
    if (runs.isEmpty())
        return std::nullopt;

    Result result;
    result.lockCount = lockCount;
    result.track = track;
    result.channel = channel;
    for (const Segment& run : runs) {
        TimecodeSegment segment;
        segment.id = QUuid::createUuid();
        segment.startTime = run.startVideo;
        segment.duration = std::max(run.endVideo - run.startVideo, 0.0);
        // The offset turns media time into timecode: a run starting at 10 s with offset 3600 is
        // labelled 01:00:10:00.
        segment.startLTC = timecodeText(run.startVideo + run.offset, fps);
        segment.endLTC = timecodeText(run.endVideo + run.offset, fps);
        segment.source = TimecodeSource::ltcAudio;
        result.segments.append(segment);
    }
    for (const auto& [id, time] : cues) {
        for (const Segment& run : runs) {
            // A cue just outside a run is extrapolated with that run's offset. The first matching
            // run wins, and a cue near none gets no entry.
            if (time >= run.startVideo - 0.5 && time <= run.endVideo + 0.5) {
                result.stampedLTC.insert(id, timecodeText(time + run.offset, fps));
                break;
            }
        }
    }
    return result;
}

void sortReadings(Pairs& readings)
{
    std::stable_sort(readings.begin(), readings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void sortLocks(QList<Lock>& locks)
{
    std::stable_sort(locks.begin(), locks.end(), [](const Lock& a, const Lock& b) { return a.time < b.time; });
}

QList<TimecodeSegment> segmentsFromLocks(QList<Lock> locks, double rate, bool dropFrame)
{
    QList<TimecodeSegment> segments;
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (!(rate > 0) || !std::isfinite(rate))
        return segments;
    sortLocks(locks);

    QList<Lock> run;
    const auto close = [&] {
        if (run.size() >= 6) {
            TimecodeSegment segment;
            segment.id = QUuid::createUuid();
            segment.startTime = run.front().time;
            // Measured between the starts of the first and last frames, so six consecutive locks
            // at 25 fps last 0.2 s, not 0.24 s.
            segment.duration = run.back().time - run.front().time;
            segment.startLTC = Timecode::fromFrameCount(run.front().frames, dropFrame, rate).description();
            segment.endLTC = Timecode::fromFrameCount(run.back().frames, dropFrame, rate).description();
            segment.source = TimecodeSource::ltcAudio;
            segments.append(segment);
        }
        // Clears short runs as well, so their locks never join the next run.
        run.clear();
    };
    for (const Lock& lock : locks) {
        if (!run.isEmpty()) {
            const double dt = lock.time - run.back().time;
            const double frameStep = static_cast<double>(lock.frames - run.back().frames);
            // Compares the label's advance with what the elapsed time predicts. At 25 fps, locks 1
            // s apart may differ by 23 to 27 frames, so a short dropout keeps the run while a jump
            // in the timecode ends it.
            if (!(dt <= 2 + kEpsilon && std::fabs(frameStep - rate * dt) <= 2 + kEpsilon))
                close();
        }
        run.append(lock);
    }
    // No later lock ends the last run, so it is closed here.
    close();
    return segments;
}

QList<Segment> segmentsFromPairs(Pairs pairs)
{
    sortReadings(pairs);
    QList<Segment> segments;
    std::vector<std::pair<double, double>> run;
    const auto close = [&] {
        if (run.size() >= 6) {
            std::vector<double> offsets;
            offsets.reserve(run.size());
            for (const auto& [media, code] : run)
                offsets.push_back(code - media);
            std::sort(offsets.begin(), offsets.end());
            // The median keeps a few misplaced readings from shifting the whole run. With an even
            // count it is the upper middle value: the fourth smallest of six.
            segments.append(Segment{run.front().first, run.back().first, offsets[offsets.size() / 2]});
        }
        run.clear();
    };
    for (const auto& pair : pairs) {
        if (!run.empty()) {
            const auto& previous = run.back();
            const bool late = pair.first - previous.first > 2;
            // Compared with the previous reading, not the first of the run, so slow drift can
            // exceed half a second in total without splitting it.
            const bool jumped = std::fabs((pair.second - pair.first) - (previous.second - previous.first)) > 0.5;
            if (late || jumped)
                close();
        }
        run.push_back(pair);
    }
    close();
    return segments;
}

int channelCount(const MovieTrack& track)
{
    return track.channelCount > 0 ? track.channelCount : 1;
}

std::optional<std::pair<std::vector<float>, double>> channelSamples(const AudioBuffer& buffer, int channel)
{
    if (buffer.isEmpty() || !(buffer.sampleRate() > 0))
        return std::nullopt;
    return std::make_pair(buffer.channel(channel), buffer.sampleRate());
}

QString timecodeText(double seconds, double rate)
{
    const double used = Timecode::usableFrameRate(rate);
    // A time before the take (or not a time) prints as the zero label rather
    // than as negative fields.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Keeps the conversion to a 64-bit integer below within range.
    seconds = std::min(seconds, 1.0e12);
    const double whole = std::trunc(seconds);
    auto frames = static_cast<std::int64_t>(std::round((seconds - whole) * used));
    auto wholeSeconds = static_cast<std::int64_t>(whole);
    // Rounding can reach a full second: 59.99 s at 25 fps gives 24.75, rounded to frame 25, which
    // carries to 00:01:00:00.
    if (frames >= static_cast<std::int64_t>(std::round(used))) {
        wholeSeconds += 1;
        frames = 0;
    }
    return twoDigitsOf(wholeSeconds / 3600) + QLatin1Char(':') + twoDigitsOf((wholeSeconds % 3600) / 60)
           + QLatin1Char(':') + twoDigitsOf(wholeSeconds % 60) + QLatin1Char(':') + twoDigitsOf(frames);
}

std::optional<double> secondsFromLTCText(QStringView text, double fps)
{
    std::vector<std::int64_t> fields;
    // Pieces without a value are passed over, and exactly four numbers must remain.
    for (const auto& field : timecodeTextPieces(text))
        if (field)
            fields.push_back(*field);
    if (fields.size() != 4)
        return std::nullopt;
    // At a nominal 25, 01:00:00:12 becomes 3600.48 s.
    const double framesPerSecond = static_cast<double>(Timecode::nominalFrameRate(fps));
    return static_cast<double>(fields[0]) * 3600 + static_cast<double>(fields[1]) * 60
           + static_cast<double>(fields[2]) + static_cast<double>(fields[3]) / framesPerSecond;
}

}  // namespace corvallet::TimecodeRecovery
