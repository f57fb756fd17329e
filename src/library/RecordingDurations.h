#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// How long the listed recordings run and when they were made, as the
// recordings lists show them. Durations are probed once per file off the
// main thread and kept for the life of the process (main thread only).
class RecordingDurations {
public:
    using Done = std::function<void(std::optional<double> seconds)>;

    // A project recording: the bookmark is resolved and the file probed off
    // the main thread; a file under 200000 bytes as it is then gets none.
    // `done` runs on the main thread (at once for a cached key).
    static void recordingDuration(const QString& relativePath, const QByteArray& bookmarkData, Done done);
    // Any file; `key` (none: the file's path) names its cache entry. Files
    // that do not play or run under 1 s give none and are tried again later.
    static void fileDuration(const QString& path, const std::optional<QString>& key, Done done);
    static std::optional<double> cachedDuration(const QString& key);
    // The probe used (replaceable by tests); any thread.
    static std::function<std::optional<double>(const QString& path)>& probe();

    // "4:07" under an hour, "1:02:09" from one, to the nearest second.
    static QString durationText(double seconds);
    // The timeline's wall-clock labels: "HH:mm:ss" in local time.
    static QString wallClockText(const QDateTime& date);
};

}  // namespace corvallet
