#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>

#include <atomic>
#include <optional>

namespace corvallet {

// Every level the operator sees moving: input tracks, the LTC input, output
// buses, the LTC sent out during playback, and the monitor's processing.
// Views observe it; only the main thread writes it (values measured on
// capture and render threads arrive through main-thread tasks). Track and
// bus lists are by position in the audio setup's tracks and buses. Meter
// values run 0 ... 1 on the scales of AudioMeterMath.
class AudioMeters : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<float> trackLevels READ trackLevels WRITE setTrackLevels NOTIFY trackLevelsChanged)
    Q_PROPERTY(QList<QDateTime> trackLastSignalAt READ trackLastSignalAt WRITE setTrackLastSignalAt NOTIFY
                   trackLastSignalAtChanged)
    Q_PROPERTY(QDateTime ltcLastSignalAt READ ltcLastSignalAt WRITE setLtcLastSignalAt NOTIFY ltcLastSignalAtChanged)
    Q_PROPERTY(float ltcSignalLevel READ ltcSignalLevel WRITE setLtcSignalLevel NOTIFY ltcSignalLevelChanged)
    Q_PROPERTY(QList<float> outputBusLevels READ outputBusLevels WRITE setOutputBusLevels NOTIFY outputBusLevelsChanged)
    Q_PROPERTY(float ltcOutLevel READ ltcOutLevel WRITE setLtcOutLevel NOTIFY ltcOutLevelChanged)

public:
    // The monitor's last compressor gain reduction and gate state.
    struct MeasuredDSP {
        float reductionDB = 0;
        bool gateClosed = false;
        bool operator==(const MeasuredDSP&) const = default;
    };

    explicit AudioMeters(QObject* parent = nullptr);

    QList<float> trackLevels() const { return m_trackLevels; }
    void setTrackLevels(const QList<float>& levels);
    // An invalid date: no signal seen yet on that track.
    QList<QDateTime> trackLastSignalAt() const { return m_trackLastSignalAt; }
    void setTrackLastSignalAt(const QList<QDateTime>& stamps);
    QDateTime ltcLastSignalAt() const { return m_ltcLastSignalAt; }
    void setLtcLastSignalAt(const QDateTime& stamp);
    float ltcSignalLevel() const { return m_ltcSignalLevel; }
    void setLtcSignalLevel(float level);
    QList<float> outputBusLevels() const { return m_outputBusLevels; }
    void setOutputBusLevels(const QList<float>& levels);
    float ltcOutLevel() const { return m_ltcOutLevel; }
    void setLtcOutLevel(float level);
    // Absent while the monitor is not processing.
    std::optional<MeasuredDSP> measuredDSP() const { return m_measuredDSP; }
    void setMeasuredDSP(const std::optional<MeasuredDSP>& measured);

    // A copy of ltcSignalLevel that capture threads may read: the LTC meter
    // compares with it before it publishes.
    float ltcSignalLevelMirror() const { return m_ltcSignalLevelMirror.load(std::memory_order_relaxed); }

signals:
    void trackLevelsChanged();
    void trackLastSignalAtChanged();
    void ltcLastSignalAtChanged();
    void ltcSignalLevelChanged();
    void outputBusLevelsChanged();
    void ltcOutLevelChanged();
    void measuredDSPChanged();

private:
    QList<float> m_trackLevels{0, 0, 0};
    QList<QDateTime> m_trackLastSignalAt{QDateTime(), QDateTime(), QDateTime()};
    QDateTime m_ltcLastSignalAt;
    float m_ltcSignalLevel = 0;
    QList<float> m_outputBusLevels;
    float m_ltcOutLevel = 0;
    std::optional<MeasuredDSP> m_measuredDSP;
    std::atomic<float> m_ltcSignalLevelMirror{0};
};

}  // namespace corvallet
