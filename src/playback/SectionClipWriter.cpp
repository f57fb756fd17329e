#include "playback/SectionClipWriter.h"

#include "export/ExportPasses.h"
#include "export/ExportPictureHold.h"
#include "export/StoredPictureCut.h"
#include "export/StereoAudioInterleaver.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieFileType.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "model/AppStateTypes.h"
#include "recorder/TakeWriterConfiguration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

// The session starts here: nanoseconds divide every audio rate's samples
// closely enough and keep seconds-sized starts exact.
constexpr std::int32_t kClipTimeScale = 1'000'000'000;

// The picture of the clip: stored samples copied as they are, or decoded
// pictures on their way to the HEVC encoder, each with its time in the source.
struct ClipVideo {
    struct Picture {
        VideoFrame frame;
        MediaTime time;
    };

    std::unique_ptr<MovieReader> reader;
    // Stored samples come through the clip's one copying reader and the
    // cut, which keeps those the clip shows and needs.
    MovieReader* copying = nullptr;
    std::optional<StoredPictureCut> cut;
    int output = 0;
    int input = -1;
    bool encodes = false;
    std::optional<EncodedSample> next;
    std::deque<Picture> pictures;
    // The last picture encoded, shown to the clip's end.
    std::optional<ExportPictureHold> hold;
    bool done = false;

    bool hasNext() const { return encodes ? !pictures.empty() : next.has_value(); }

    Expected<void> fill()
    {
        if (done || hasNext())
            return {};
        if (encodes)
            return readPicture();
        auto sample = cut->next([this] { return copying->copyNextSample(output); });
        if (!sample)
            return sample.error();
        if (*sample)
            next = std::move(**sample);
        else
            done = true;
        return {};
    }

    // Queues the next decoded picture; the reader's time range ends them at the end.
    Expected<void> readPicture()
    {
        while (!done) {
            auto picture = reader->copyNextVideoFrame();
            if (!picture)
                return picture.error();
            if (!*picture) {
                done = true;
                break;
            }
            const MediaTime time = (*picture)->presentationTime();
            if (time.isValid()) {  // else there is nowhere to place it
                pictures.push_back({std::move(**picture), time});
                break;
            }
        }
        return {};
    }

    double nextTime() const
    {
        if (encodes)
            return pictures.front().time.seconds();
        const MediaTime stamp = next->decodeTime().isValid() ? next->decodeTime() : next->presentationTime();
        return stamp.isValid() ? stamp.seconds() : -std::numeric_limits<double>::infinity();
    }
};

// One sound track of the clip, read from the source or (no reader) silent.
// What the source lacks up to the clip's end (an empty or short track, or
// no such track in the take) is silence, so every track asked for is as
// long as the clip. A track the clip's file can carry as it is stored is
// copied packet for packet (see fillCopy); the others are decoded and
// written losslessly.
struct ClipAudio {
    static constexpr std::int64_t kSilenceFrames = 4800;

    std::unique_ptr<MovieReader> reader;
    // A copied track's packets come through the clip's one copying reader.
    MovieReader* copying = nullptr;
    int output = 0;
    int input = -1;
    int rate = 0;
    int channels = 1;
    std::int64_t firstFrame = 0;  // the clip's first sample, in the track's frames
    std::int64_t endFrame = 0;    // one past its last
    std::int64_t written = 0;     // frames handed to the writer so far
    std::int64_t reach = 0;       // one past the last frame handed over
    std::optional<AudioBuffer> next;
    bool sourceDone = false;
    bool done = false;

    // Copying: the clip's range in source seconds, the packets waiting for
    // the writer, the last packet that ends before the start, and where the
    // packets copied so far reach.
    bool copies = false;
    bool keepsPreroll = false;
    double start = 0;
    double end = 0;
    std::deque<EncodedSample> packets;
    std::optional<EncodedSample> before;
    bool started = false;
    double copiedTo = -std::numeric_limits<double>::infinity();

    bool hasNext() const { return copies ? !packets.empty() : next.has_value(); }

