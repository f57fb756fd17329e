#pragma once

// Enumerations of the application state. The stored ones keep their raw texts
// exactly (spaces and capitals included): those texts are what user defaults
// and recording sidecars hold, and reading one back is an exact,
// case-sensitive match.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace corvallet {

enum class AppMode { live, playback, director };
enum class VideoSourceMode { camera, ndi };
enum class TimecodeSource { ltcAudio, sacn, artnet, mtc, disguise, ndi };
enum class LTCStatus { locked, weakSignal, noSignal };
enum class VideoQuality { low, medium, high, veryHigh, custom };
enum class VideoCodec { proResLT, h264, hevc };
enum class LowPowerSetting { automatic, on, off };
// How the TimeWarp picture sits over the live view; stored under
// "corvallet.timeWarpLayout" by its raw value.
enum class TimeWarpLayout { full, side, corner };
enum class RecordingFinalizationTaskKind { closeFile, writeMetadata, generateWaveform, exportSummary };
enum class RecordingFinalizationTaskStatus { pending, active, complete, warning, failed };

// Raw-value table of an enumeration: every case in its listed order with its text.
template <typename E>
struct EnumTraits;

#define CORVALLET_ENUM_TRAITS(E, N, ...)                                          \
    template <>                                                                   \
    struct EnumTraits<E> {                                                        \
        static constexpr std::array<std::pair<E, const char*>, N> table{{__VA_ARGS__}}; \
    };

CORVALLET_ENUM_TRAITS(VideoSourceMode, 2, {VideoSourceMode::camera, "Camera"}, {VideoSourceMode::ndi, "NDI"})
CORVALLET_ENUM_TRAITS(TimecodeSource, 6, {TimecodeSource::ltcAudio, "LTC IN"}, {TimecodeSource::sacn, "sACN"},
                      {TimecodeSource::artnet, "ArtNet"}, {TimecodeSource::mtc, "MTC"},
                      {TimecodeSource::disguise, "disguise TC"}, {TimecodeSource::ndi, "NDI TC"})
CORVALLET_ENUM_TRAITS(VideoQuality, 5, {VideoQuality::low, "Low"}, {VideoQuality::medium, "Medium"},
                      {VideoQuality::high, "High"}, {VideoQuality::veryHigh, "Very High"},
                      {VideoQuality::custom, "Custom"})
CORVALLET_ENUM_TRAITS(VideoCodec, 3, {VideoCodec::proResLT, "ProRes LT"}, {VideoCodec::h264, "H.264"},
                      {VideoCodec::hevc, "H.265 / HEVC"})
CORVALLET_ENUM_TRAITS(LowPowerSetting, 3, {LowPowerSetting::automatic, "auto"}, {LowPowerSetting::on, "on"},
                      {LowPowerSetting::off, "off"})
CORVALLET_ENUM_TRAITS(TimeWarpLayout, 3, {TimeWarpLayout::full, "full"}, {TimeWarpLayout::side, "side"},
                      {TimeWarpLayout::corner, "corner"})
CORVALLET_ENUM_TRAITS(RecordingFinalizationTaskKind, 4,
                      {RecordingFinalizationTaskKind::closeFile, "closeFile"},
                      {RecordingFinalizationTaskKind::writeMetadata, "writeMetadata"},
                      {RecordingFinalizationTaskKind::generateWaveform, "generateWaveform"},
                      {RecordingFinalizationTaskKind::exportSummary, "exportSummary"})
// Case names only (these have no stored raw value; the names appear in log text).
CORVALLET_ENUM_TRAITS(AppMode, 3, {AppMode::live, "live"}, {AppMode::playback, "playback"},
                      {AppMode::director, "director"})
CORVALLET_ENUM_TRAITS(LTCStatus, 3, {LTCStatus::locked, "locked"}, {LTCStatus::weakSignal, "weakSignal"},
                      {LTCStatus::noSignal, "noSignal"})
CORVALLET_ENUM_TRAITS(RecordingFinalizationTaskStatus, 5,
                      {RecordingFinalizationTaskStatus::pending, "pending"},
                      {RecordingFinalizationTaskStatus::active, "active"},
                      {RecordingFinalizationTaskStatus::complete, "complete"},
                      {RecordingFinalizationTaskStatus::warning, "warning"},
                      {RecordingFinalizationTaskStatus::failed, "failed"})

#undef CORVALLET_ENUM_TRAITS

template <typename E>
QString rawValue(E value)
{
    for (const auto& [v, text] : EnumTraits<E>::table) {
        if (v == value)
            return QString::fromUtf8(text);
    }
    return {};
}

// Exact, case-sensitive match of a stored text; none for any other text.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto& [v, raw] : EnumTraits<E>::table) {
        if (text == QLatin1String(raw))
            return v;
    }
    return std::nullopt;
}

template <typename E>
QList<E> allCases()
{
    QList<E> cases;
    for (const auto& entry : EnumTraits<E>::table)
        cases.append(entry.first);
    return cases;
}

// The case name used in log lines ("live", "playback", "director").
inline QString modeName(AppMode mode) { return rawValue(mode); }

// The LTC input's state as every status text shows it: "LTC LOCKED", "LTC
// WEAK" or "NO LTC".
QString ltcStatusText(LTCStatus status);

// The stored network-timecode priority list read back: unknown texts and
// repeats dropped (first place kept), then every missing source appended in
// the order of all cases, so the result always lists all six once.
QList<TimecodeSource> normalizedPriority(const QStringList& stored);

}  // namespace corvallet
