/*
 * Decodes a recording's audio tracks and hands them out in timed chunks, in step with the picture.
 * The work runs on one serial queue: a start opens a reader and a repeating timer, and each tick
 * tops up the pending samples, builds a chunk, delivers it and checks its time against the
 * picture's. Every start or stop takes a new generation number at once, and queued jobs, ticks and
 * retries that carry an older one give up. When the drift check asks for it, the reader is
 * restarted at a new position within the same generation.
 */
#include "playback/PlaybackAudioFeeder.h"

#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieReader.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvallet {

// One decoded audio track of the running reader and what it has not handed
// out yet: one mono list in plain mode, one list per channel when routed.
struct PlaybackAudioFeeder::ReaderOutput {
    int trackIndex = -1;
    // Carries its position and last sample from one buffer to the next, so it must not be shared
    // between tracks or channels.
    StreamingLinearResampler resampler;
    std::vector<StreamingLinearResampler> channelResamplers;
    // Samples already converted to the output rate, oldest first; ticks take from the front and
    // appendBuffer adds at the back.
    std::vector<float> pending;
    std::vector<std::vector<float>> pendingChannels;
    // The first buffer after the start has been cut (or padded) to the
    // start's exact sample.
    bool aligned = false;
};

// Opening the file can be slow, so the track list is read on the queue. The queue is serial, so
// this job is over before any later start runs and finds m_cachedTracks filled when the file could
// be read. The weak pointer is locked only after the open, so a feeder dropped meanwhile isn't
// kept alive by it.
std::shared_ptr<PlaybackAudioFeeder> PlaybackAudioFeeder::create(const QString& path)
{
    std::shared_ptr<PlaybackAudioFeeder> feeder(new PlaybackAudioFeeder(path));
    feeder->m_queue->async([weak = feeder->weak_from_this(), path] {
        auto reader = MovieReader::open(path);
        const auto strong = weak.lock();
        if (strong && reader)
            strong->m_cachedTracks = (*reader)->audioTracks();
    });
    return feeder;
}

PlaybackAudioFeeder::PlaybackAudioFeeder(QString path)
    : m_path(std::move(path))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.playback-audio-feeder")))
{
}

PlaybackAudioFeeder::~PlaybackAudioFeeder()
{
    // No job of ours runs now (each holds the feeder while it runs), so the
    // reader state can go here; the queue drains what is left and ends.
    m_resyncRetry.cancel();
    // The timer was built on the queue, so it has to go before the queue does.
    m_timer.reset();
    m_reader.reset();
    m_queue.reset();
}

void PlaybackAudioFeeder::setOnChunk(ChunkHandler handler)
{
    // The handler is swapped on the queue and under the delivery lock, so it never changes while a
    // chunk is being handed over.
    m_queue->async(bindWeak(shared_from_this(), [handler = std::move(handler)](PlaybackAudioFeeder& self) mutable {
        std::lock_guard lock(self.m_deliveryMutex);
        self.m_onChunk = std::move(handler);
    }));
}

void PlaybackAudioFeeder::setOnDiagnostic(std::function<void(const QString&)> handler)
{
    m_queue->async(bindWeak(shared_from_this(), [handler = std::move(handler)](PlaybackAudioFeeder& self) mutable {
        self.m_onDiagnostic = std::move(handler);
    }));
}

void PlaybackAudioFeeder::setPositionProvider(std::function<double()> provider)
{
    m_queue->async(bindWeak(shared_from_this(), [provider = std::move(provider)](PlaybackAudioFeeder& self) mutable {
        self.m_positionProvider = std::move(provider);
    }));
}

void PlaybackAudioFeeder::setRateProvider(std::function<float()> provider)
{
    m_queue->async(bindWeak(shared_from_this(), [provider = std::move(provider)](PlaybackAudioFeeder& self) mutable {
        self.m_rateProvider = std::move(provider);
    }));
}

std::uint64_t PlaybackAudioFeeder::nextGeneration()
{
    // Taken under the delivery lock: a chunk being handed over finishes
    // first, and every later tick sees the new generation.
    std::lock_guard lock(m_deliveryMutex);
    return ++m_generation;
}

