#include "export/ExportPasses.h"

#include "export/ExportEncoderChoice.h"
#include "export/ExportFrameOverlay.h"
#include "export/ExportWatermarkCompositor.h"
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

#include <cmath>
#include <deque>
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

// One AAC track being filled: the source outputs it takes channels from and
// what is waiting of each, on the export's sample clock.
struct ExportAudioLane {
    ExportPasses::AudioTrackPlan plan;
    bool duplicate = false;
    int input = -1;
    QList<int> outputs;
    std::vector<std::deque<float>> waiting;  // per output, one channel each unless own channels
    std::vector<bool> ended;
    bool started = false;
    std::int64_t firstFrame = 0;
};

}  // namespace

QList<ExportPasses::AudioTrackPlan> ExportPasses::audioPlan(const std::optional<QList<int>>& indices, bool dualMono,
                                                            const QList<int>& sourceChannelCounts)
{
    const int count = int(sourceChannelCounts.size());
    if (count == 0)
        return {};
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
    const double assetSeconds = video->duration().isValid() ? video->duration().seconds() : 0.0;
    const double rangeStart = settings.timeRange ? std::max(0.0, settings.timeRange->start) : 0.0;
    const double totalSeconds = settings.timeRange ? std::max(0.0, settings.timeRange->duration)
                                                   : std::max(0.0, assetSeconds);
    const double rangeEnd = rangeStart + totalSeconds;
    const QList<MovieTrack> audioTracks = video->audioTracks();
    // A turned source (a camera held upright) stays turned: frames are
    // written as stored, with the source's turn, and the mark is placed in
    // the frame as it is shown.
    const int displayRotation =
        90 * ExportFrameOverlay::quarterTurns(video->formatDescription(videoTrack->index).rotationDegrees());

    if (const Expected<void> added = video->addVideoOutput(videoTrack->index, VideoFrame::PixelFormat::yuv420p); !added)
        return OnlineExportError::make(OnlineExportError::readerFailed, QStringLiteral("The reader rejected the video track."));
    if (settings.timeRange) {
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

    QList<int> channelCounts;
    for (const MovieTrack& track : audioTracks)
        channelCounts.append(track.channelCount > 0 ? track.channelCount : 2);
    const QList<AudioTrackPlan> plan = audioPlan(settings.audioTrackIndices, settings.audioDualMono, channelCounts);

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
        const QString name = entry.sources.size() == 1 ? audioTracks.at(entry.sources.first()).handlerName : QString();
        const Expected<int> input =
            writer->addAudioInput(ExportEncoderChoice::audioSettings(entry.channelCount, settings.audioBitRate), name);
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
        Expected<std::unique_ptr<MovieReader>> audioOpened = openSource(source);
        if (!audioOpened) {
            finishLanes();
            audioDone.set_value(exportReaderError(audioOpened.error()));
            return;
        }
        MovieReader& reader = **audioOpened;
        int outputCount = 0;
        for (ExportAudioLane& lane : lanes) {
            const bool ownChannels = lane.plan.sources.size() == 1 && !lane.duplicate;
            for (const int sourceIndex : lane.plan.sources) {
                MovieReader::AudioOutputSettings outputSettings;
                outputSettings.sampleRate = kExportSampleRate;
                outputSettings.channelCount = ownChannels ? lane.plan.channelCount : 1;
                outputSettings.layout = AudioBuffer::Layout::interleaved;
                if (const Expected<void> added = reader.addAudioOutput(audioTracks.at(sourceIndex).index, outputSettings);
                    !added) {
                    failure = exportReaderError(added.error());
                    break;
                }
                lane.outputs.append(outputCount++);
                lane.waiting.emplace_back();
                lane.ended.push_back(false);
            }
            if (failure)
                break;
        }
        if (!failure && settings.timeRange) {
            if (const Expected<void> ranged = reader.setTimeRange(MediaTime::fromSeconds(rangeStart, 90000),
                                                                  MediaTime::fromSeconds(totalSeconds, 90000));
                !ranged)
                failure = exportReaderError(ranged.error());
        }
        if (!failure)
            if (const Expected<void> started = reader.startReading(); !started)
                failure = exportReaderError(started.error());
        // Hands whatever every output of a lane has to the writer, as one
        // buffer of the lane's channels; at the end the shorter ones are
        // padded with silence.
        auto flush = [&](ExportAudioLane& lane, bool atEnd) -> std::optional<Error> {
            const int outputs = int(lane.outputs.size());
            const int perOutput = lane.plan.sources.size() == 1 && !lane.duplicate ? lane.plan.channelCount : 1;
            size_t frames = SIZE_MAX;
            size_t longest = 0;
            for (int o = 0; o < outputs; ++o) {
                frames = std::min(frames, lane.waiting[o].size() / size_t(perOutput));
                longest = std::max(longest, lane.waiting[o].size() / size_t(perOutput));
            }
            if (atEnd)
                frames = longest;
            if (frames == 0 || frames == SIZE_MAX)
                return std::nullopt;
            const int channels = lane.plan.channelCount;
            std::vector<float> samples(frames * size_t(channels), 0.0f);
            for (size_t f = 0; f < frames; ++f) {
                if (outputs == 1) {
                    auto& queue = lane.waiting[0];
                    for (int c = 0; c < perOutput; ++c) {
                        const float value = queue.empty() ? 0.0f : queue.front();
                        if (!queue.empty())
                            queue.pop_front();
                        samples[f * channels + c] = value;
                        if (lane.duplicate)
                            samples[f * channels + 1] = value;
                    }
                } else {
                    for (int o = 0; o < outputs && o < channels; ++o) {
                        auto& queue = lane.waiting[o];
                        samples[f * channels + o] = queue.empty() ? 0.0f : queue.front();
                        if (!queue.empty())
                            queue.pop_front();
                    }
                }
            }
            AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, channels, std::move(samples),
                                                          kExportSampleRate);
            if (!lane.started) {
                lane.started = true;
                buffer.setPresentationTime(MediaTime{lane.firstFrame, kExportSampleRate});
            }
            std::lock_guard lock(writerLock);
            if (const Expected<void> appended = writer->appendAudio(lane.input, buffer); !appended)
                return exportWriterError(appended.error());
            return std::nullopt;
        };
        std::vector<std::int64_t> nextFrame(size_t(outputCount), 0);
        std::vector<bool> placed(size_t(outputCount), false);
        bool running = !failure;
        while (running && !failure) {
            if (cancel->isCancelled())
                break;
            running = false;
            for (ExportAudioLane& lane : lanes) {
                for (int k = 0; k < int(lane.outputs.size()) && !failure; ++k) {
                    if (lane.ended[k])
                        continue;
                    const int output = lane.outputs[k];
                    Expected<std::optional<AudioBuffer>> next = reader.copyNextAudioBuffer(output);
                    if (!next) {
                        failure = exportReaderError(next.error());
                        break;
                    }
                    if (!*next) {
                        lane.ended[k] = true;
                        continue;
                    }
                    running = true;
                    const AudioBuffer& buffer = **next;
                    const int channels = buffer.channelCount();
                    // Where the buffer lies on the export's clock, in samples.
                    std::int64_t at = nextFrame[output];
                    if (buffer.presentationTime().isValid() && !placed[output])
                        at = std::llround((buffer.presentationTime().seconds() - rangeStart) * kExportSampleRate);
                    placed[output] = true;
                    const std::int64_t count = buffer.frameCount();
                    nextFrame[output] = at + count;
                    std::int64_t skip = std::max<std::int64_t>(0, -at);
                    std::int64_t keep = std::min(count, endFrame - at) - skip;
                    if (keep <= 0)
                        continue;
                    if (k == 0 && !lane.started && lane.waiting[0].empty())
                        lane.firstFrame = std::max<std::int64_t>(0, at);
                    const AudioBuffer interleaved = buffer.layout() == AudioBuffer::Layout::interleaved
                                                        ? buffer
                                                        : buffer.convertedTo(AudioBuffer::Layout::interleaved);
                    const std::vector<float>& data = interleaved.samples();
                    auto& queue = lane.waiting[k];
                    queue.insert(queue.end(), data.begin() + (skip * channels), data.begin() + ((skip + keep) * channels));
                }
                if (failure)
                    break;
                if (std::optional<Error> error = flush(lane, false))
                    failure = error;
            }
        }
        if (!failure && !cancel->isCancelled())
            for (ExportAudioLane& lane : lanes)
                if (std::optional<Error> error = flush(lane, true)) {
                    failure = error;
                    break;
                }
        reader.cancelReading();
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
                if (!frame)
                    return std::nullopt;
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
                std::lock_guard lock(writerLock);
                if (const Expected<void> appended = writer->appendVideo(videoInput, *frame, at); !appended)
                    return exportWriterError(appended.error());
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
            if (settings.timeRange) {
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
