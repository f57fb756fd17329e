/*
 * Loads a recorded tracking file away from the main thread and turns it into tracker maps for any
 * playback time. loadSidecar and load read and parse on m_queue, then return to the main thread,
 * where setReader installs the result, rebuilds the roster and publishes time 0. After that,
 * update samples the reader for each requested time. m_loadGeneration ties the steps together: a
 * result is installed only if no later load or unload has raised it.
 */
#include "tracking/PSNPlaybackController.h"

#include "foundation/Bookmark.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace corvallet {

PSNPlaybackController::PSNPlaybackController(TrackingLog log, QObject* parent)
    : QObject(parent), m_log(std::move(log)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.psn.load")))
{
}

// Defined here because the header only declares SerialQueue, and unique_ptr needs the complete
// type to delete it.
PSNPlaybackController::~PSNPlaybackController() = default;

void PSNPlaybackController::loadSidecar(const QString& moviePath, std::function<void(bool)> done)
{
    const quint64 generation = ++m_loadGeneration;
    const QString path = trackingFilePathFor(moviePath);
    QPointer<PSNPlaybackController> self(this);
    m_queue->async([self, generation, moviePath, path, done = std::move(done)]() mutable {
        // Access is requested for the movie, not the tracking file, and must span both the
        // existence check and the read. It is given back only if it was granted.
        const bool granted = Bookmark::startAccessing(moviePath);
        const bool exists = QFileInfo::exists(path);
        std::shared_ptr<const PSNTrackReader> reader;
        if (exists) {
            if (const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::tracking))
                reader = PSNTrackReader::read(*bytes);
        }
        if (granted)
            Bookmark::stopAccessing(moviePath);
        runOnMain([self, generation, moviePath, path, exists, reader, done = std::move(done)] {
            // A superseded load ends here without calling `done`, so a caller must not wait for
            // it. If load 1 is still reading when load 2 starts, its result finds 1 != 2 and is
            // dropped.
            if (!self || generation != self->m_loadGeneration)
                return;
            const QString name = QFileInfo(path).fileName();
            // A missing file and an unreadable one both end as not loaded, and `done` gets false;
            // they are told apart only for the log.
            if (!exists) {
                self->unload();
                self->m_log.info(QStringLiteral("No PSN sidecar beside ") + QFileInfo(moviePath).fileName());
            } else {
                self->setReader(reader);
                if (reader)
                    self->m_log.info(QStringLiteral("Loaded PSN sidecar %1, %2s")
                                         .arg(name, QString::number(double(reader->times().back()), 'f', 1)));
                else
                    self->m_log.info(QStringLiteral("PSN sidecar %1 failed to parse").arg(name));
            }
            if (done)
                done(self->m_isLoaded);
        });
    });
}

void PSNPlaybackController::load(const QString& trackingFilePath, std::function<void(bool)> done)
{
    const quint64 generation = ++m_loadGeneration;
    QPointer<PSNPlaybackController> self(this);
    m_queue->async([self, generation, trackingFilePath, done = std::move(done)]() mutable {
        // A failed read and a failed parse both leave this null, which setReader installs as not
        // loaded.
        std::shared_ptr<const PSNTrackReader> reader;
        if (const Expected<QByteArray> bytes = readRegularFile(trackingFilePath, RegularFileKind::tracking))
            reader = PSNTrackReader::read(*bytes);
        runOnMain([self, generation, reader, done = std::move(done)] {
            if (!self || generation != self->m_loadGeneration)
                return;
            self->setReader(reader);
            if (done)
                done(self->m_isLoaded);
        });
    });
}

void PSNPlaybackController::setReader(std::shared_ptr<const PSNTrackReader> reader)
{
    m_reader = std::move(reader);
    const bool wasLoaded = m_isLoaded;
    m_isLoaded = m_reader != nullptr;
    m_roster.clear();
    if (m_reader) {
        const auto names = m_reader->trackerNames();
        QList<qint64> ids = names.keys();
        std::sort(ids.begin(), ids.end());
        for (qint64 id : ids)
            m_roster.append(PSNRosterEntry{int(id), names.value(id)});
    } else {
        // Only the branch without a reader clears and signals here; with a reader, update(0) below
        // replaces the map and emits the signal.
        m_trackers.clear();
        emit trackersChanged();
    }
    // Also emitted when one loaded file replaces another: isLoaded stays true, but the roster and
    // reader are new. It stays silent only if nothing was loaded before or after.
    if (wasLoaded != m_isLoaded || m_isLoaded)
        emit loadedChanged();
    // Comes after loadedChanged, so a slot on that signal does not yet see the new file's
    // trackers. Without a reader it returns at once.
    update(0);
}

void PSNPlaybackController::update(double time)
{
    if (!m_reader)
        return;
    const auto now = m_reader->sample(time);
    const auto ahead = m_reader->sample(time + kLookAhead);
    const auto names = m_reader->trackerNames();
    PSNTrackerMap trackers;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const auto& [id, sample] = now[i];
        PSNTracker tracker;
        tracker.id = int(id);
        tracker.name = names.value(id);
        tracker.pos = sample.pos;
        // Both samples list the header's trackers in the same order.
        if (i < ahead.size() && ahead[i].first == id) {
            // A forward difference: x going from 1.00 to 1.02 over 0.05 s gives 0.4 per second.
            // Without a matching entry ahead, the speed stays unset.
            const PSNVec3& next = ahead[i].second.pos;
            tracker.speed = PSNVec3{float((next.x - sample.pos.x) / kLookAhead), float((next.y - sample.pos.y) / kLookAhead),
                                    float((next.z - sample.pos.z) / kLookAhead)};
        }
        tracker.ori = sample.ori;
        // Status and timestamp are constants here, not recorded values; users of the map must not
        // read a sender's time from them.
        tracker.status = 1.0f;
        tracker.timestamp = 0;
        trackers.insert(tracker.id, tracker);
    }
    m_trackers = std::move(trackers);
    emit trackersChanged();
}

void PSNPlaybackController::unload()
{
    // Keeps a load still under way from bringing a file back after the unload.
    ++m_loadGeneration;
    const bool wasLoaded = m_isLoaded;
    m_reader.reset();
    m_isLoaded = false;
    m_trackers.clear();
    m_roster.clear();
    emit trackersChanged();
    if (wasLoaded)
        emit loadedChanged();
}

}  // namespace corvallet