    // The stored packets that make up the range: from the one holding the
    // start (and, for a coded format, the one before it, which its decoder
    // needs to make the first one whole; the file's edit list hides both
    // lead-ins) to the one holding the end, which is shortened to end there.
    // Sets `uncovered` when the source's sound does not span the range (it
    // starts late, ends early, has a gap or no times): the clip is then cut
    // again with that sound decoded and the lack filled with silence.
    Expected<void> fillCopy(bool* uncovered)
    {
        // Half a sample either way is the same sample.
        const double slack = 0.5 / std::max(rate, 1);
        while (!done && packets.empty()) {
            auto read = copying->copyNextSample(output);
            if (!read)
                return read.error();
            if (!*read) {
                done = true;
                break;
            }
            EncodedSample sample = std::move(**read);
            const MediaTime at = sample.presentationTime();
            const MediaTime length = sample.duration();
            if (!at.isValid() || !length.isValid() || length.value <= 0) {
                *uncovered = true;
                return {};
            }
            const double from = at.seconds();
            const double to = from + length.seconds();
            if (to <= start + slack) {
                before = std::move(sample);
                continue;
            }
            if (from >= end - slack) {
                done = true;
                break;
            }
            if (!started) {
                started = true;
                if (from > start + slack) {
                    *uncovered = true;
                    return {};
                }
                if (keepsPreroll && before)
                    packets.push_back(std::move(*before));
                before.reset();
            } else if (from > copiedTo + slack) {
                *uncovered = true;
                return {};
            }
            if (to > end)
                sample = sample.withDuration(MediaTime::fromSeconds(end - from, kClipTimeScale));
            copiedTo = std::min(to, end);
            packets.push_back(std::move(sample));
        }
        if (done && packets.empty() && copiedTo < end - slack)
            *uncovered = true;
        return {};
    }

    Expected<void> fill()
    {
        while (!done && !next) {
            if (!reader || sourceDone) {
                const std::int64_t at = std::max(reach, firstFrame);
                if (at >= endFrame) {
                    done = true;
                    return {};
                }
                const std::int64_t frames = std::min(kSilenceFrames, endFrame - at);
                next = AudioBuffer(AudioBuffer::Layout::interleaved, channels, frames, rate, MediaTime{at, rate});
                reach = at + frames;
                return {};
            }
            auto buffer = reader->copyNextAudioBuffer();
            if (!buffer)
                return buffer.error();
            if (!*buffer) {
                sourceDone = true;
                continue;
            }
            const AudioBuffer& whole = **buffer;
            const int count = whole.channelCount();
            // Where the buffer lies; one without a time follows on.
            std::int64_t at = firstFrame + written;
            if (whole.presentationTime().isValid())
                at = whole.presentationTime().convertedTo(rate).value;
            // Samples already written (overlapping buffers) are not written twice.
            const std::int64_t begin = std::max(at, firstFrame + written);
            const std::int64_t stop = std::min(at + whole.frameCount(), endFrame);
            if (begin >= endFrame) {
                sourceDone = true;
                continue;
            }
            if (stop <= begin)
                continue;
            const AudioBuffer interleaved = whole.convertedTo(AudioBuffer::Layout::interleaved);
            const auto from = std::size_t(begin - at) * std::size_t(count);
            const auto to = std::size_t(stop - at) * std::size_t(count);
            std::vector<float> samples(interleaved.samples().begin() + std::ptrdiff_t(from),
                                       interleaved.samples().begin() + std::ptrdiff_t(to));
            next = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, count, std::move(samples), rate,
                                            MediaTime{begin, rate});
            reach = stop;
        }
        return {};
    }

    double nextTime() const
    {
        return copies ? packets.front().presentationTime().seconds() : next->presentationTime().seconds();
    }
};

// Whether a stored sound format needs the packet before a cut to decode the
// first one (coded sound overlaps its neighbours; PCM stands alone).
bool clipSoundNeedsPreroll(const QString& codecName)
{
    return !codecName.startsWith(QLatin1String("pcm_"));
}

// Whether a track is copied as stored. The lossless coded formats (the LTC
// track of an MPEG-4 take) come in packets of up to 4096 frames, which a
// decoder plays whole past the clip's end (85 ms at 48 kHz, enough to end
// the timecode on a wrong frame); they are decoded and written losslessly
// again, cut to the sample, which changes none of their samples.
bool clipSoundIsCopied(const QString& codecName)
{
    return codecName != QLatin1String("alac") && codecName != QLatin1String("flac");
}

