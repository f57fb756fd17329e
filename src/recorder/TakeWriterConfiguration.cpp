/*
 * Translates a codec choice and a request into movie writer settings, and builds a started writer
 * from them. makeWriter runs in a fixed order: create the writer, set its queue bounds, add the
 * video, track and LTC inputs, start writing, then open the session. The first step that fails
 * ends the making with its error, and the writer, owned by a local result until then, is destroyed
 * on return.
 */
#include "recorder/TakeWriterConfiguration.h"

#include "model/VideoBitrate.h"

#include <numeric>
#include <optional>

namespace corvallet {

MovieFileType TakeWriterConfiguration::fileType(VideoCodec codec)
{
    return codec == VideoCodec::proResLT ? MovieFileType::quickTimeMovie : MovieFileType::mpeg4;
}

QString TakeWriterConfiguration::codecLabel(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::proResLT:
        return QStringLiteral("proResLT");
    case VideoCodec::h264:
        return QStringLiteral("h264");
    case VideoCodec::hevc:
        return QStringLiteral("hevc");
    }
    // Reached only by a value outside the three enumerators; the switch has no default.
    return QStringLiteral("?");
}

int TakeWriterConfiguration::bitrateMbps(VideoQuality quality, int customMbps, int width, int height)
{
    return VideoBitrate::megabitsPerSecond(quality, customMbps, width, height);
}

MovieWriter::AudioSettings TakeWriterConfiguration::audioOutputSettings(VideoCodec codec)
{
    MovieWriter::AudioSettings settings;
    settings.format = codec == VideoCodec::proResLT ? MovieWriter::AudioSettings::Format::linearPCM16
                                                    : MovieWriter::AudioSettings::Format::aac;
    settings.sampleRate = 48000;
    settings.channelCount = 1;
    settings.bitRate = 96000;
    return settings;
}

MovieWriter::AudioSettings TakeWriterConfiguration::ltcOutputSettings(VideoCodec codec)
{
    MovieWriter::AudioSettings settings;
    // Unlike the recording tracks, which get lossy AAC outside ProRes, the LTC track gets a
    // lossless format with every codec.
    settings.format = codec == VideoCodec::proResLT ? MovieWriter::AudioSettings::Format::linearPCM16
                                                    : MovieWriter::AudioSettings::Format::appleLossless;
    settings.sampleRate = 48000;
    settings.channelCount = 1;
    settings.bitDepthHint = 16;
    return settings;
}

MovieWriter::VideoSettings TakeWriterConfiguration::videoSettings(const Request& request)
{
    MovieWriter::VideoSettings settings;
    switch (request.codec) {
    case VideoCodec::proResLT:
        settings.codec = MovieWriter::VideoSettings::Codec::proResLT;
        break;
    case VideoCodec::h264:
        settings.codec = MovieWriter::VideoSettings::Codec::h264;
        break;
    case VideoCodec::hevc:
        settings.codec = MovieWriter::VideoSettings::Codec::hevc;
        break;
    }
    settings.width = request.width;
    settings.height = request.height;
    // Widened to 64 bits before multiplying: 12 becomes 12,000,000, and a rate above 2147 Mbps
    // would overflow a 32-bit int.
    settings.averageBitRate = std::int64_t(request.bitrateMbps) * 1'000'000;
    settings.timeScale = request.timeScale;
    // A zero or negative rate, or one that is not a number, falls back to 25.
    settings.nominalFrameRate = request.frameRate > 0 ? request.frameRate : 25;
    settings.keyFrameInterval = kKeyFrameIntervalSeconds;
    settings.expectsMediaDataInRealTime = true;
    return settings;
}

Expected<TakeWriterConfiguration::Writer> TakeWriterConfiguration::makeWriter(const Request& request,
                                                                             const FolderCall& throughFolder)
{
    // Without a throughFolder the call runs directly and counts as still wanted, so both folder
    // steps below share one path.
    const auto inFolder = [&](const std::function<void()>& call) {
        if (!throughFolder) {
            call();
            return true;
        }
        return throughFolder(call);
    };
    const auto notWanted = [&] {
        return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::createFailed,
                         QStringLiteral("The writer for %1 is no longer wanted.").arg(request.path));
    };
    // Filled from inside the callback, hence optional: the check on it also catches a
    // throughFolder that answers true without having run the call.
    std::optional<Expected<std::unique_ptr<MovieWriter>>> made;
    if (!inFolder([&] { made.emplace(MovieWriter::create(request.path, fileType(request.codec))); }) || !made)
        return notWanted();
    Expected<std::unique_ptr<MovieWriter>>& created = *made;
    if (!created)
        return created.error();
    Writer result;
    result.writer = std::move(*created);
    // Refers to the object the unique_ptr owns, so it stays valid while the pointer sits in
    // result.
    MovieWriter& writer = *result.writer;
    writer.setMovieFragmentInterval(kFragmentIntervalSeconds);
    writer.setEncodesOnOwnThread(kInputQueueDepth);
    writer.setPictureQueueBound(kInputQueueSeconds, kInputQueueBytes);
    writer.setWriteBacklog(kWriteBacklogSeconds, kWriteBacklogBytes);
    auto video = writer.addVideoInput(videoSettings(request), QStringLiteral("Video"));
    if (!video)
        return video.error();
    result.videoInput = *video;
    // One input per track in request order, so trackInputs[i] belongs to tracks[i]; keep that
    // pairing when adding inputs.
    for (const RecordingTrack& track : request.tracks) {
        auto input = writer.addAudioInput(audioOutputSettings(request.codec), track.name);
        if (!input)
            return input.error();
        result.trackInputs.push_back(*input);
    }
    auto ltc = writer.addAudioInput(ltcOutputSettings(request.codec), QStringLiteral("LTC"));
    if (!ltc)
        return ltc.error();
    result.ltcInput = *ltc;
    // "zxx" is the ISO 639-2 code for no linguistic content.
    writer.setLanguageCode(*ltc, QStringLiteral("zxx"));
    // A start the caller no longer wanted is not made.
    Expected<void> started = notWanted();
    (void)inFolder([&] { started = writer.startWriting(); });
    // started was preset to the not-wanted error, so a start that throughFolder skipped ends here
    // too. Its answer is ignored at this step: a start that was made and succeeded returns the
    // writer even when the answer was false.
    if (!started)
        return started.error();
    writer.startSession(MediaTime{0, 600});
    return result;
}

std::int32_t TakeWriterConfiguration::videoTimeScale(std::int32_t captureScale)
{
    if (captureScale > 0) {
        // The least common multiple holds both the capture clock's steps and 1/600 s steps as
        // whole units: 24000 stays 24000 and 44100 becomes 88200, while 1,000,000 would need
        // 3,000,000 and so falls to 90000. The 64-bit operands keep the product from overflowing
        // before the limit is tested.
        const std::int64_t common = std::lcm(std::int64_t(captureScale), std::int64_t(600));
        if (common <= 1'000'000)
            return static_cast<std::int32_t>(common);
    }
    return 90000;
}

}  // namespace corvallet