void PlaybackAudioFeeder::start(double seconds)
{
    // Taken on the caller's thread rather than in the job, so ticks of the old run are out of date
    // from this moment, even if the job has to wait behind other work.
    const std::uint64_t generation = nextGeneration();
    m_queue->async(bindWeak(shared_from_this(), [seconds, generation](PlaybackAudioFeeder& self) {
        // A later start or stop supersedes this one before it reads anything.
        if (self.m_generation.load() != generation)
            return;
        self.m_resyncRetry.cancel();
        self.stopReader();
        // Set before startReader(), because the ticks it schedules compare this with m_generation.
        self.m_readerGeneration = generation;
        self.startReader(seconds);
    }));
}

void PlaybackAudioFeeder::stop()
{
    // A stop counts as a generation too: if start took 1 and stop takes 2 before the start job
    // runs, that job sees 2 and leaves without opening a reader.
    const std::uint64_t generation = nextGeneration();
    m_queue->async(bindWeak(shared_from_this(), [generation](PlaybackAudioFeeder& self) {
        if (self.m_generation.load() != generation)
            return;
        // A resync retry still waiting would restart the sound of a paused take.
        self.m_resyncRetry.cancel();
        self.stopReader();
    }));
}

void PlaybackAudioFeeder::setLogicalTrackMap(QList<int> map, int outputCount)
{
    m_queue->async(bindWeak(shared_from_this(), [map = std::move(map), outputCount](PlaybackAudioFeeder& self) {
        self.m_logicalTrackMap = map;
        int count = std::max(outputCount, 0);
        // The count has to cover the highest row named in the map: the map [0, 3] with outputCount
        // 2 gives 4 rows.
        if (!map.isEmpty())
            count = std::max(count, *std::max_element(map.begin(), map.end()) + 1);
        self.m_logicalOutputCount = count;
    }));
}

void PlaybackAudioFeeder::setChannelRoutes(std::optional<QList<AudioChannelRoute>> routes)
{
    // An empty list means the same as none, plain mono mode; kept as it is, it would switch to
    // routed mode with nothing routed.
    if (routes && routes->isEmpty())
        routes.reset();
    m_queue->async(bindWeak(shared_from_this(), [routes = std::move(routes)](PlaybackAudioFeeder& self) {
        self.m_channelRoutes = routes;
    }));
}

void PlaybackAudioFeeder::diagnostic(const QString& text)
{
    if (m_onDiagnostic)
        m_onDiagnostic(text);
}

std::optional<double> PlaybackAudioFeeder::videoPosition() const
{
    if (!m_positionProvider)
        return std::nullopt;
    return m_positionProvider();
}

