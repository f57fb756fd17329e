/*
 * Reduces the audio of a movie to lists of peaks by taking the largest absolute sample in each
 * slice of time. Both blocking reads follow one order: open the reader, choose a track, attach a
 * mono float output and start, drain the buffers, then check the reader's status before trusting
 * the result. The overview places samples by counting them from the start of the track, while the
 * window places each buffer by its presentation time. The coroutine forms only move those blocking
 * reads onto another thread and await the outcome.
 */
#include "audio/WaveformAnalyzer.h"
#include "foundation/FolderQueues.h"

#include "platform/media/MovieReader.h"

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

constexpr double kWaveformDefaultRate = 48000;
constexpr int kWaveformMinBuckets = 600;
constexpr int kWaveformMaxBuckets = 3200;
constexpr double kWaveformBucketsPerSecond = 18;
constexpr float kWaveformSilence = 0.0001f;

Error waveformError(WaveformAnalyzer::ErrorCode code, const QString& message)
{
    return makeError(QString::fromLatin1(WaveformAnalyzer::kErrorDomain), code, message);
}

// The reader's settings: the track's own rate, mixed down to one channel of
// interleaved float, in buffers as the decoder makes them.
MovieReader::AudioOutputSettings waveformReaderSettings()
{
    MovieReader::AudioOutputSettings settings;
    settings.layout = AudioBuffer::Layout::interleaved;
    settings.channelCount = 1;
    return settings;
}

// Starts the reader on the track; false when the output was refused (the
// reader then never starts and the caller's result step reports it).
Expected<bool> startWaveformReader(MovieReader& reader, const MovieTrack& track)
{
    if (!reader.addAudioOutput(track.index, waveformReaderSettings()))
        return false;
    if (auto started = reader.startReading(); !started) {
        if (auto own = reader.error())
            return *own;
        return waveformError(WaveformAnalyzer::readerDidNotStart, QStringLiteral("The reader did not start"));
    }
    return true;
}

// Still reading counts as success because the drain loop can end on a missing buffer before the
// status has moved on to completed.
bool waveformReadSucceeded(const MovieReader& reader)
{
    return reader.status() == MovieReader::Status::completed || reader.status() == MovieReader::Status::reading;
}

// Hands every audio buffer of a started reader to `take` until the end, an
// error or a cancel (which stops the reader).
template <typename Take>
void forEachWaveformBuffer(MovieReader& reader, const CancelToken& cancel, Take&& take)
{
    while (reader.status() == MovieReader::Status::reading) {
        if (cancel.isCancelled()) {
            reader.cancelReading();
            return;
        }
        // A failed copy and the end of the track both end the loop without being told apart here;
        // the caller's status check does that.
        auto next = reader.copyNextAudioBuffer();
        if (!next || !*next)
            return;
        take(**next);
    }
}

}  // namespace

std::optional<QString> WaveformAnalyzer::trackTitle(const MovieTrack& track)
{
    if (!track.handlerName.isEmpty())
        return track.handlerName;
    if (!track.title.isEmpty())
        return track.title;
    return std::nullopt;
}

// A track without any title counts as programme. With " ltc " and "Mix" the second is chosen; with
// "LTC" alone the fallback returns it, so a file that has audio never yields nothing.
std::optional<MovieTrack> WaveformAnalyzer::programmeTrack(const QList<MovieTrack>& audioTracks)
{
    for (const MovieTrack& track : audioTracks) {
        const auto title = trackTitle(track);
        if (!title || title->trimmed().toUpper() != QLatin1String("LTC"))
            return track;
    }
    if (audioTracks.isEmpty())
        return std::nullopt;
    return audioTracks.constFirst();
}

int WaveformAnalyzer::bucketCount(double durationSeconds)
{
    if (!std::isfinite(durationSeconds) || durationSeconds <= 0)
        return 0;
    // 10 s gives 180 and is raised to 600, 60 s gives 1,080, 300 s gives 5,400 and is cut to
    // 3,200. The clamp works on doubles, before the cast, so a huge duration cannot overflow the
    // int.
    const double count = std::round(durationSeconds * kWaveformBucketsPerSecond);
    return static_cast<int>(std::clamp(count, double(kWaveformMinBuckets), double(kWaveformMaxBuckets)));
}

