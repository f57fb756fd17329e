#include "export/StereoAudioInterleaver.h"

#include "export/ExportPasses.h"

#include "export/StoredPictureCut.h"
#include "export/TimelineAudioMix.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet::StereoAudioInterleaver {

namespace {

// The stereo track goes to the writer in blocks of this many frames.
constexpr std::int64_t kBlockFrames = 8192;

std::int16_t toInt16(float value)
{
    const float scaled = std::nearbyint(value * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

Expected<std::unique_ptr<MovieReader>> openSide(const QString& input, int track)
{
    auto reader = MovieReader::open(input);
    if (!reader)
        return reader.error();
    MovieReader::AudioOutputSettings settings;
    settings.layout = AudioBuffer::Layout::interleaved;
    settings.sampleRate = kSampleRate;
    settings.channelCount = 1;
    if (!(*reader)->addAudioOutput(track, settings))
        return makeInterleaveError(StereoInterleaveError::writerSetupFailed);
    return std::move(*reader);
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return true;
    const QString canonicalA = first.canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == second.canonicalFilePath();
}

}  // namespace

QString errorText(StereoInterleaveError error)
{
    switch (error) {
    case StereoInterleaveError::missingTracks:
        return QStringLiteral("The clip did not contain two audio tracks to pair.");
    case StereoInterleaveError::writerSetupFailed:
        return QStringLiteral("The stereo audio track could not be written.");
    case StereoInterleaveError::sameFile:
        return QStringLiteral("The stereo copy cannot replace the clip it is made from.");
    }
    return QStringLiteral("The stereo audio track could not be written.");
}

Error makeInterleaveError(StereoInterleaveError error)
{
    return makeError(QString::fromLatin1(kErrorDomain), static_cast<int>(error), errorText(error));
}

bool isInterleaveError(const Error& error, StereoInterleaveError kind)
{
    return error.domain == QLatin1String(kErrorDomain) && error.code == static_cast<int>(kind);
}

Expected<void> interleaveNow(const QString& input, const QString& output, MovieFileType fileType,
                             const ExportCancel* stop)
{
    auto probe = MovieReader::open(input);
    if (!probe)
        return probe.error();
    const QList<MovieTrack> audio = (*probe)->audioTracks();
    if (audio.size() < 2)
        return makeInterleaveError(StereoInterleaveError::missingTracks);
    std::optional<MovieTrack> video;
    for (const MovieTrack& track : (*probe)->tracks()) {
        if (track.kind == MovieTrack::Kind::video) {
            video = track;
            break;
        }
    }
    if (sameFile(input, output))
        return makeInterleaveError(StereoInterleaveError::sameFile);

    // Each side has a reader of its own: a track that ends early is read
    // to its end alone, never holding the other's sound meanwhile.
    std::unique_ptr<MovieReader> sides[2];
    for (int side = 0; side < 2; ++side) {
        auto reader = openSide(input, audio.at(side).index);
        if (!reader)
            return reader.error();
        sides[side] = std::move(*reader);
    }
    std::unique_ptr<MovieReader> videoReader;
    MediaFormatDescription videoFormat;
    // A clip's picture is copied as the clip shows it: from its start to its
    // end, with the pictures past the end that those before it are decoded
    // from, which the copy does not show either.
    std::optional<StoredPictureCut> cut;
    if (video && video->duration.isValid() && video->duration.value > 0) {
        const MediaTime start = video->start.isValid() ? video->start : MediaTime{0, 1};
        const std::int32_t scale = std::max(start.scale, video->duration.scale);
        cut.emplace(start, MediaTime{start.convertedTo(scale).value + video->duration.convertedTo(scale).value, scale});
    }
    if (video) {
        videoFormat = (*probe)->formatDescription(video->index);
        auto reader = MovieReader::open(input);
        if (!reader)
            return reader.error();
        // A track the reader refuses is left out; the clip keeps its sound.
        if ((*reader)->addPassthroughOutput(video->index))
            videoReader = std::move(*reader);
    }
    probe->reset();

    auto created = MovieWriter::create(output, fileType);
    if (!created)
        return created.error();
    MovieWriter& writer = **created;
    // An exported clip is made to be passed on: the header before the media.
    writer.setFastStart(true);
    int videoInput = -1;
    if (video) {
        auto added = writer.addPassthroughInput(videoFormat, video->handlerName);
        if (!added)
            return makeInterleaveError(StereoInterleaveError::writerSetupFailed);
        videoInput = *added;
        if (cut)
            writer.setPresentationEnd(videoInput, cut->end());
    }
    MovieWriter::AudioSettings stereo;
    stereo.format = fileType == MovieFileType::quickTimeMovie ? MovieWriter::AudioSettings::Format::linearPCM16
                                                              : MovieWriter::AudioSettings::Format::appleLossless;
    stereo.sampleRate = kSampleRate;
    stereo.channelCount = 2;
    stereo.bitDepthHint = 16;
    auto audioInput = writer.addAudioInput(stereo, QStringLiteral("Stereo"));
    if (!audioInput)
        return makeInterleaveError(StereoInterleaveError::writerSetupFailed);

    if (auto started = writer.startWriting(); !started)
        return started.error();
    for (MovieReader* reader : {sides[0].get(), sides[1].get(), videoReader.get()}) {
        if (reader) {
            if (auto started = reader->startReading(); !started)
                return started.error();
        }
    }
    writer.startSession(MediaTime{0, 1});

    // Video samples go in ahead of the audio they play with, so the file is
    // interleaved as it is written.
    bool videoDone = videoReader == nullptr;
    // The next stored picture to copy, none at the end.
    auto nextVideo = [&]() -> Expected<std::optional<EncodedSample>> {
        const auto read = [&] { return videoReader->copyNextSample(); };
        return cut ? cut->next(read) : read();
    };
    auto passVideoUpTo = [&](std::optional<double> until) -> Expected<void> {
        while (!videoDone) {
            auto sample = nextVideo();
            if (!sample)
                return sample.error();
            if (!*sample) {
                videoDone = true;
                break;
            }
            const MediaTime stamp = (*sample)->decodeTime().isValid() ? (*sample)->decodeTime()
                                                                      : (*sample)->presentationTime();
            if (auto appended = writer.appendSample(videoInput, **sample); !appended) {
                // An append that fails ends the video track, as with the platform writer.
                videoDone = true;
                break;
            }
            if (until && stamp.isValid() && stamp.seconds() >= *until)
                break;
        }
        return {};
    };

    // Both tracks on the clip's timeline, each placed by its own start time;
    // where one has no sound (before it starts, after it ends) its side is
    // silent.
    TimelineAudioMix mix({1, 1}, kBlockFrames);
    bool stamped = false;
    while (!mix.isFinished()) {
        // A stop ends the copy here: the writer, let go unfinished, leaves
        // no file by the output's name.
        if (stop && stop->isCancelled())
            return makeError(QString::fromLatin1(kErrorDomain), ECANCELED,
                             QStringLiteral("The copy was stopped: it was not made."));
        for (int wanted = mix.inputWaitedFor(); wanted >= 0; wanted = mix.inputWaitedFor()) {
            auto next = sides[wanted]->copyNextAudioBuffer();
            if (!next)
                return next.error();
            if (!*next) {
                mix.end(wanted);
                continue;
            }
            const AudioBuffer& buffer = **next;
            std::optional<std::int64_t> at;
            if (buffer.presentationTime().isValid())
                at = std::llround(buffer.presentationTime().seconds() * kSampleRate);
            mix.add(wanted, at, buffer.samples().data(), buffer.frameCount());
        }
        std::optional<TimelineAudioMix::Block> block = mix.takeBlock();
        if (!block)
            break;
        // Written as 16-bit samples: the same values whether PCM or lossless.
        for (float& sample : block->samples)
            sample = float(toInt16(sample)) / 32768.0f;
        if (auto ok = passVideoUpTo(double(block->start + block->frames) / kSampleRate); !ok)
            return ok.error();
        AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 2, std::move(block->samples),
                                                      kSampleRate);
        if (!stamped) {
            stamped = true;
            buffer.setPresentationTime(MediaTime{block->start, kSampleRate});
        }
        if (auto appended = writer.appendAudio(*audioInput, buffer); !appended)
            return appended.error();
    }
    if (auto ok = passVideoUpTo(std::nullopt); !ok)
        return ok.error();
    if (auto finished = writer.finishWriting(); !finished)
        return finished.error();
    return {};
}

void interleave(const QString& input, const QString& output, MovieFileType fileType,
                std::function<void(Expected<void>)> completion)
{
    auto queue = std::make_shared<SerialQueue>(QString::fromLatin1(kQueueLabel));
    SerialQueue* raw = queue.get();
    raw->async([queue = std::move(queue), input, output, fileType, completion = std::move(completion)]() mutable {
        Expected<void> result = interleaveNow(input, output, fileType);
        // The queue is released on the main thread, which joins its thread.
        runOnMain([queue = std::move(queue), result = std::move(result), completion = std::move(completion)]() mutable {
            if (completion)
                completion(std::move(result));
            queue.reset();
        });
    });
}

}  // namespace corvallet::StereoAudioInterleaver
