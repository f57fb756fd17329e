#include "export/ExportPasses.h"

#include "export/ExportEncoderChoice.h"
#include "export/ExportFrameOverlay.h"
#include "export/ExportPictureHold.h"
#include "export/ExportWatermarkCompositor.h"
#include "export/TimelineAudioMix.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/HeapPolicy.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/StillImageEncoder.h"

#include "shared-client/TelemetrySink.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>

namespace corvallet {

namespace {

constexpr int kExportSampleRate = ExportEncoderChoice::kAudioSampleRate;

void exportPassesWarn(const ExportPasses::Services& services, const QString& message)
{
    if (services.warn) {
        services.warn(QStringLiteral("export"), message);
        return;
    }
    AppLogManager::shared().warn(QStringLiteral("export"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("export"), message);
}

Error exportReaderError(const Error& error)
{
    return OnlineExportError::make(OnlineExportError::readerFailed,
                                   error.message.isEmpty() ? QStringLiteral("unknown") : error.message);
}

Error exportWriterError(const std::optional<Error>& error)
{
    return OnlineExportError::make(OnlineExportError::writerFailed,
                                   error && !error->message.isEmpty() ? error->message : QStringLiteral("unknown"));
}

// The sound goes to the writer in blocks of this many frames: what the
// audio pass holds stays near a block per source track, whatever the length.
constexpr std::int64_t kExportAudioBlockFrames = 8192;
// How far the sound may run ahead of the pictures written, in seconds.
constexpr double kAudioLeadSeconds = 1.0;

// One AAC track being filled: a reader per source track it takes channels
// from, laid side by side on the export's sample clock.
struct ExportAudioLane {
    ExportPasses::AudioTrackPlan plan;
    bool duplicate = false;
    int input = -1;
    std::vector<std::unique_ptr<MovieReader>> readers;
    std::optional<TimelineAudioMix> mix;
    // Frames of the export's clock handed to the writer so far: sound, and
    // silence where the source has none (before its sound starts, after it
    // ends, all of it for an empty track or a lane without a source).
    std::int64_t written = 0;

    bool silent() const { return plan.sources.isEmpty(); }
};

}  // namespace

QList<ExportPasses::AudioTrackPlan> ExportPasses::audioPlan(const std::optional<QList<int>>& indices, bool dualMono,
                                                            const QList<int>& sourceChannelCounts)
{
    const int count = int(sourceChannelCounts.size());
    // Sound asked of a take without any: one silent track, two channels for
    // dual mono or a pair.
    if (count == 0) {
        if (!indices)
            return {};
        return {{{}, dualMono || indices->size() == 2 ? 2 : 1, false}};
    }
    const auto own = [&](int index) { return std::clamp(sourceChannelCounts.at(index), 1, 8); };
    QList<AudioTrackPlan> plan;
    if (!indices) {
        for (int i = 0; i < count; ++i)
            plan.append({{i}, own(i), false});
        return plan;
    }
    QList<int> kept;
    for (const int index : *indices)
        if (index >= 0 && index < count)
            kept.append(index);
    if (kept.size() >= 3) {
        for (const int index : kept)
            plan.append({{index}, own(index), false});
        return plan;
    }
    if (kept.size() == 2)
        return {{kept, 2, false}};
    const int first = kept.isEmpty() ? 0 : kept.first();
    return {{{first}, dualMono ? 2 : 1, dualMono}};
}

QList<ExportPasses::AudioTrackPlan> ExportPasses::audioPlanFor(const std::optional<QList<int>>& indices, bool dualMono,
                                                               const QList<MovieTrack>& sourceTracks)
{
    QList<int> channelCounts;
    for (const MovieTrack& track : sourceTracks)
        channelCounts.append(track.channelCount > 0 ? track.channelCount : 2);
    return audioPlan(indices, dualMono, channelCounts);
}

QString ExportPasses::audioTrackName(const AudioTrackPlan& entry, const QList<MovieTrack>& sourceTracks)
{
    if (entry.sources.size() != 1 || entry.sources.first() < 0 || entry.sources.first() >= sourceTracks.size())
        return {};
    return sourceTracks.at(entry.sources.first()).handlerName;
}

double ExportPasses::pictureSeconds(const MovieReader& reader)
{
    for (const MovieTrack& track : reader.tracks())
        if (track.kind == MovieTrack::Kind::video && track.duration.isValid() && track.duration.seconds() > 0)
            return track.duration.seconds();
    return reader.duration().isValid() ? std::max(0.0, reader.duration().seconds()) : 0.0;
}

double ExportPasses::pictureStart(const MovieReader& reader)
{
    for (const MovieTrack& track : reader.tracks())
        if (track.kind == MovieTrack::Kind::video)
            return track.start.isValid() ? std::max(0.0, track.start.seconds()) : 0.0;
    return 0.0;
}

bool ExportPasses::isSameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Expected<void> ExportPasses::attempt(const QString& source, const QString& destination,
                                     const OnlineExportSettings& settings, const std::optional<SidecarData>& metadata,
                                     const Callbacks& callbacks, std::shared_ptr<ExportCancel> cancel,
                                     const Services& services)
{
    // The decoders', encoders' and pictures' memory goes back once they have.
    const HeapPolicy::ReleaseOnExit releaseAtEnd;
    if (!cancel)
        cancel = std::make_shared<ExportCancel>();
    if (isSameFile(source, destination))
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("The export cannot replace the recording it is made from."));