double WaveformAnalyzer::sampleRate(const MovieTrack& track)
{
    // The result is always above zero, which the window read relies on when it divides by it.
    return track.sampleRate > 0 ? double(track.sampleRate) : kWaveformDefaultRate;
}

QList<float> WaveformAnalyzer::normalised(QList<float> buckets)
{
    if (buckets.isEmpty())
        return buckets;
    const float peak = *std::max_element(buckets.cbegin(), buckets.cend());
    // Written as a negation so that a NaN peak also returns here; the test keeps the division
    // below away from zero as well.
    if (!(peak > kWaveformSilence))
        return buckets;
    for (float& value : buckets) {
        // With a peak of 0.6, a bucket of 0.2 becomes 0.333. A NaN quotient, as infinity over
        // infinity gives, fails both comparisons and ends as 1.0.
        const float quotient = value / peak;
        if (quotient < 0)
            value = 0;
        else if (quotient < 1)
            value = float(std::round(double(quotient) * 1000.0) / 1000.0);
        else
            value = 1.0f;
    }
    return buckets;
}

Expected<QList<float>> WaveformAnalyzer::analyzeBlocking(const QString& path, int trackIndex, bool programme,
                                                         const CancelToken& cancel)
{
    auto opened = MovieReader::open(path);
    if (!opened)
        return opened.error();
    MovieReader& reader = **opened;
    // An invalid duration becomes 0, which bucketCount turns into 0 buckets, so the caller gets an
    // empty list and not an error.
    const double duration = std::max(reader.duration().isValid() ? reader.duration().seconds() : 0.0, 0.0);
    const QList<MovieTrack> tracks = reader.audioTracks();
    std::optional<MovieTrack> track;
    if (programme)
        track = programmeTrack(tracks);
    else if (trackIndex >= 0 && trackIndex < tracks.size())
        track = tracks.at(trackIndex);
    if (!track)
        return QList<float>();
    const int count = bucketCount(duration);
    if (count == 0)
        return QList<float>();
    // At least one sample, so the boundary arithmetic below never works with a total of zero.
    const double total = std::max(std::round(sampleRate(*track) * duration), 1.0);

    QList<float> buckets(count, 0.0f);
    auto started = startWaveformReader(reader, *track);
    if (!started)
        return started.error();
    if (*started) {
        // Sample n belongs to bucket n x count / total (whole numbers, so no
        // rounding moves a sample across a boundary): buckets are runs of
        // samples between boundaries, found once per bucket, not per sample.
        const auto totalSamples = static_cast<std::int64_t>(total);
        const int last = count - 1;
        // First sample of a bucket, by division rounded up. For 60 s at 48,000 there are 2,880,000
        // samples in 1,080 buckets, so bucket 1 starts at 2,667 and bucket 2 at 5,334. The last
        // bucket has no end: samples beyond the estimated total land in it and the index stays
        // within the list.
        const auto boundary = [&](int bucket) {
            return bucket > last ? std::numeric_limits<std::int64_t>::max()
                                 : (std::int64_t(bucket) * totalSamples + count - 1) / count;
        };
        int bucket = 0;
        std::int64_t nextBoundary = boundary(1);
        std::int64_t read = 0;
        float* out = buckets.data();
        forEachWaveformBuffer(reader, cancel, [&](const auto& buffer) {
            const std::vector<float>& samples = buffer.samples();
            const auto n = static_cast<std::int64_t>(samples.size());
            std::int64_t i = 0;
            while (i < n) {
                // A loop and not a single test, because boundaries can coincide when there are
                // fewer samples than buckets. With 480 samples in 600 buckets, buckets 4 and 5
                // both start at sample 4; bucket 4 is passed over and stays 0.
                while (read + i >= nextBoundary)
                    nextBoundary = boundary(++bucket + 1);
                // The run ends at the buffer's end or the next boundary, whichever comes first, as
                // an index into this buffer.
                const std::int64_t end = std::min(n, nextBoundary - read);
                // Resumes from the stored peak, since a bucket can span several buffers.
                float peak = out[bucket];
                for (; i < end; ++i)
                    peak = std::max(peak, std::fabs(samples[static_cast<std::size_t>(i)]));
                out[bucket] = peak;
            }
            // Carries the position over to the next buffer; the boundaries count from the first
            // sample read, not from each buffer.
            read += n;
        });
    }
    if (!waveformReadSucceeded(reader)) {
        if (auto own = reader.error())
            return *own;
        return waveformError(overviewReadFailed, QStringLiteral("The overview read did not complete"));
    }
    return normalised(std::move(buckets));
}

