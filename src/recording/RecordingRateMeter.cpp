/*
 * Keeps a sliding window of size samples for one file and derives the rate from the two ends of
 * that window, or from the file's age when the window gives none. A change of file, or a file that
 * cannot be read, empties the window, so the sizes of two files are never mixed.
 */
#include "recording/RecordingRateMeter.h"

#include <QFileInfo>

namespace corvallet {

// The caller must already hold m_lock, as one thread cannot take a std::mutex twice.
void RecordingRateMeter::forgetLocked()
{
    m_url.reset();
    m_samples.clear();
}

std::optional<double> RecordingRateMeter::bytesPerSecond(const std::optional<QUrl>& url, const QDateTime& now)
{
    std::lock_guard guard(m_lock);
    if (!url) {
        forgetLocked();
        return std::nullopt;
    }
    const QFileInfo info(url->toLocalFile());
    if (!url->isLocalFile() || !info.exists() || !info.isFile()) {
        forgetLocked();
        return std::nullopt;
    }
    const std::int64_t bytes = info.size();
    if (m_url != url) {
        m_url = url;
        m_samples.clear();
    }
    const double time = double(now.toMSecsSinceEpoch()) / 1000.0;
    const Sample sample{time, bytes};
    // Calls at 0, 5 and 6 s leave samples at 0 and 6 s. A clock set back gives a negative
    // difference, which also replaces the last sample.
    if (!m_samples.isEmpty() && time - m_samples.last().time < mergeSeconds)
        m_samples.last() = sample;
    else
        m_samples.append(sample);
    m_samples.removeIf([time](const Sample& s) { return time - s.time > windowSeconds; });

    std::optional<double> age;
    // Not every file system records when a file was made.
    if (const QDateTime born = info.birthTime(); born.isValid())
        age = double(born.msecsTo(now)) / 1000.0;
    return estimate(m_samples, bytes, age);
}

std::optional<double> RecordingRateMeter::estimate(const QList<Sample>& samples, std::int64_t currentBytes,
                                                   std::optional<double> ageSeconds)
{
    if (!samples.isEmpty()) {
        const Sample& first = samples.first();
        const Sample& last = samples.last();
        const double span = last.time - first.time;
        // Growth from 60 MB to 180 MB over 120 s gives 1 MB per second.
        if (span >= minimumSpanSeconds && last.bytes > first.bytes)
            return double(last.bytes - first.bytes) / span;
    }
    if (ageSeconds && *ageSeconds >= minimumAgeSeconds && currentBytes > 0)
        return double(currentBytes) / *ageSeconds;
    return std::nullopt;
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

}  // namespace corvallet