bool PlaybackAudioFeeder::startReader(double seconds)
{
    QList<MovieTrack> tracks = m_cachedTracks;
    auto opened = MovieReader::open(m_path);
    // Covers the case where the first read in create() found nothing or couldn't open the file.
    if (tracks.isEmpty() && opened)
        tracks = (*opened)->audioTracks();
    if (tracks.isEmpty()) {
        diagnostic(QStringLiteral("no audio tracks found in ") + QFileInfo(m_path).fileName());
        return false;
    }
    if (!opened) {
        diagnostic(QStringLiteral("reader create failed: ") + opened.error().message);
        return false;
    }
    std::unique_ptr<MovieReader> reader = std::move(*opened);

    // A negative time starts at 0, and the clamped value is also the base for chunk times.
    const double start = std::max(seconds, 0.0);
    (void)reader->setTimeRange(MediaTime::fromSeconds(start, MediaTime::kNanosecondScale), MediaTime::invalid());

    // Each track is read at its own rate and converted here, so the start
    // can be cut at the exact sample and the conversion joins seamlessly.
    const bool routed = m_channelRoutes.has_value();
    MovieReader::AudioOutputSettings settings;
    settings.maxFramesPerBuffer = 1024;
    // 0 asks for the track's own rate; appendBuffer does the conversion.
    settings.sampleRate = 0;
    // Plain mode needs one mono signal for each track, while routed mode needs the channels kept
    // apart so that a route can pick one.
    settings.channelCount = routed ? 0 : 1;
    settings.layout = routed ? AudioBuffer::Layout::planar : AudioBuffer::Layout::interleaved;
    std::vector<ReaderOutput> outputs;
    for (const MovieTrack& track : tracks) {
        // One refused track doesn't silence the rest. An output's place in the list is its number
        // among the accepted tracks, which is the index fillOutputs() reads by.
        if (!reader->addAudioOutput(track.index, settings)) {
            diagnostic(QStringLiteral("reader rejected audio track %1").arg(outputs.size() + 1));
            continue;
        }
        ReaderOutput output;
        output.trackIndex = track.index;
        outputs.push_back(std::move(output));
    }
    if (outputs.empty()) {
        diagnostic(QStringLiteral("reader had %1 asset audio tracks but no usable outputs").arg(tracks.size()));
        return false;
    }
    if (auto started = reader->startReading(); !started) {
        const QString description = started.error().message;
        diagnostic(QStringLiteral("reader start failed: ")
                   + (description.isEmpty() ? QStringLiteral("unknown error") : description));
        return false;
    }

    // The members are set only once everything above has succeeded, so a failed start leaves no
    // reader and no timer behind, and resync() can simply try again.
    m_reader = std::move(reader);
    m_outputs = std::move(outputs);
    m_routedReader = routed;
    m_startSeconds = start;
    // Chunk times are counted from m_startSeconds in frames handed out, so both begin anew with
    // each reader.
    m_framesEmitted = 0;
    m_drift.restart();

    QStringList map;
    for (int entry : std::as_const(m_logicalTrackMap))
        map << QString::number(entry);
    diagnostic(QStringLiteral("started at %1s with %2 audio output(s), map [%3]")
                   .arg(QString::asprintf("%.3f", seconds))
                   .arg(m_outputs.size())
                   .arg(map.join(QStringLiteral(", "))));

    // The timer runs on the feeder's own queue, so a tick never overlaps a start, a stop or
    // another tick, and the reader state needs no lock. The first tick is due at once.
    m_timer = std::make_unique<Timer>(*m_queue, true);
    m_timer->scheduleRepeating(std::chrono::nanoseconds(0), kTickPeriod,
                               bindWeak(shared_from_this(), [](PlaybackAudioFeeder& self) { self.pumpTick(); }));
    m_running.store(true);
    return true;
}

// Returns to the idle state and drops samples not yet handed out. It can be called with nothing
// running. The generation and a waiting resync retry are left alone, so start and stop cancel the
// retry themselves.
void PlaybackAudioFeeder::stopReader()
{
    m_timer.reset();
    if (m_reader)
        m_reader->cancelReading();
    m_reader.reset();
    m_outputs.clear();
    m_loggedFirstChunk = false;
    m_running.store(false);
}

bool PlaybackAudioFeeder::hasPendingAudio() const
{
    for (const ReaderOutput& output : m_outputs) {
        if (!output.pending.empty())
            return true;
        // The first channel stands for all of them, since the channels are filled together and
        // shortened together.
        if (!output.pendingChannels.empty() && !output.pendingChannels.front().empty())
            return true;
    }
    return false;
}

