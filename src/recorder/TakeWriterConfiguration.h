#pragma once

#include "foundation/Expected.h"
#include "model/AppStateTypes.h"
#include "platform/media/MovieWriter.h"
#include "recorder/RecordingTrack.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvallet {

// What a take's movie is made of: container, codec settings, bitrates and the
// audio formats per codec, and the writer built from them with its inputs in
// the take's track order (video, recording tracks, LTC last).
class TakeWriterConfiguration {
public:
    struct Writer {
        std::unique_ptr<MovieWriter> writer;
        int videoInput = -1;
        std::vector<int> trackInputs;
        int ltcInput = -1;
    };

    struct Request {
        QString path;
        int width = 0;
        int height = 0;
        QList<RecordingTrack> tracks;
        VideoCodec codec = VideoCodec::h264;
        int bitrateMbps = 12;
        double frameRate = 25;
        std::int32_t timeScale = 600;
    };

    // A killed take loses the fragment being gathered and what waits in
    // front of the encoder. The picture encoder holds nothing back
    // (VideoSettings::expectsMediaDataInRealTime), its threads run with the
    // writer's real-time scheduling where the system grants it, and before
    // each key frame every track's media so far is written to the file as
    // one fragment (one group of pictures, half a second), so a kill costs at
    // most that half second of media on top of the input queue below.
    static constexpr double kFragmentIntervalSeconds = 0.5;
    static constexpr double kKeyFrameIntervalSeconds = 0.5;
    // Media waiting per input in front of the encoder thread before an input
    // reports it is not ready: half a second of pictures by their own times
    // (at any picture rate), never more than kInputQueueBytes of them (about
    // 15 full-HD pictures, 4 of 4K). The depth turns the encoder thread on.
    static constexpr int kInputQueueDepth = 12;
    static constexpr double kInputQueueSeconds = 0.5;
    static constexpr std::size_t kInputQueueBytes = std::size_t(128) << 20;
    // Encoded media waiting for a folder that takes no writes for a while (a
    // share that hangs, a drive that stalls): up to this much of the take is
    // held in memory and written once the folder takes writes again, so a
    // stall of 15 s loses nothing; only past it are pictures lost
    // (RecordingManager counts and reports them). The bytes bound it too:
    // 20 s of ProRes LT at 1080p is about 260 MB.
    static constexpr double kWriteBacklogSeconds = 20;
    static constexpr std::size_t kWriteBacklogBytes = std::size_t(512) << 20;

    static MovieFileType fileType(VideoCodec codec);
    // "proResLT", "h264", "hevc": the label fault reports quote.
    static QString codecLabel(VideoCodec codec);
    // UHD when wider than 3839 or taller than 2159 pixels.
    static int bitrateMbps(VideoQuality quality, int customMbps, int width, int height);
    static MovieWriter::AudioSettings audioOutputSettings(VideoCodec codec);
    static MovieWriter::AudioSettings ltcOutputSettings(VideoCodec codec);
    static MovieWriter::VideoSettings videoSettings(const Request& request);
    // Created and writing, its session started at time zero; or the error of
    // the step that failed (nothing is left behind then). `throughFolder`,
    // when given, makes each of the writer's calls that touch its folder (the
    // look at its path as it is created, the start, which creates the file
    // and writes the movie's header) and answers whether the writer is still
    // wanted: false after the creation ends the making with an error; the
    // start's answer is the caller's to act on (the writer is returned). The
    // encoders' set-up between them is the processor's work, never the
    // folder's.
    using FolderCall = std::function<bool(const std::function<void()>& call)>;
    static Expected<Writer> makeWriter(const Request& request, const FolderCall& throughFolder = {});
    // Units for the video track's times: the capture clock's own when they
    // fit with the 1/600 s steps of scaled times, else 90 kHz.
    static std::int32_t videoTimeScale(std::int32_t captureScale);
};

}  // namespace corvallet