QString clipTemporaryPath(const QString& destination, const QString& extension)
{
    const QFileInfo info(destination);
    return info.absoluteDir().filePath(QStringLiteral(".") + info.completeBaseName() + QStringLiteral("-")
                                       + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".")
                                       + extension);
}

// Re-encoded pictures are written at the quality the highest recording preset
// gives their size, the way an export at highest quality would be.
constexpr VideoQuality kClipEncodeQuality = VideoQuality::veryHigh;
constexpr double kClipHEVCQuality = 0.7;

// A failure of the picture's decoder or encoder, after which the clip can
// still be cut with its picture as stored.
bool clipPictureFault(const Error& error)
{
    if (error.domain == QLatin1String(MovieWriter::kErrorDomain))
        return error.code == MovieWriter::inputRefused || error.code == MovieWriter::encoderFailed;
    return error.domain == QLatin1String(MovieReader::kErrorDomain) && error.code == MovieReader::decoderFailed;
}

// The decoded picture track: reading starts at once, so the encoder is set
// up from the pictures themselves. The picture shown at the start is the
// clip's first, moved to the start; when the next one begins less than one
// of the encoder's time units after the start it is the first instead.
Expected<void> openClipPictures(ClipVideo& video, const MovieReader& source, const MovieTrack& track,
                                MediaTime startTime, MediaTime length, MovieWriter& writer)
{
    auto reader = source.reopen();
    if (!reader)
        return reader.error();
    if (auto added = (*reader)->addVideoOutput(track.index); !added)
        return added.error();
    if (auto ranged = (*reader)->setTimeRange(startTime, length); !ranged)
        return ranged.error();
    if (auto started = (*reader)->startReading(); !started)
        return started.error();
    video.reader = std::move(*reader);
    video.encodes = true;
    for (int i = 0; i < 2; ++i) {
        if (auto read = video.readPicture(); !read)
            return read.error();
    }
    if (video.pictures.empty())
        return {};  // no picture in the range: the clip keeps its sound

    const VideoFrame& first = video.pictures.front().frame;
    TakeWriterConfiguration::Request shape;
    shape.codec = VideoCodec::hevc;
    // The encoder takes even sizes; an odd line or column is scaled away.
    shape.width = std::max(2, first.width() & ~1);
    shape.height = std::max(2, first.height() & ~1);
    shape.bitrateMbps = TakeWriterConfiguration::bitrateMbps(kClipEncodeQuality, 0, shape.width, shape.height);
    shape.frameRate = track.nominalFrameRate > 0 ? track.nominalFrameRate : 25;
    shape.timeScale = TakeWriterConfiguration::videoTimeScale(video.pictures.front().time.scale);
    MovieWriter::VideoSettings settings = TakeWriterConfiguration::videoSettings(shape);
    // Read from a file, not a live source: the encoder may look ahead, and
    // key frames need not come as often as a take's fragments.
    settings.expectsMediaDataInRealTime = false;
    settings.keyFrameInterval = 1.0;
    // A constant quality rather than the recorder's bit rate: quality 0.7,
    // CRF 23 for libx265.
    settings.constantRateFactor = MovieWriter::rateFactorForQuality(kClipHEVCQuality);
    auto input = writer.addVideoInput(settings, track.handlerName);
    if (!input)
        return input.error();
    video.input = *input;
    video.hold.emplace(1.0 / shape.frameRate);

    if (video.pictures.size() > 1
        && video.pictures[1].time.convertedTo(settings.timeScale) <= startTime.convertedTo(settings.timeScale))
        video.pictures.pop_front();
    if (video.pictures.front().time < startTime)
        video.pictures.front().time = startTime;
    return {};
}

