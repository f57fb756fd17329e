#include "export/ExportEncoderChoice.h"

#include "foundation/LeftBehindWork.h"

#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvallet {

std::pair<double, double> ExportEncoderChoice::exportPixelSize(std::optional<int> maxHeight, double width,
                                                               double height)
{
    if (width == 0 || height == 0 || std::isnan(width) || std::isnan(height))
        return {width, height};
    double w = std::abs(width);
    double h = std::abs(height);
    if (maxHeight && h > *maxHeight) {
        const double scale = double(*maxHeight) / h;
        w *= scale;
        h *= scale;
    }
    // std::round takes halves away from zero.
    return {std::round(w / 2.0) * 2.0, std::round(h / 2.0) * 2.0};
}

std::int64_t ExportEncoderChoice::videoBitRate(std::optional<std::int64_t> requested)
{
    return std::max(requested.value_or(kDefaultVideoBitRate), kMinimumVideoBitRate);
}

std::int64_t ExportEncoderChoice::sourceBitRate(std::int64_t fileBytes, double durationSeconds)
{
    const double seconds = durationSeconds < 1.0 || std::isnan(durationSeconds) ? 1.0 : durationSeconds;
    const double rate = double(std::max<std::int64_t>(fileBytes, 0)) * 8.0 / seconds;
    return std::clamp<std::int64_t>(std::int64_t(rate), 4'000'000, 60'000'000);
}

QList<ExportEncoderChoice::Candidate> ExportEncoderChoice::encoderCandidates(int width, int height,
                                                                              std::int64_t bitRate,
                                                                              double frameRate)
{
    MovieWriter::VideoSettings base;
    base.width = width;
    base.height = height;
    base.averageBitRate = bitRate;
    base.timeScale = 90000;
    // The writer needs a rate for its key-frame spacing; a source that does
    // not say is taken as 30 frames per second.
    base.nominalFrameRate = frameRate > 0 ? frameRate : 30.0;
    base.keyFrameInterval = 2.0;
    MovieWriter::VideoSettings limited = base;
    limited.codec = MovieWriter::VideoSettings::Codec::hevc;
    limited.maxBitRate = bitRate + bitRate / 2;
    limited.bufferSize = 3 * bitRate;
    MovieWriter::VideoSettings free = base;
    free.codec = MovieWriter::VideoSettings::Codec::hevc;
    MovieWriter::VideoSettings h264 = base;
    h264.codec = MovieWriter::VideoSettings::Codec::h264;
    return {{QStringLiteral("HEVC"), limited}, {QStringLiteral("HEVC"), free}, {QStringLiteral("H.264"), h264}};
}

QString ExportEncoderChoice::probeExportCodec(const QString& folder)
{
    // The encoder opened starts threads of its own (the HEVC encoder's pool
    // reads libnuma's tables as each thread starts): the probe is held as a
    // call under way, so a process that ends meanwhile (the sheet's folder
    // work outlives the application closing) ends without the exit handlers
    // that tear those libraries down under it. Not made once it is ending.
    const std::shared_ptr<void> underWay = LeftBehindWork::enterCall(QStringLiteral("the export encoder probe"));
    if (!underWay)
        return QStringLiteral("HEVC");
    const QString path = QDir(folder).filePath(QStringLiteral("probe-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                               + QStringLiteral(".mp4"));
    for (const Candidate& candidate : encoderCandidates(1920, 1080, 4'000'000, 0)) {
        // A writer per trial: an encoder that opened stays with its writer.
        Expected<std::unique_ptr<MovieWriter>> writer = MovieWriter::create(path, MovieFileType::mpeg4);
        if (!writer)
            return QStringLiteral("HEVC");
        const bool accepted = bool((*writer)->addVideoInput(candidate.settings));
        (*writer)->cancelWriting();
        if (accepted)
            return candidate.label;
    }
    return QStringLiteral("HEVC");
}

MovieWriter::AudioSettings ExportEncoderChoice::audioSettings(int channelCount, int bitRate)
{
    MovieWriter::AudioSettings settings;
    settings.format = MovieWriter::AudioSettings::Format::aac;
    settings.sampleRate = kAudioSampleRate;
    settings.channelCount = channelCount;
    settings.bitRate = bitRate;
    return settings;
}

}  // namespace corvallet
