#pragma once

#include "platform/media/LiveStream.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace corvallet {

// The streaming video settings both streaming managers hold in memory (every
// launch starts from the defaults) and both streaming tabs edit. The profile
// level keeps the system's profile-level identifiers as text.
struct RTMPVideoConfig {
    std::int64_t bitrate = 4'000'000;
    QString profileLevel = h264High();
    std::int32_t keyframeInterval = 2;
    bool hardwareAccel = true;

    bool operator==(const RTMPVideoConfig&) const = default;

    static QString h264High() { return QStringLiteral("kVTProfileLevel_H264_High_AutoLevel"); }
    static QString h264Baseline31() { return QStringLiteral("kVTProfileLevel_H264_Baseline_3_1"); }
    static QString hevcMain() { return QStringLiteral("kVTProfileLevel_HEVC_Main_AutoLevel"); }
};

// One entry of a profile picker: the text shown and the profile level.
struct StreamProfileChoice {
    QString label;
    QString profileLevel;

    bool operator==(const StreamProfileChoice&) const = default;
};

// The video encoder settings for a stream of `width` by `height` pixels: the
// average bit rate, at most `keyframeInterval` seconds between key frames,
// no frame reordering, 30 frames per second expected; a profile level whose
// text holds "HEVC" selects HEVC, any other H.264.
StreamVideoSettings streamVideoSettings(const RTMPVideoConfig& config, int width, int height);

// AAC at 128,000 bit/s, down-mixed, no fixed output rate.
StreamAudioSettings streamAudioSettings();

}  // namespace corvallet