    const auto openSource = [&services](const QString& path) {
        return services.openSource ? services.openSource(path) : MovieReader::open(path);
    };

    // ---- Preparation ----
    Expected<std::unique_ptr<MovieReader>> opened = openSource(source);
    if (!opened)
        return exportReaderError(opened.error());
    std::unique_ptr<MovieReader> video = std::move(*opened);
    std::optional<MovieTrack> videoTrack;
    for (const MovieTrack& track : video->tracks())
        if (track.kind == MovieTrack::Kind::video) {
            videoTrack = track;
            break;
        }
    if (!videoTrack)
        return OnlineExportError::make(OnlineExportError::noVideoTrack);
    const double assetSeconds = pictureSeconds(*video);
    // The export starts with the picture: sound the source holds from before
    // its first picture stays out, and each track keeps its place against
    // the picture.
    const double askedStart = settings.timeRange ? std::max(0.0, settings.timeRange->start) : 0.0;
    const double rangeStart = std::max(askedStart, pictureStart(*video));
    // A range that runs past the picture ends with it.
    double totalSeconds = settings.timeRange
                              ? std::max(0.0, settings.timeRange->duration - (rangeStart - askedStart))
                              : std::max(0.0, assetSeconds - rangeStart);
    if (settings.timeRange && assetSeconds > 0)
        totalSeconds = std::min(totalSeconds, std::max(0.0, assetSeconds - rangeStart));
    const double rangeEnd = rangeStart + totalSeconds;
    // Sound from before the first picture (a take's: its encoder's priming
    // room lies before the movie's time 0) is left out by a range too.
    const bool soundBefore = std::any_of(video->tracks().begin(), video->tracks().end(), [&](const MovieTrack& track) {
        return track.start.isValid() && track.start.seconds() < rangeStart;
    });
    const bool readsRange = settings.timeRange || ((rangeStart > 0 || soundBefore) && totalSeconds > 0);
    const QList<MovieTrack> audioTracks = video->audioTracks();
    // A turned source (a camera held upright) stays turned: frames are
    // written as stored, with the source's turn, and the mark is placed in
    // the frame as it is shown.
    const int displayRotation =
        90 * ExportFrameOverlay::quarterTurns(video->formatDescription(videoTrack->index).rotationDegrees());

    if (const Expected<void> added = video->addVideoOutput(videoTrack->index, VideoFrame::PixelFormat::yuv420p); !added)
        return OnlineExportError::make(OnlineExportError::readerFailed, QStringLiteral("The reader rejected the video track."));
    if (readsRange) {
        if (const Expected<void> ranged = video->setTimeRange(MediaTime::fromSeconds(rangeStart, 90000),
                                                              MediaTime::fromSeconds(totalSeconds, 90000));
            !ranged)
            return exportReaderError(ranged.error());
    }
    if (const Expected<void> started = video->startReading(); !started)
        return exportReaderError(started.error());
    // The first picture tells the natural size; it is also the first one written.
    Expected<std::optional<VideoFrame>> firstRead = video->copyNextVideoFrame();
    if (!firstRead)
        return exportReaderError(firstRead.error());
    std::optional<VideoFrame> pending = std::move(*firstRead);
    const auto [outWidth, outHeight] = ExportEncoderChoice::exportPixelSize(
        settings.maxHeight, pending ? pending->width() : 0, pending ? pending->height() : 0);
    if (!(outWidth >= 2 && outHeight >= 2))
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("The recording's picture size could not be read."));