void PlaybackAudioFeeder::appendBuffer(ReaderOutput& output, const AudioBuffer& buffer, bool routed)
{
    const double rate = buffer.sampleRate();
    const std::int64_t frames = buffer.frameCount();
    if (frames <= 0 || buffer.channelCount() <= 0)
        return;
    // A rate within 1 Hz of the output rate is passed through unconverted.
    const bool convert = rate > 0 && std::abs(rate - kSampleRate) > 1;

    // Cut the first buffer at the start: whole input samples are dropped and
    // the fraction left becomes the converter's first read position, so the
    // first sample handed out lies at the start time itself. A buffer that
    // begins after the start (a stream the seek left behind) is preceded by
    // silence instead.
    std::int64_t skip = 0;
    std::int64_t pad = 0;
    double fraction = 0;
    if (!output.aligned) {
        const MediaTime time = buffer.presentationTime();
        if (time.isValid() && rate > 0) {
            // The distance from the buffer's first sample to the start, in input samples: a start
            // at 10 s and a buffer at 9.99 s with 44,100 Hz give 441 samples to drop.
            const double offset = (m_startSeconds - time.seconds()) * rate;
            if (offset >= 0) {
                if (convert) {
                    // The small addition keeps a rounding error from losing a sample: 440.9999999
                    // counts as 441, and the fraction, then just below zero, is raised to 0. An
                    // offset of 100.4 drops 100 samples and leaves 0.4 for the converter.
                    skip = std::int64_t(std::floor(offset + 1e-6));
                    fraction = std::max(0.0, offset - double(skip));
                } else {
                    // Without a converter there is nothing to carry a fraction, so the nearest
                    // whole sample is used.
                    skip = std::llround(offset);
                }
                // `aligned` stays false on this return, so the next buffer is measured against the
                // start in turn.
                if (skip >= frames)
                    return;  // wholly before the start
            } else {
                // Counted at the input rate, because the silence passes through the converter with
                // the samples: a buffer 0.01 s late at 48,000 Hz gets 480 zeros.
                pad = std::llround(-offset);
            }
        }
        // A buffer without a valid time can't be measured, so it is accepted whole and ends the
        // alignment.
        output.aligned = true;
    }

    const auto take = [&](int channel) {
        std::vector<float> samples(std::size_t(pad), 0.0f);
        samples.reserve(std::size_t(pad + frames - skip));
        for (std::int64_t f = skip; f < frames; ++f)
            samples.push_back(buffer.sample(channel, f));
        return samples;
    };
    const auto toOutputRate = [&](StreamingLinearResampler& resampler, std::vector<float> samples) {
        if (!convert)
            return samples;
        // The fraction is above zero only for the buffer that aligns the track, and the position
        // may be set only while the converter has no earlier sample; later it would break the
        // join.
        if (fraction > 0 && !resampler.previousSample) {
            // Continue the converter's grid from the fractional start.
            resampler.sourceRate = rate;
            resampler.toRate = kSampleRate;
            resampler.sourcePosition = fraction;
        }
        return resampler.process(samples, rate, kSampleRate);
    };

    if (!routed) {
        const std::vector<float> converted = toOutputRate(output.resampler, take(0));
        output.pending.insert(output.pending.end(), converted.begin(), converted.end());
        return;
    }
    const int channels = buffer.channelCount();
    // The number of channels is known only once a buffer arrives, so the lists and their
    // converters are created here.
    if (int(output.pendingChannels.size()) < channels)
        output.pendingChannels.resize(std::size_t(channels));
    if (int(output.channelResamplers.size()) < channels)
        output.channelResamplers.resize(std::size_t(channels));
    for (int c = 0; c < channels; ++c) {
        const std::vector<float> converted = toOutputRate(output.channelResamplers[std::size_t(c)], take(c));
        auto& list = output.pendingChannels[std::size_t(c)];
        list.insert(list.end(), converted.begin(), converted.end());
    }
}

void PlaybackAudioFeeder::fillOutputs(bool routed)
{
    for (std::size_t j = 0; j < m_outputs.size(); ++j) {
        ReaderOutput& output = m_outputs[j];
        const auto wantsMore = [&] {
            if (!routed)
                return output.pending.size() < std::size_t(kChunkFrames);
            // No lists at all means that no buffer has come yet, so there is certainly more to
            // read.
            return output.pendingChannels.empty() || output.pendingChannels.front().size() < std::size_t(kChunkFrames);
        };
        // Reads until a full chunk is waiting. Buffers needn't match the chunk size, and what is
        // left over stays pending for the next tick.
        while (wantsMore()) {
            auto next = m_reader->copyNextAudioBuffer(int(j));
            // The end of the track or a read error stops this output only; the others are still
            // filled, and a last short piece stays pending.
            if (!next || !*next)
                break;
            appendBuffer(output, **next, routed);
        }
    }
}

