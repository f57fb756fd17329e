#pragma once

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <cstdint>
#include <mutex>
#include <optional>

namespace corvallet {

// How fast the movie file of the running take grows, in bytes per second,
// from the file's size on disk. Readers turn it into recording time left and
// fall back to the state's nominal data rate when it gives nothing. For the
// first minute of a take (and after a switch of file) the rate is the file's
// average since its creation, from 30 s on; after that it is the growth over
// the last 1 to 10 minutes. Any thread: every call holds the lock throughout.
class RecordingRateMeter {
public:
    struct Sample {
        double time = 0;  // seconds since the epoch (the caller's date)
        std::int64_t bytes = 0;
        bool operator==(const Sample&) const = default;
    };

    RecordingRateMeter() = default;
    RecordingRateMeter(const RecordingRateMeter&) = delete;
    RecordingRateMeter& operator=(const RecordingRateMeter&) = delete;

    // Samples the file at `url` as of `now` and answers the current rate.
    // No URL, or a file whose size cannot be read, empties the window and
    // answers none. Reads the file's attributes (not for the main thread's
    // tight loops: one stat per call).
    std::optional<double> bytesPerSecond(const std::optional<QUrl>& url, const QDateTime& now);

    // The rate of a window: the growth over the samples when they span at
    // least a minute and grew, else the file's average since it was created
    // once it is 30 s old.
    static std::optional<double> estimate(const QList<Sample>& samples, std::int64_t currentBytes,
                                          std::optional<double> ageSeconds);

    // Samples at most this close to the latest replace it.
    static constexpr double mergeSeconds = 2;
    static constexpr double windowSeconds = 600;
    static constexpr double minimumSpanSeconds = 60;
    static constexpr double minimumAgeSeconds = 30;

    std::optional<QUrl> url() const;
    QList<Sample> samples() const;

private:
    void forgetLocked();

    mutable std::mutex m_lock;
    std::optional<QUrl> m_url;
    QList<Sample> m_samples;
};

}  // namespace corvallet