// Cuts the range with the given audio tracks (repeats allowed) out of the
// movie `probe` has open into `destination`, the picture as stored or
// re-encoded as HEVC; each track's reader opens the file again as `probe`
// read it. With
// `copiesSound` each track the file can carry is copied as stored; a copied
// track that does not span the range fails the cut and sets `soundUncovered`.
// A failure of the picture's decoder or encoder sets `pictureFailed`.
Expected<void> cutClip(const MovieReader& probe, const QString& destination, MovieFileType type,
                       const QList<MovieTrack>& audio, double start, double end, bool encodesHEVC,
                       bool copiesSound, bool reservesHeader, const MovieWriter::FaultInjector& faults,
                       const ExportCancel* stop, bool* pictureFailed, bool* soundUncovered, bool* roomExceeded)
{
    std::optional<MovieTrack> videoTrack;
    for (const MovieTrack& track : probe.tracks()) {
        if (track.kind == MovieTrack::Kind::video) {
            videoTrack = track;
            break;
        }
    }
    if (!videoTrack && audio.isEmpty())
        return SectionClipWriter::makeSectionError(RecordingSectionExportError::exportSessionUnavailable);

    auto created = MovieWriter::create(destination, type);
    if (!created)
        return created.error();
    MovieWriter& writer = **created;
    // Clips are made to be passed on: the header before the media.
    writer.setFastStart(true);
    const MediaTime startTime = MediaTime::fromSeconds(start, kClipTimeScale);
    const MediaTime length = MediaTime::fromSeconds(end - start, kClipTimeScale);

    // The tracks copied as stored are read through one reader: one pass
    // over the take for the picture and its sound.
    std::unique_ptr<MovieReader> copying;
    int copyOutputs = 0;
    const auto addCopied = [&](int trackIndex) -> Expected<int> {
        if (!copying) {
            auto reader = probe.reopen();
            if (!reader)
                return reader.error();
            copying = std::move(*reader);
        }
        if (auto output = copying->addPassthroughOutput(trackIndex); !output)
            return output.error();
        return copyOutputs++;
    };
    // From a little before the start, so the packet of sound before it is read too.
    constexpr double kSoundLead = 0.25;
    const MediaTime soundFrom = MediaTime::fromSeconds(std::max(0.0, start - kSoundLead), kClipTimeScale);
    // The samples each copied track's reading may pass through, for the
    // room of the clip's header; none when the take's index does not tell.
    std::int64_t copiedSamples = 0;
    bool samplesKnown = true;
    // The most frames of sound a track written from decoded sound takes.
    std::int64_t decodedFrames = 0;
    const MediaTime endTime = MediaTime::fromSeconds(end, kClipTimeScale);
    // The bytes of the copied tracks the index tells: their room on the
    // disk is set aside before the clip is written.
    std::int64_t copiedBytes = 0;
    const auto countCopied = [&](int trackIndex, MediaTime from) {
        const std::optional<std::int64_t> count = probe.indexedSampleCount(trackIndex, from, endTime);
        samplesKnown = samplesKnown && count.has_value();
        copiedSamples += count.value_or(0);
        copiedBytes += probe.indexedSampleBytes(trackIndex, from, endTime).value_or(0);
    };

    ClipVideo video;
    bool copiesPicture = false;
    if (videoTrack && encodesHEVC) {
        samplesKnown = false;
        writer.setFaultInjector(faults);
        if (auto opened = openClipPictures(video, probe, *videoTrack, startTime, length, writer); !opened) {
            *pictureFailed = clipPictureFault(opened.error());
            return opened.error();
        }
        if (video.input < 0)
            video.reader.reset();
    } else if (videoTrack) {
        // A picture track the writer refuses is left out; the clip keeps its sound.
        auto added = writer.addPassthroughInput(probe.formatDescription(videoTrack->index), videoTrack->handlerName);
        if (added) {
            auto output = addCopied(videoTrack->index);
            if (!output)
                return output.error();
            video.copying = copying.get();
            video.cut.emplace(startTime, endTime);
            video.output = *output;
            video.input = *added;
            // Pictures kept past the end, for those before it, are not shown.
            writer.setPresentationEnd(video.input, endTime);
            copiesPicture = true;
            countCopied(videoTrack->index, startTime);
        }
    }
    video.done = video.reader == nullptr && video.copying == nullptr;

    std::vector<ClipAudio> sounds;
    for (const MovieTrack& track : audio) {
        ClipAudio sound;
        sound.rate = track.sampleRate > 0 ? track.sampleRate : 48000;
        sound.firstFrame = std::llround(start * sound.rate);
        sound.endFrame = sound.firstFrame + std::llround((end - start) * sound.rate);
        sound.reach = sound.firstFrame;
        // A track the take says is shorter than the clip is decoded at once,
        // to be filled with silence.
        const bool longEnough = !track.duration.isValid() || track.duration.seconds() >= end - 0.5 / sound.rate;
        if (copiesSound && track.index >= 0 && longEnough && clipSoundIsCopied(track.codecName)) {
            const MediaFormatDescription stored = probe.formatDescription(track.index);
            // The file type refuses formats it cannot carry: those are decoded.
            if (auto added = writer.addPassthroughInput(stored, track.handlerName); added) {
                // A track the take's index does not show reaching the end
                // (a fragmented take's, say) is read by a reader of its own:
                // the one reader would keep every other track's packets
                // while it looked for this one's.
                const bool indexed = probe.indexedSampleCount(track.index, soundFrom, endTime).has_value();
                if (!indexed) {
                    auto reader = probe.reopen();
                    if (!reader)
                        return reader.error();
                    if (auto output = (*reader)->addPassthroughOutput(track.index); !output)
                        return output.error();
                    if (auto ranged = (*reader)->setTimeRange(soundFrom, MediaTime::invalid()); !ranged)
                        return ranged.error();
                    sound.reader = std::move(*reader);
                    sound.copying = sound.reader.get();
                } else {
                    auto output = addCopied(track.index);
                    if (!output)
                        return output.error();
                    sound.copying = copying.get();
                    sound.output = *output;
                }
                if (!track.language.isEmpty())
                    writer.setLanguageCode(*added, track.language);
                sound.input = *added;
                sound.copies = true;
                sound.keepsPreroll = clipSoundNeedsPreroll(track.codecName);
                sound.start = start;
                sound.end = end;
                countCopied(track.index, soundFrom);
                sounds.push_back(std::move(sound));
                continue;
            }
        }
        decodedFrames = std::max(decodedFrames, sound.endFrame - sound.firstFrame);
        MovieReader::AudioOutputSettings output;
        output.layout = AudioBuffer::Layout::interleaved;
        output.sampleRate = sound.rate;
        output.channelCount = track.channelCount > 0 ? track.channelCount : 2;
        sound.channels = output.channelCount;
        if (track.index >= 0) {
            auto reader = probe.reopen();
            if (!reader)
                return reader.error();
            if (auto added = (*reader)->addAudioOutput(track.index, output); !added)
                return added.error();
            if (auto ranged = (*reader)->setTimeRange(startTime, length); !ranged)
                return ranged.error();
            sound.reader = std::move(*reader);
        }
        MovieWriter::AudioSettings settings;
        settings.format = type == MovieFileType::quickTimeMovie ? MovieWriter::AudioSettings::Format::linearPCM16
                                                                : MovieWriter::AudioSettings::Format::appleLossless;
        settings.sampleRate = sound.rate;
        settings.channelCount = output.channelCount;
        settings.bitDepthHint = 16;
        auto input = writer.addAudioInput(settings, track.handlerName);
        if (!input)
            return input.error();
        if (!track.language.isEmpty())
            writer.setLanguageCode(*input, track.language);
        sound.input = *input;
        sounds.push_back(std::move(sound));
    }
    // With the picture copied the header's room is known beforehand: the
    // clip is written once, its header first.
    if (reservesHeader && samplesKnown && copiedSamples + decodedFrames > 0)
        writer.setHeaderRoom(copiedSamples, decodedFrames);
    writer.setExpectedMediaBytes(copiedBytes);
    if (copying) {
        // The picture from its key frame at or before the start, the sound
        // from a little before the start; without a picture the sound alone.
        const bool ranged = copiesPicture ? copying->setTimeRange(startTime, length)
                                                && copying->setPassthroughLead(
                                                    MediaTime::fromSeconds(kSoundLead, kClipTimeScale))
                                          : bool(copying->setTimeRange(soundFrom, MediaTime::invalid()));
        if (!ranged)
            return SectionClipWriter::makeSectionError(RecordingSectionExportError::exportSessionUnavailable);
    }
    if (auto started = writer.startWriting(); !started)
        return started.error();
    if (copying) {
        if (auto started = copying->startReading(); !started)
            return started.error();
    }
    for (ClipAudio& sound : sounds) {
        if (!sound.reader)
            continue;
        if (auto started = sound.reader->startReading(); !started)
            return started.error();
    }
    writer.startSession(startTime);
    const auto pump = [&]() -> Expected<void> {
        // Media goes in by time across the tracks, so the file is interleaved as
        // it is written and nothing piles up in the writer.
        for (;;) {
            // A stopped clip ends here: the writer, let go unfinished,
            // removes its temporary.
            if (stop && stop->isCancelled())
                return makeError(QStringLiteral("export"), ECANCELED, QStringLiteral("The clip was stopped: it was not made."));
            if (auto ok = video.fill(); !ok) {
                *pictureFailed = video.encodes && clipPictureFault(ok.error());
                return ok.error();
            }
            for (ClipAudio& sound : sounds) {
                if (auto ok = sound.copies ? sound.fillCopy(soundUncovered) : sound.fill(); !ok)
                    return ok.error();
                if (*soundUncovered)
                    return SectionClipWriter::makeSectionError(RecordingSectionExportError::exportSessionUnavailable);
            }
            double earliest = std::numeric_limits<double>::infinity();
            ClipAudio* pick = nullptr;
            bool pickVideo = false;
            if (video.hasNext()) {
                earliest = video.nextTime();
                pickVideo = true;
            }
            for (ClipAudio& sound : sounds) {
                if (sound.hasNext() && sound.nextTime() < earliest) {
                    earliest = sound.nextTime();
                    pick = &sound;
                    pickVideo = false;
                }
            }
            if (pickVideo && video.encodes) {
                const ClipVideo::Picture& picture = video.pictures.front();
                if (auto appended = writer.appendVideo(video.input, picture.frame, picture.time); !appended) {
                    *pictureFailed = clipPictureFault(appended.error());
                    return appended.error();
                }
                video.hold->wrote(std::move(video.pictures.front().frame), picture.time);
                video.pictures.pop_front();
            } else if (pickVideo) {
                // An append that fails ends the picture track, as with the platform writer.
                if (!writer.appendSample(video.input, std::move(*video.next)))
                    video.done = true;
                video.next.reset();
            } else if (pick && pick->copies) {
                if (auto appended = writer.appendSample(pick->input, std::move(pick->packets.front())); !appended)
                    return appended.error();
                pick->packets.pop_front();
            } else if (pick) {
                if (auto appended = writer.appendAudio(pick->input, *pick->next); !appended)
                    return appended.error();
                pick->written += pick->next->frameCount();
                pick->next.reset();
            } else {
                break;
            }
        }
        return {};
    };
    Expected<void> finished = pump();
    // A take without pictures before the clip's end still shows its last
    // one there: the picture runs as long as the clip's sound.
    if (finished && video.hold) {
        finished = video.hold->holdTo(end, [&](const VideoFrame& frame, MediaTime at) {
            return writer.appendVideo(video.input, frame, at);
        });
        if (!finished)
            *pictureFailed = clipPictureFault(finished.error());
    }
    if (finished) {
        finished = writer.finishWriting();
        if (!finished)
            *pictureFailed = video.encodes && clipPictureFault(finished.error());
    }
    if (!finished) {
        const std::optional<Error> failure = writer.error();
        *roomExceeded = failure && failure->domain == QLatin1String(MovieWriter::kErrorDomain)
                        && failure->code == MovieWriter::headerRoomExceeded;
    }
    return finished;
}

}  // namespace

