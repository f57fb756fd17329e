/*
 * Translates the settings edited in the streaming tabs into those the encoder takes, reading
 * codec, profile and level out of the profile-level text.
 */
#include "streaming/RTMPVideoConfig.h"

namespace corvallet {

StreamVideoSettings streamVideoSettings(const RTMPVideoConfig& config, int width, int height)
{
    StreamVideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = config.bitrate;
    settings.codec = config.profileLevel.contains(QLatin1String("HEVC")) ? StreamVideoSettings::Codec::hevc
                                                                         : StreamVideoSettings::Codec::h264;
    // "kVTProfileLevel_<codec>_<profile>_<level>", the level "AutoLevel" or
    // major and minor ("3_1").
    const QStringList parts = config.profileLevel.split(QLatin1Char('_'));
    // "kVTProfileLevel_H264_Baseline_3_1" splits into five parts and gives profile "baseline",
    // level "3.1". "kVTProfileLevel_H264_High_AutoLevel" gives "high" and leaves the level at its
    // default. A text with fewer than four parts leaves both at their defaults.
    if (parts.size() >= 4) {
        settings.profile = parts.at(2).toLower();
        if (parts.at(3) != QLatin1String("AutoLevel"))
            settings.level = parts.mid(3).join(QLatin1Char('.'));
    }
    settings.maxKeyFrameIntervalSeconds = config.keyframeInterval;
    settings.allowFrameReordering = false;
    settings.hardwareEncoder = config.hardwareAccel;
    settings.expectedFrameRate = 30;
    return settings;
}

StreamAudioSettings streamAudioSettings()
{
    return StreamAudioSettings{128'000, true, 0};
}

}  // namespace corvallet
