#pragma once

// moc cannot parse <compare>, which the media time header needs.
#ifndef Q_MOC_RUN
#include "platform/media/VideoSample.h"
#include "recording/RecordingSettingsKeys.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace corvallet {

class UserDefaults;

enum class DeinterlaceMode { autoDetect, off, on };

// "auto", "off", "on"; and back (none for other text).
QString rawValue(DeinterlaceMode mode);
std::optional<DeinterlaceMode> deinterlaceModeFromRawValue(const QString& text);

// The stage every captured frame passes before it is recorded (one shared
// instance). Per frame it decides whether the source is interlaced, from the
// source's field count when it states one, otherwise from a comb check every
// 15th frame with hysteresis; publishes the decision to the main thread; and
// hands back the frame or a deinterlaced copy. processFrame runs on the
// capture queue; the mode may be set from any thread.
class Deinterlacer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sourceInterlaced READ sourceInterlaced NOTIFY sourceInterlacedChanged)
    Q_PROPERTY(bool filtering READ filtering NOTIFY filteringChanged)

public:
    enum class CombResult { combed, clean, undecidable };

    static constexpr int kCombCheckInterval = 15;
    static constexpr int kCombStreakToDetect = 3;
    static constexpr int kCleanStreakToClear = 8;


    explicit Deinterlacer(QObject* parent = nullptr);
    // Starts in the mode stored under RecordingSettingsKeys::deinterlaceMode ("on", "off"; anything else
    // is auto) and stores every mode the operator picks there.
    explicit Deinterlacer(UserDefaults* defaults, QObject* parent = nullptr);

    // The one process-wide deinterlacer that camera and NDI frames both pass,
    // made on first use with the mode stored under "corvallet.deinterlaceMode".
    static Deinterlacer& shared();

    // The operator's choice (main thread): the frame path uses it from the
    // next frame, modeChanged is emitted, and it is stored under RecordingSettingsKeys::deinterlaceMode in
    // the defaults given at construction or to setModeStore (the shared
    // instance: the standard defaults; none: not stored).
    DeinterlaceMode mode() const { return m_mode; }
    void setMode(DeinterlaceMode mode);
    void setModeStore(UserDefaults* defaults);

    // The copy of the mode the video threads read.
    DeinterlaceMode lockedMode() const;
    void setLockedMode(DeinterlaceMode mode);

    VideoSample processFrame(const VideoSample& sample);

    // Published on the main thread.
    bool sourceInterlaced() const { return m_sourceInterlaced; }
    bool filtering() const { return m_filtering; }

    // The decision state, for diagnostics and tests.
    bool detected() const;
    int combStreak() const;
    int cleanStreak() const;

    // The image's field-count attachment, else the format description's.
    static std::optional<int> fieldCountHint(const VideoFrame& image, const VideoSample& sample);
    // From the green bytes of every fourth row (from row 2) on about 96
    // columns: the mean difference to the next row (a) and to the row after
    // it (b). Undecidable for pixel formats other than BGRA, images under 16
    // pixels either way, and a below 4 (dark or flat pictures); combed when b
    // is at most 0.5 or 1.8 b is below a, else clean.
    static CombResult detectCombing(const VideoFrame& image);
    // A copy with every line blended with the line below it (the last line
    // kept), same timing; none when no copy could be made.
    static std::optional<VideoSample> filter(const VideoSample& sample, const VideoFrame& image);

    // Replaces the comb check (tests drive the decision through it).
    void setCombDetector(std::function<CombResult(const VideoFrame&)> detector);

signals:
    void modeChanged();
    void sourceInterlacedChanged();
    void filteringChanged();

private:
    void publishState(bool interlaced, bool filtering);

    mutable std::mutex m_lock;
    DeinterlaceMode m_lockedMode = DeinterlaceMode::autoDetect;
    int m_frameCount = 0;
    int m_combStreak = 0;
    int m_cleanStreak = 0;
    bool m_detected = false;
    bool m_publishedInterlaced = false;
    bool m_publishedFiltering = false;
    std::function<CombResult(const VideoFrame&)> m_combDetector;

    // Main thread only.
    QPointer<UserDefaults> m_defaults;
    DeinterlaceMode m_mode = DeinterlaceMode::autoDetect;
    bool m_sourceInterlaced = false;
    bool m_filtering = false;
};

}  // namespace corvallet