QString SectionClipWriter::errorText(RecordingSectionExportError error)
{
    switch (error) {
    case RecordingSectionExportError::unsupportedFileType:
        return QStringLiteral("This recording format could not be exported.");
    case RecordingSectionExportError::exportSessionUnavailable:
        return QStringLiteral("The export session could not be created.");
    }
    return QStringLiteral("The export session could not be created.");
}

Error SectionClipWriter::makeSectionError(RecordingSectionExportError error)
{
    return makeError(QString::fromLatin1(kErrorDomain), int(error), errorText(error));
}

Expected<void> SectionClipWriter::write(const RecordingSectionExport::Request& request, const Log& log,
                                        const MovieWriter::FaultInjector& faults)
{
    const auto sourceType = movieFileTypeForExtension(QFileInfo(request.source).suffix());
    const auto type = movieFileTypeForExtension(QFileInfo(request.destination).suffix());
    if (!sourceType || !type)
        return makeSectionError(RecordingSectionExportError::unsupportedFileType);

    // A folder the system refuses to write into is told apart from other
    // failures, so the section export can go through the temporary folder.
    const QString folder = QFileInfo(request.destination).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0
        && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int code = errno;
        return makeError(QString::fromLatin1(RecordingSectionExport::kPosixErrorDomain), code,
                         QStringLiteral("Writing into %1 is not permitted").arg(folder));
    }

    // The take's stream information is read once, here: every cut and
    // track reader below opens the file again as this reader read it.
    auto opened = MovieReader::open(request.source);
    if (!opened)
        return opened.error();
    const MovieReader& probe = **opened;
    const QList<MovieTrack> tracks = probe.audioTracks();
    double duration = std::numeric_limits<double>::infinity();
    if (const double picture = ExportPasses::pictureSeconds(probe); picture > 0)
        duration = picture;
    // A track asked for that the take lacks (a take recorded without a
    // sound device, say) is written as silence: a mono 48 kHz track.
    MovieTrack silent;
    silent.kind = MovieTrack::Kind::audio;
    silent.channelCount = 1;
    silent.sampleRate = 48000;
    QList<MovieTrack> chosen;
    if (request.audioTracks) {
        for (int position : *request.audioTracks)
            chosen.append(position >= 0 && position < tracks.size() ? tracks.at(position) : silent);
    } else if (tracks.isEmpty() && request.dualMono) {
        chosen = {silent};  // the programme on both sides, silent
    } else {
        chosen = tracks;
    }
    // The clip starts no earlier than the take's first picture: sound from
    // before it (a take whose first pictures were lost) stays out.
    const double start = std::max({0.0, request.start, ExportPasses::pictureStart(probe)});
    const double end = std::min(std::max(start, request.end), std::max(start, duration));

    const bool interleaves = request.stereo && request.audioTracks && chosen.size() == 2;
    if (!interleaves && request.dualMono && chosen.size() == 1)
        chosen.append(chosen.first());
    // The sound is copied as stored where it spans the clip; where it does
    // not, the clip is cut again with the sound decoded. A pair made one
    // stereo track is decoded anyway, cut to the sample first.
    const auto cutOnce = [&](const QString& destination, MovieFileType fileType, bool encodesHEVC,
                             bool* pictureFailed) -> Expected<void> {
        bool uncovered = false;
        bool roomExceeded = false;
        Expected<void> result = cutClip(probe, destination, fileType, chosen, start, end, encodesHEVC, !interleaves,
                                        true, faults, request.stop.get(), pictureFailed, &uncovered, &roomExceeded);
        // A take whose index held fewer samples than the cut passed through:
        // cut again, the header moved forward after the media.
        if (!result && std::exchange(roomExceeded, false))
            result = cutClip(probe, destination, fileType, chosen, start, end, encodesHEVC, !interleaves, false,
                             faults, request.stop.get(), pictureFailed, &uncovered, &roomExceeded);
        if (!result && std::exchange(uncovered, false))
            result = cutClip(probe, destination, fileType, chosen, start, end, encodesHEVC, false, false, faults,
                             request.stop.get(), pictureFailed, &uncovered, &roomExceeded);
        return result;
    };
    const auto cut = [&](bool encodesHEVC, bool* pictureFailed) -> Expected<void> {
        if (interleaves) {
            const QString clip = clipTemporaryPath(request.destination, QStringLiteral("mov"));
            Expected<void> result = cutOnce(clip, MovieFileType::quickTimeMovie, encodesHEVC, pictureFailed);
            // Stopped as the pair's clip was cut: no second pass writes the file.
            if (result && request.stop && request.stop->isCancelled())
                result = makeError(QStringLiteral("export"), ECANCELED,
                                   QStringLiteral("The clip was stopped: it was not made."));
            if (result)
                result = StereoAudioInterleaver::interleaveNow(clip, request.destination, *type, request.stop.get());
            QFile::remove(clip);
            return result;
        }
        return cutOnce(request.destination, *type, encodesHEVC, pictureFailed);
    };

    if (request.reencode) {
        bool pictureFailed = false;
        Expected<void> encoded = cut(true, &pictureFailed);
        if (encoded || !pictureFailed)
            return encoded;
        const QString message =
            QStringLiteral("HEVC section export failed (%1), falling back to a passthrough trim.")
                .arg(encoded.error().message);
        if (log)
            log(QStringLiteral("WARN"), QStringLiteral("export"), message);
        else
            AppLogManager::shared().warn(QStringLiteral("export"), message);
    }
    bool ignored = false;
    return cut(false, &ignored);
}

}  // namespace corvallet
