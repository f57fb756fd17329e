#include "audio/AudioMeters.h"

namespace corvallet {

AudioMeters::AudioMeters(QObject* parent) : QObject(parent) {}

// Observers see a change only when the value changed: the meters are set up
// to 30 times a second and most of those writes repeat the last value.

void AudioMeters::setTrackLevels(const QList<float>& levels)
{
    if (levels == m_trackLevels)
        return;
    m_trackLevels = levels;
    emit trackLevelsChanged();
}

void AudioMeters::setTrackLastSignalAt(const QList<QDateTime>& stamps)
{
    if (stamps == m_trackLastSignalAt)
        return;
    m_trackLastSignalAt = stamps;
    emit trackLastSignalAtChanged();
}

void AudioMeters::setLtcLastSignalAt(const QDateTime& stamp)
{
    if (stamp == m_ltcLastSignalAt)
        return;
    m_ltcLastSignalAt = stamp;
    emit ltcLastSignalAtChanged();
}

void AudioMeters::setLtcSignalLevel(float level)
{
    m_ltcSignalLevelMirror.store(level, std::memory_order_relaxed);
    if (level == m_ltcSignalLevel)
        return;
    m_ltcSignalLevel = level;
    emit ltcSignalLevelChanged();
}

void AudioMeters::setOutputBusLevels(const QList<float>& levels)
{
    if (levels == m_outputBusLevels)
        return;
    m_outputBusLevels = levels;
    emit outputBusLevelsChanged();
}

void AudioMeters::setLtcOutLevel(float level)
{
    if (level == m_ltcOutLevel)
        return;
    m_ltcOutLevel = level;
    emit ltcOutLevelChanged();
}

void AudioMeters::setMeasuredDSP(const std::optional<MeasuredDSP>& measured)
{
    if (measured == m_measuredDSP)
        return;
    m_measuredDSP = measured;
    emit measuredDSPChanged();
}

}  // namespace corvallet