    const QList<AudioTrackPlan> plan = audioPlanFor(settings.audioTrackIndices, settings.audioDualMono, audioTracks);

    // The encoder opened starts threads of its own (the HEVC encoder's pool
    // reads libnuma's tables as each thread starts): the writer is held as a
    // call under way from its making to its end (declared before it, let go
    // after it), so a process that ends meanwhile (the person quitting during
    // an export) ends without the exit handlers that tear those libraries
    // down under it. Not begun once the process is ending.
    const std::shared_ptr<void> encoding = LeftBehindWork::enterCall(QStringLiteral("an export's encoder"));
    if (!encoding)
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("The application is closing: the export was not made."));
    const QString suffix = QFileInfo(destination).suffix().toLower();
    Expected<std::unique_ptr<MovieWriter>> created =
        MovieWriter::create(destination, suffix == QLatin1String("m4v") ? MovieFileType::appleM4V : MovieFileType::mpeg4);
    if (!created)
        return exportWriterError(created.error());
    std::unique_ptr<MovieWriter> writer = std::move(*created);
    if (services.writerCreated)
        services.writerCreated(*writer);

    const std::int64_t bitRate = ExportEncoderChoice::videoBitRate(settings.videoBitRate);
    const QList<ExportEncoderChoice::Candidate> candidates =
        ExportEncoderChoice::encoderCandidates(int(outWidth), int(outHeight), bitRate, videoTrack->nominalFrameRate);
    int videoInput = -1;
    QString chosen;
    for (const ExportEncoderChoice::Candidate& candidate : candidates) {
        MovieWriter::VideoSettings videoSettings = candidate.settings;
        videoSettings.twoPass = settings.multiPass;
        videoSettings.displayRotation = displayRotation;
        const Expected<int> input = writer->addVideoInput(videoSettings);
        if (input) {
            videoInput = *input;
            chosen = candidate.label;
            break;
        }
    }
    if (videoInput < 0)
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("This computer's video encoder cannot make the export at these settings."));
    if (chosen != candidates.first().label)
        exportPassesWarn(services, QStringLiteral("This computer's HEVC encoder rejected the first settings, exporting as ")
                                       + chosen + QStringLiteral("."));

    std::vector<ExportAudioLane> lanes;
    for (const AudioTrackPlan& entry : plan) {
        ExportAudioLane lane;
        lane.plan = entry;
        lane.duplicate = entry.duplicateMono;
        const Expected<int> input = writer->addAudioInput(
            ExportEncoderChoice::audioSettings(entry.channelCount, settings.audioBitRate), audioTrackName(entry, audioTracks));
        if (!input)
            return OnlineExportError::make(OnlineExportError::writerFailed,
                                           QStringLiteral("This computer's audio encoder cannot make the export at these settings."));
        lane.input = *input;
        lanes.push_back(std::move(lane));
    }

    if (const Expected<void> started = writer->startWriting(); !started)
        return exportWriterError(started.error());
    writer->startSession(MediaTime{0, 90000});
    std::mutex writerLock;
    // The sound keeps pace with the pictures, at most kAudioLeadSeconds
    // ahead of the last one written: its encoding, which holds the writer,
    // is spread over the export rather than holding up the pictures'
    // encoder at its start, and the file's interleaving holds little.
    struct Pace {
        std::mutex lock;
        std::condition_variable moved;
        double videoSeconds = 0;
        bool videoDone = false;
    } pace;
    const auto videoReached = [&pace](double seconds, bool done) {
        {
            std::lock_guard lock(pace.lock);
            pace.videoSeconds = std::max(pace.videoSeconds, seconds);
            pace.videoDone = pace.videoDone || done;
        }
        pace.moved.notify_all();
    };

    // ---- The audio pass, beside the video pass ----
    std::promise<std::optional<Error>> audioDone;
    std::future<std::optional<Error>> audioResult = audioDone.get_future();
    auto audioQueue = std::make_unique<SerialQueue>(QStringLiteral("corvallet.export.audio"));
    const std::int64_t endFrame = std::int64_t(std::llround(totalSeconds * kExportSampleRate));
    audioQueue->async([&, cancel] {
        std::optional<Error> failure;
        auto finishLanes = [&] {
            std::lock_guard lock(writerLock);
            for (const ExportAudioLane& lane : lanes)
                (void)writer->markAsFinished(lane.input);
        };
        if (lanes.empty()) {
            audioDone.set_value(std::nullopt);
            return;
        }
        // Each source track of a lane has a reader of its own: a track that
        // ends early is read to its end alone, so the demuxer never decodes
        // the other tracks ahead while it looks for more of it.
        for (ExportAudioLane& lane : lanes) {
            QList<int> inputChannels;
            for (const int sourceIndex : lane.plan.sources) {
                Expected<std::unique_ptr<MovieReader>> opened = openSource(source);
                if (!opened) {
                    failure = exportReaderError(opened.error());
                    break;
                }
                MovieReader& reader = **opened;
                MovieReader::AudioOutputSettings outputSettings;
                outputSettings.sampleRate = kExportSampleRate;
                outputSettings.channelCount = lane.plan.sourceChannelCount();
                outputSettings.layout = AudioBuffer::Layout::interleaved;
                if (const Expected<void> added = reader.addAudioOutput(audioTracks.at(sourceIndex).index, outputSettings);
                    !added) {
                    failure = exportReaderError(added.error());
                    break;
                }
                if (readsRange) {
                    if (const Expected<void> ranged = reader.setTimeRange(MediaTime::fromSeconds(rangeStart, 90000),
                                                                          MediaTime::fromSeconds(totalSeconds, 90000));
                        !ranged) {
                        failure = exportReaderError(ranged.error());
                        break;
                    }
                }
                if (const Expected<void> started = reader.startReading(); !started) {
                    failure = exportReaderError(started.error());
                    break;
                }
                inputChannels.append(outputSettings.channelCount);
                lane.readers.push_back(std::move(*opened));
            }
            if (failure)
                break;
            if (!lane.silent())
                lane.mix.emplace(inputChannels, kExportAudioBlockFrames, endFrame);
        }
        const auto laneFinished = [&](const ExportAudioLane& lane) {
            return lane.written >= endFrame && (lane.silent() || lane.mix->isFinished());
        };
        // Hands the writer the lane's next buffer, the first one at time zero;
        // false on a failure.
        const auto append = [&](ExportAudioLane& lane, AudioBuffer buffer) -> bool {
            if (lane.written == 0)
                buffer.setPresentationTime(MediaTime{0, kExportSampleRate});
            const std::int64_t frames = buffer.frameCount();
            std::lock_guard lock(writerLock);
            if (const Expected<void> appended = writer->appendAudio(lane.input, buffer); !appended) {
                failure = exportWriterError(appended.error());
                return false;
            }
            lane.written += frames;
            return true;
        };
        // Silence up to `until` on the export's clock, a block at most.
        const auto silence = [&](ExportAudioLane& lane, std::int64_t until) -> bool {
            const std::int64_t frames = std::min(kExportAudioBlockFrames, until - lane.written);
            if (frames <= 0)
                return true;
            return append(lane, AudioBuffer(AudioBuffer::Layout::interleaved, lane.plan.channelCount, frames,
                                            kExportSampleRate));
        };
        // Feeds a lane's mix the sound its next block waits for, each track
        // placed on the export's clock by its own time, and hands the block
        // to the writer; false once the lane is done. Every lane runs the
        // export's length: where its sources have no sound it is silent.
        auto advance = [&](ExportAudioLane& lane) -> bool {
            if (lane.silent() || lane.mix->isFinished()) {
                if (!silence(lane, endFrame))
                    return false;
                return lane.written < endFrame;
            }
            TimelineAudioMix& mix = *lane.mix;
            for (int wanted = mix.inputWaitedFor(); wanted >= 0 && !failure; wanted = mix.inputWaitedFor()) {
                Expected<std::optional<AudioBuffer>> next = lane.readers[size_t(wanted)]->copyNextAudioBuffer();
                if (!next) {
                    failure = exportReaderError(next.error());
                    return false;
                }
                if (!*next) {
                    mix.end(wanted);
                    continue;
                }
                const AudioBuffer buffer = (**next).layout() == AudioBuffer::Layout::interleaved
                                               ? std::move(**next)
                                               : (**next).convertedTo(AudioBuffer::Layout::interleaved);
                std::optional<std::int64_t> at;
                if (buffer.presentationTime().isValid())
                    at = std::llround((buffer.presentationTime().seconds() - rangeStart) * kExportSampleRate);
                mix.add(wanted, at, buffer.samples().data(), buffer.frameCount());
            }
            std::optional<TimelineAudioMix::Block> block = mix.takeBlock();
            if (!block)
                return !mix.isFinished() || lane.written < endFrame;
            // The sound starts later than the export: silence before it.
            while (lane.written < block->start)
                if (!silence(lane, block->start))
                    return false;
            std::vector<float> samples = std::move(block->samples);
            if (lane.duplicate) {
                // One source channel heard on both sides.
                std::vector<float> both(size_t(block->frames) * 2);
                for (std::int64_t f = 0; f < block->frames; ++f)
                    both[size_t(f) * 2] = both[size_t(f) * 2 + 1] = samples[size_t(f)];
                samples = std::move(both);
            }
            if (!append(lane, AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, lane.plan.channelCount,
                                                       std::move(samples), kExportSampleRate)))
                return false;
            return true;
        };
        // The lanes go forward a block at a time each, in step.
        bool running = !failure;
        while (running && !failure && !cancel->isCancelled()) {
            std::int64_t behind = endFrame;
            for (const ExportAudioLane& lane : lanes)
                behind = std::min(behind, lane.written);
            {
                std::unique_lock lock(pace.lock);
                // Bounded: the cancel flag is looked at again each second.
                while (!pace.videoDone && double(behind) / kExportSampleRate > pace.videoSeconds + kAudioLeadSeconds
                       && !cancel->isCancelled())
                    pace.moved.wait_for(lock, std::chrono::seconds(1));
            }
            running = false;
            for (ExportAudioLane& lane : lanes) {
                if (!laneFinished(lane) && advance(lane))
                    running = true;
                if (failure)
                    break;
            }
        }
        for (ExportAudioLane& lane : lanes)
            for (const std::unique_ptr<MovieReader>& reader : lane.readers)
                reader->cancelReading();
        finishLanes();
        audioDone.set_value(failure);
    });

    // ---- The video passes ----
    // A two-pass encoder reads the range twice: the first pass measures, the
    // second writes; progress starts again from 0 for the second.
    const bool isMultiPass = writer->canPerformMultiplePasses(videoInput);
    SerialQueue videoQueue(QStringLiteral("corvallet.export.video"));
    const std::optional<Error> videoFailure = videoQueue.sync([&]() -> std::optional<Error> {
        std::unique_ptr<ExportWatermarkCompositor> compositor;
        if (settings.watermark)
            compositor = std::make_unique<ExportWatermarkCompositor>(*settings.watermark, displayRotation);
        double lastPreviewAt = -1e300;
        const auto runPass = [&](MovieReader& reader) -> std::optional<Error> {
            MediaTime lastWritten = MediaTime::invalid();
            // The range's last picture, shown to its end (each pass writes it
            // again alike, so both count the same pictures).
            ExportPictureHold hold(videoTrack->nominalFrameRate > 0 ? 1.0 / videoTrack->nominalFrameRate : 0.0);
            while (true) {
                if (cancel->isCancelled())
                    return OnlineExportError::make(OnlineExportError::cancelled);
                std::optional<VideoFrame> frame;
                if (pending) {
                    frame = std::move(pending);
                    pending.reset();
                } else {
                    Expected<std::optional<VideoFrame>> next = reader.copyNextVideoFrame();
                    if (!next)
                        return exportReaderError(next.error());
                    frame = std::move(*next);
                }
                if (!frame) {
                    // A take without pictures before the range's end still
                    // shows its last one there: the picture runs as long as
                    // the range's sound.
                    std::lock_guard lock(writerLock);
                    if (const Expected<void> held = hold.holdTo(totalSeconds, [&](const VideoFrame& last, MediaTime at) {
                            return writer->appendVideo(videoInput, last, at);
                        });
                        !held)
                        return exportWriterError(held.error());
                    return std::nullopt;
                }
                const double seconds =
                    frame->presentationTime().isValid() ? frame->presentationTime().seconds() : rangeStart;
                if (callbacks.progress && totalSeconds > 0)
                    callbacks.progress(std::clamp((seconds - rangeStart) / totalSeconds, 0.0, 1.0));
                if (compositor)
                    compositor->composite(*frame);
                if (callbacks.preview) {
                    const double now = monotonicSeconds();
                    if (now - lastPreviewAt > 1.0) {
                        lastPreviewAt = now;
                        const bool sideways = displayRotation % 180 != 0;
                        const int shownWidth = std::max(sideways ? frame->height() : frame->width(), 1);
                        const int shownHeight = sideways ? frame->width() : frame->height();
                        const int storedHeight = std::max(
                            1, int(std::lround(double(sideways ? shownWidth : shownHeight) * 240.0 / shownWidth)));
                        QImage picture = StillImageEncoder::toImage(*frame, storedHeight);
                        if (displayRotation != 0 && !picture.isNull())
                            picture = picture.transformed(QTransform().rotate(-displayRotation));
                        if (!picture.isNull())
                            callbacks.preview(picture);
                    }
                }
                const MediaTime at = MediaTime::fromSeconds(std::max(0.0, seconds - rangeStart), 90000);
                // The picture shown at the range start may begin before it: it
                // becomes time zero, and a picture that would not move time on is
                // left out.
                if (lastWritten.isValid() && !(at > lastWritten))
                    continue;
                lastWritten = at;
                {
                    std::lock_guard lock(writerLock);
                    if (const Expected<void> appended = writer->appendVideo(videoInput, *frame, at); !appended)
                        return exportWriterError(appended.error());
                }
                hold.wrote(std::move(*frame), at);
                videoReached(at.seconds(), false);
            }
        };
        if (std::optional<Error> failed = runPass(*video))
            return failed;
        video->cancelReading();
        if (isMultiPass) {
            {
                std::lock_guard lock(writerLock);
                if (const Expected<void> ended = writer->markCurrentPassAsFinished(videoInput); !ended)
                    return exportWriterError(ended.error());
            }
            // The second pass reads the range again from a reader of its own.
            Expected<std::unique_ptr<MovieReader>> again = openSource(source);
            if (!again)
                return exportReaderError(again.error());
            MovieReader& reader = **again;
            if (const Expected<void> added = reader.addVideoOutput(videoTrack->index, VideoFrame::PixelFormat::yuv420p); !added)
                return OnlineExportError::make(OnlineExportError::readerFailed,
                                               QStringLiteral("The reader rejected the video track."));
            if (readsRange) {
                if (const Expected<void> ranged = reader.setTimeRange(MediaTime::fromSeconds(rangeStart, 90000),
                                                                      MediaTime::fromSeconds(totalSeconds, 90000));
                    !ranged)
                    return exportReaderError(ranged.error());
            }
            if (const Expected<void> started = reader.startReading(); !started)
                return exportReaderError(started.error());
            if (std::optional<Error> failed = runPass(reader))
                return failed;
            reader.cancelReading();
        }
        std::lock_guard lock(writerLock);
        if (const Expected<void> finished = writer->markAsFinished(videoInput); !finished)
            return exportWriterError(finished.error());
        return std::nullopt;
    });

    videoReached(totalSeconds, true);
    std::optional<Error> failure = videoFailure;
    if (!failure) {
        audioResult.wait();
        failure = audioResult.get();
    }
    if (failure) {
        const bool wasCancelled = cancel->exchange();
        if (audioResult.valid())
            audioResult.wait();
        audioQueue.reset();
        writer->cancelWriting();
        if (wasCancelled)
            return OnlineExportError::make(OnlineExportError::cancelled);
        return *failure;
    }
    audioQueue.reset();
    if (const Expected<void> finished = writer->finishWriting(); !finished) {
        writer->cancelWriting();
        return exportWriterError(finished.error());
    }
    if (settings.includeMetadata && metadata && services.attachCueMetadata)
        services.attachCueMetadata(metadata->clipped(metadata->dropFrame, rangeStart, rangeEnd, metadata->frameRate),
                                   destination);
    return {};
}

}  // namespace corvallet