namespace {

float playbackFeederRms(const std::vector<float>& samples)
{
    // An empty row counts as silence, which also avoids dividing by zero.
    if (samples.empty())
        return 0;
    float sum = 0;
    for (float v : samples)
        sum += v * v;
    return std::sqrt(sum / float(samples.size()));
}

}  // namespace

void PlaybackAudioFeeder::pumpTick()
{
    if (!m_reader)
        return;
    // A start or stop has been called but its queued job hasn't run yet, so the old reader is
    // closed without delivering more.
    if (m_generation.load() != m_readerGeneration) {
        stopReader();
        return;
    }
    // At the end of the file (or after a failure) what is still pending is
    // handed out first, so the last chunk of the take is heard too.
    if (m_reader->status() != MovieReader::Status::reading && !hasPendingAudio()) {
        stopReader();
        return;
    }

    const bool routed = m_channelRoutes.has_value();
    if (m_reader->status() == MovieReader::Status::reading)
        fillOutputs(routed);

    ++m_pumpTicks;
    // There is a row for every logical output and at least one for every track: four logical rows
    // and two tracks give a chunk of four. Rows that nothing fills stay empty.
    const std::size_t size = std::max<std::size_t>(std::size_t(std::max(m_logicalOutputCount, 0)), m_outputs.size());
    Chunk chunk(size);
    std::int64_t frames = 0;
    bool emitted = false;
    const auto first = [](std::vector<float>& list, std::size_t k) {
        return std::vector<float>(list.begin(), list.begin() + std::ptrdiff_t(k));
    };
    if (!routed) {
        for (std::size_t j = 0; j < m_outputs.size(); ++j) {
            std::vector<float>& pending = m_outputs[j].pending;
            if (pending.empty())
                continue;
            const std::size_t k = std::min(pending.size(), std::size_t(kChunkFrames));
            // Tracks beyond the end of the map keep their own number as the row.
            const qsizetype target = qsizetype(j) < m_logicalTrackMap.size() ? m_logicalTrackMap.at(qsizetype(j))
                                                                               : qsizetype(j);
            // A row outside the chunk, such as a negative one, mutes the track. Its samples are
            // still removed below, so it stays in step with the others.
            if (target >= 0 && std::size_t(target) < size)
                chunk[std::size_t(target)] = first(pending, k);
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(k));
            // The longest piece decides how far time advances, so a track that runs out early
            // doesn't hold the clock back.
            frames = std::max(frames, std::int64_t(k));
            emitted = true;
        }
    } else {
        for (const AudioChannelRoute& route : std::as_const(*m_channelRoutes)) {
            if (route.row < 0 || std::size_t(route.row) >= size || route.track < 0
                || std::size_t(route.track) >= m_outputs.size())
                continue;
            auto& channels = m_outputs[std::size_t(route.track)].pendingChannels;
            if (route.channel < 0 || std::size_t(route.channel) >= channels.size())
                continue;
            auto& list = channels[std::size_t(route.channel)];
            if (list.empty())
                continue;
            const std::size_t k = std::min(list.size(), std::size_t(kChunkFrames));
            // The samples are copied and stay in the list, so several rows can take the same
            // channel; they are removed after all routes are served.
            chunk[std::size_t(route.row)] = first(list, k);
            frames = std::max(frames, std::int64_t(k));
            emitted = true;
        }
        // Every track moves on in step, routed or not.
        for (ReaderOutput& output : m_outputs) {
            if (output.pendingChannels.empty() || output.pendingChannels.front().empty())
                continue;
            // The first channel sets how much the track moves on, and the inner minimum keeps the
            // erase within a shorter list.
            const std::size_t m = std::min(output.pendingChannels.front().size(), std::size_t(kChunkFrames));
            for (auto& list : output.pendingChannels)
                list.erase(list.begin(), list.begin() + std::ptrdiff_t(std::min(m, list.size())));
        }
    }
    // Worked out before the new frames are added, so it is the time of the chunk's first sample: a
    // start at 10 s with one second of frames already handed out gives 11 s.
    const double chunkTime = m_startSeconds + double(m_framesEmitted) / kSampleRate;
    m_framesEmitted += frames;

    // With the reader still reading, an empty tick just waits for the next one. Otherwise the read
    // above has hit the end or a failure, and the reason is reported before closing.
    if (!emitted) {
        if (m_reader->status() != MovieReader::Status::reading) {
            const auto error = m_reader->error();
            diagnostic(QStringLiteral("reader stopped: ")
                       + (error ? error->message : QString::number(int(m_reader->status()))));
            stopReader();
        }
        return;
    }

    // stopReader() clears the flag, so each restart, a resync included, logs its first chunk
    // again.
    if (!m_loggedFirstChunk) {
        m_loggedFirstChunk = true;
        QStringList parts;
        for (std::size_t i = 0; i < chunk.size(); ++i)
            parts << QStringLiteral("T%1=%2 rms=%3")
                         .arg(i + 1)
                         .arg(chunk[i].size())
                         .arg(QString::asprintf("%.5f", double(playbackFeederRms(chunk[i]))));
        diagnostic(QStringLiteral("first chunk ") + parts.join(QStringLiteral(", ")));
    }

    // The generation is checked and the handler called under the same lock that nextGeneration()
    // takes. Once a start or stop on another thread has its new number, no chunk of the old run
    // can follow.
    bool stale = false;
    {
        std::lock_guard lock(m_deliveryMutex);
        if (m_generation.load() != m_readerGeneration)
            stale = true;
        else if (m_onChunk)
            m_onChunk(chunk, chunkTime);
    }
    // The handler may have stopped or restarted the feeder itself.
    if (stale || m_generation.load() != m_readerGeneration || !m_reader) {
        if (stale)
            stopReader();
        return;
    }

    std::optional<float> rate;
    if (m_rateProvider)
        rate = m_rateProvider();
    // The time passed is the end of the chunk just delivered, since m_framesEmitted already
    // includes it.
    const PlaybackDriftWatch::Outcome outcome =
        m_drift.check(m_startSeconds + double(m_framesEmitted) / kSampleRate, m_framesEmitted, videoPosition(), rate,
                      m_pumpTicks);
    if (outcome.driftText)
        diagnostic(*outcome.driftText);
    if (outcome.resyncTarget) {
        diagnostic(outcome.resyncText);
        // Kept as the last step of the tick, because it replaces the reader, the outputs and the
        // timer that the code above works with.
        resync(0, *outcome.resyncTarget, m_readerGeneration);
    }
}

