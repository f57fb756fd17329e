#include "recording/RecordingRateMeter.h"

namespace corvallet {

void RecordingRateMeter::reset(std::optional<QUrl> url)
{
    std::lock_guard guard(m_lock);
    m_url = std::move(url);
    m_samples.clear();
}

void RecordingRateMeter::addSample(double time, std::int64_t bytes)
{
    std::lock_guard guard(m_lock);
    m_samples.append(Sample{time, bytes});
    if (m_samples.size() > maxSamples)
        m_samples.remove(0, m_samples.size() - maxSamples);
}

std::optional<QUrl> RecordingRateMeter::url() const
{
    std::lock_guard guard(m_lock);
    return m_url;
}

QList<RecordingRateMeter::Sample> RecordingRateMeter::samples() const
{
    std::lock_guard guard(m_lock);
    return m_samples;
}

std::optional<double> RecordingRateMeter::bytesPerSecond() const
{
    std::lock_guard guard(m_lock);
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample& first = m_samples.first();
    const Sample& last = m_samples.last();
    const double span = last.time - first.time;
    if (!(span > 0))
        return std::nullopt;
    return double(last.bytes - first.bytes) / span;
}

}  // namespace corvallet