Expected<QList<float>> WaveformAnalyzer::analyzeWindowBlocking(const QString& path, double start, double duration,
                                                               double binsPerSecond, const CancelToken& cancel)
{
    // Rounded up so that a partial last bin is kept: 1.5 s at 25 bins per second gives 38.
    // Unusable requests return before the file is opened.
    const double product = std::ceil(duration * binsPerSecond);
    if (!std::isfinite(product) || product < 1 || !std::isfinite(start))
        return QList<float>();
    // More bins than a list holds is no tile anyone draws.
    if (product > double(std::numeric_limits<int>::max() / 2))
        return QList<float>();
    const int count = static_cast<int>(product);

    auto opened = MovieReader::open(path);
    if (!opened)
        return opened.error();
    MovieReader& reader = **opened;
    const auto track = programmeTrack(reader.audioTracks());
    if (!track)
        return QList<float>();
    const double rate = sampleRate(*track);

    QList<float> bins(count, 0.0f);
    (void)reader.setTimeRange(MediaTime::fromSeconds(start, 48000), MediaTime::fromSeconds(duration, 48000));
    auto started = startWaveformReader(reader, *track);
    if (!started)
        return started.error();
    if (*started) {
        // Bins advanced per sample, for example 1/480 at 100 bins per second and 48,000 samples
        // per second.
        const double step = binsPerSecond / rate;
        float* out = bins.data();
        forEachWaveformBuffer(reader, cancel, [&](const auto& buffer) {
            const std::vector<float>& samples = buffer.samples();
            if (samples.empty())
                return;
            const MediaTime time = buffer.presentationTime();
            double seconds = time.isValid() ? time.seconds() : 0.0;
            if (!std::isfinite(seconds))
                seconds = 0;
            // Position of the buffer's first sample in bins from the window's start; negative when
            // the buffer begins earlier. With start 2 s, 4 bins per second and a buffer at 1.5 s
            // it is -2, so the first quarter second is skipped below.
            const double p0 = binsPerSecond * (seconds - start);
            const auto n = static_cast<std::int64_t>(samples.size());
            for (std::int64_t i = 0; i < n; ++i) {
                const double position = p0 + double(i) * step;
                // Truncation toward zero: a position just below 0 still lands in bin 0.
                if (position <= -1.0 || position >= double(count))
                    continue;
                const int bin = static_cast<int>(position);
                const float magnitude = std::fabs(samples[static_cast<std::size_t>(i)]);
                // A NaN magnitude fails this comparison and leaves the bin as it was.
                if (magnitude > out[bin])
                    out[bin] = magnitude;
            }
        });
    }
    // Tested before the status, so a read stopped by the token is reported as cancelled and not as
    // failed. A cancel that arrives after the last buffer discards the finished bins too.
    if (cancel.isCancelled())
        return cancellationError(QStringLiteral("The waveform window was cancelled"));
    if (!waveformReadSucceeded(reader)) {
        if (auto own = reader.error())
            return *own;
        return waveformError(windowReadFailed, QStringLiteral("The window read did not complete"));
    }
    return bins;
}

// Parameters are taken by value because the coroutine and the queued read outlast the call that
// started them.
QCoro::Task<Expected<QList<float>>> WaveformAnalyzer::analyze(QString path, int trackIndex, bool programme,
                                                              CancelToken cancel)
{
    // A whole take's read on a thread of its own: its folder's other work
    // does not wait behind it.
    auto future = FolderQueues::futureAlone(QStringLiteral("com.corvallet.waveform"), [path, trackIndex, programme, cancel] {
        return analyzeBlocking(path, trackIndex, programme, cancel);
    });
    co_return co_await future;
}

QCoro::Task<Expected<QList<float>>> WaveformAnalyzer::analyzeWindow(QString path, double start, double duration,
                                                                    double binsPerSecond, CancelToken cancel)
{
    // Queued under the file's folder, unlike the overview, which gets a thread of its own.
    auto future = FolderQueues::future(FolderQueues::folderOf(path), [path, start, duration, binsPerSecond, cancel] {
        return analyzeWindowBlocking(path, start, duration, binsPerSecond, cancel);
    });
    co_return co_await future;
}

}  // namespace corvallet