// Restarts the reader at the target, trying again after a delay when it won't start. Attempts
// count from 0, so there are kResyncLastAttempt + 1 tries before it gives up.
void PlaybackAudioFeeder::resync(int attempt, double target, std::uint64_t generation)
{
    if (m_generation.load() != generation)
        return;
    stopReader();
    // The generation is kept rather than raised, so a start or stop by the owner still overrides
    // the resync and its retries.
    m_readerGeneration = generation;
    if (startReader(target))
        return;
    if (attempt >= kResyncLastAttempt) {
        diagnostic(QStringLiteral("resync gave up after %1 reader-start failures, playback audio stopped")
                       .arg(attempt + 1));
        return;
    }
    // The handle is kept so that start(), stop() and the destructor can cancel the wait.
    m_resyncRetry = m_queue->asyncAfter(
        kResyncRetryDelay, bindWeak(shared_from_this(), [attempt, target, generation](PlaybackAudioFeeder& self) {
            // A start or stop of the owner in the meantime wins.
            if (self.m_timer || self.m_generation.load() != generation)
                return;
            // Retries aim at the plain picture position, without the lead.
            const double position = self.videoPosition().value_or(target);
            // The picture has moved on during the delay, so its position is read again; the old
            // target serves only when there is no position provider.
            self.resync(attempt + 1, std::max(position, 0.0), generation);
        }));
}

}  // namespace corvallet
