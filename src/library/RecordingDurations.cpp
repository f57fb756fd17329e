/*
 * Finds how long recordings run, remembers the answers by key and formats times for display. Both
 * lookups answer from the cache at once when they can. Otherwise the probe runs on the queue of
 * the file's folder, and the result goes to the main thread, where the cache is filled before the
 * callback runs. A project recording first takes an extra trip to a queue to resolve its bookmark
 * and check the file's size.
 */
#include "library/RecordingDurations.h"


#include "foundation/Bookmark.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "platform/media/MoviePlayer.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// A project recording's file smaller than this is not probed.
constexpr qint64 kSmallestProbed = 200000;

// Nothing removes an entry, so a stored duration stays even when the file behind its key changes.
QHash<QString, double>& recordingDurationCache()
{
    static QHash<QString, double> cache;
    return cache;
}

void recordingDurationProbe(const QString& path, const QString& key, RecordingDurations::Done done)
{
    // Copied before the job is queued, so replacing the probe later does not touch a job already
    // waiting.
    const auto probe = RecordingDurations::probe();
    FolderQueues::run(FolderQueues::folderOf(path), [probe, path, key, done = std::move(done)] {
        const std::optional<double> seconds = probe ? probe(path) : std::nullopt;
        runOnMain([seconds, key, done] {
            // A result of 0.8 s is reported as none and not stored, so the next request probes
            // again; 1.0 s is kept.
            if (seconds && std::isfinite(*seconds) && *seconds >= 1) {
                recordingDurationCache().insert(key, *seconds);
                done(seconds);
            } else {
                done(std::nullopt);
            }
        });
    });
}

}  // namespace

std::function<std::optional<double>(const QString&)>& RecordingDurations::probe()
{
    static std::function<std::optional<double>(const QString&)> probe = [](const QString& path) -> std::optional<double> {
        const Expected<MovieItemInfo> info = MoviePlayer::loadItemInfo(path);
        if (!info || !info->duration.isValid())
            return std::nullopt;
        return info->duration.seconds();
    };
    return probe;
}

std::optional<double> RecordingDurations::cachedDuration(const QString& key)
{
    const auto it = recordingDurationCache().constFind(key);
    return it == recordingDurationCache().constEnd() ? std::nullopt : std::optional<double>(*it);
}

void RecordingDurations::recordingDuration(const QString& relativePath, const QByteArray& bookmarkData, Done done)
{
    if (const auto cached = cachedDuration(relativePath)) {
        done(cached);
        return;
    }
    // The size a take's record holds may be from before its file was
    // finished (or none, for a take listed as it was recovered): the file as
    // it is now decides.
    const QString folder = FolderQueues::folderOf(Bookmark::recordedPath(bookmarkData).value_or(relativePath));
    // Resolving happens inside the job, so the queue is chosen by the path recorded in the
    // bookmark, or by the relative path when there is none.
    FolderQueues::run(folder, [bookmarkData, relativePath, done = std::move(done)]() mutable {
        std::optional<Bookmark::Resolved> resolved = Bookmark::resolve(bookmarkData);
        // QFileInfo gives size 0 for a missing file, which ends here too. 199999 bytes get no
        // duration, 200000 are probed.
        if (resolved && QFileInfo(resolved->path).size() < kSmallestProbed)
            resolved.reset();
        runOnMain([resolved, relativePath, done = std::move(done)]() mutable {
            if (!resolved) {
                done(std::nullopt);
                return;
            }
            // Queued anew by the resolved path, whose folder may differ from the recorded one.
            recordingDurationProbe(resolved->path, relativePath, std::move(done));
        });
    });
}

void RecordingDurations::fileDuration(const QString& path, const std::optional<QString>& key, Done done)
{
    const QString cacheKey = key.value_or(path);
    if (const auto cached = cachedDuration(cacheKey)) {
        done(cached);
        return;
    }
    recordingDurationProbe(path, cacheKey, std::move(done));
}

QString RecordingDurations::durationText(double seconds)
{
    // Not finite or below zero reads as zero, a huge time as the largest
    // shown (llround of NaN or of a value past long long is unspecified).
    const auto total = std::isfinite(seconds) ? static_cast<long long>(std::llround(std::clamp(seconds, 0.0, 1e12))) : 0LL;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The seconds are rounded before they are split, so 3599.6 becomes 3600 and reads "1:00:00",
    // not "59:60". 247.4 gives "4:07".
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(QString::number(total / 60), two(total % 60));
    return QStringLiteral("%1:%2:%3").arg(QString::number(total / 3600), two((total % 3600) / 60), two(total % 60));
}

QString RecordingDurations::wallClockText(const QDateTime& date)
{
    // An invalid date gives an empty text.
    return date.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace corvallet
