#include "export/StereoAudioInterleaver.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace corvallet::StereoAudioInterleaver {

namespace {

using Samples = std::deque<std::int16_t>;

std::int16_t toInt16(float value)
{
    const float scaled = std::nearbyint(value * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// One side of the pair: a reader decoding one track as 48 kHz mono.
struct Side {
    std::unique_ptr<MovieReader> reader;
    Samples queue;
    bool ended = false;

    Expected<void> refill()
    {
        if (ended || !queue.empty())
            return {};
        auto next = reader->copyNextAudioBuffer();
        if (!next)
            return next.error();
        if (!*next) {
            ended = true;
            return {};
        }
        for (float sample : (*next)->samples())
            queue.push_back(toInt16(sample));
        return {};
    }
};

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

Expected<void> interleaveNow(const QString& input, const QString& output, MovieFileType fileType)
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

    Side left;
    Side right;
    {
        auto reader = openSide(input, audio.at(0).index);
        if (!reader)
            return reader.error();
        left.reader = std::move(*reader);
        reader = openSide(input, audio.at(1).index);
        if (!reader)
            return reader.error();
        right.reader = std::move(*reader);
    }
    std::unique_ptr<MovieReader> videoReader;
    MediaFormatDescription videoFormat;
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
    for (MovieReader* reader : {left.reader.get(), right.reader.get(), videoReader.get()}) {
        if (reader) {
            if (auto started = reader->startReading(); !started)
                return started.error();
        }
    }
    writer.startSession(MediaTime{0, 1});

    // Video samples go in ahead of the audio they play with, so the file is
    // interleaved as it is written.
    bool videoDone = videoReader == nullptr;
    auto passVideoUpTo = [&](std::optional<double> until) -> Expected<void> {
        while (!videoDone) {
            auto sample = videoReader->copyNextSample();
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

    std::int64_t framesWritten = 0;
    for (;;) {
        if (auto ok = left.refill(); !ok)
            return ok.error();
        if (auto ok = right.refill(); !ok)
            return ok.error();
        if (left.queue.empty()) {
            if (!right.queue.empty() && left.ended)
                left.queue.assign(right.queue.size(), 0);
            else if (right.queue.empty() && left.ended && right.ended)
                break;
        }
        if (right.queue.empty() && right.ended)
            right.queue.assign(left.queue.size(), 0);
        if (left.queue.empty() || right.queue.empty())
            continue;
        const std::size_t n = std::min(left.queue.size(), right.queue.size());
        std::vector<float> interleaved(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = float(left.queue[i]) / 32768.0f;
            interleaved[2 * i + 1] = float(right.queue[i]) / 32768.0f;
        }
        left.queue.erase(left.queue.begin(), left.queue.begin() + static_cast<std::ptrdiff_t>(n));
        right.queue.erase(right.queue.begin(), right.queue.begin() + static_cast<std::ptrdiff_t>(n));
        const MediaTime time{framesWritten, kSampleRate};
        framesWritten += static_cast<std::int64_t>(n);
        if (auto ok = passVideoUpTo(double(framesWritten) / kSampleRate); !ok)
            return ok.error();
        const AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 2,
                                                            std::move(interleaved), kSampleRate, time);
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
