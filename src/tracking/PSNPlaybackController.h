#pragma once

#include "tracking/PSNTrackReader.h"
#include "tracking/PSNTracker.h"
#include "tracking/TrackingLog.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;

// Replays a take's tracking file for review: finds and loads the file beside
// the recording being played and publishes, for any playback time, the
// trackers in the form the live receiver publishes them. The file is read
// and validated on the controller's own queue ("com.corvallet.psn.load");
// what it publishes changes on the main thread only.
class PSNPlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loadedChanged)

public:
    // Speed is estimated over this look-ahead, seconds.
    static constexpr double kLookAhead = 0.05;

    explicit PSNPlaybackController(TrackingLog log = {}, QObject* parent = nullptr);
    ~PSNPlaybackController() override;

    // Finds "<take>_psn.bin" beside `moviePath` and loads it; `done` gets
    // whether it is loaded (main thread). A later load or unload supersedes
    // one still under way.
    void loadSidecar(const QString& moviePath, std::function<void(bool loaded)> done = {});
    // Loads that tracking file.
    void load(const QString& trackingFilePath, std::function<void(bool loaded)> done = {});
    // Publishes the tracker states at `time` seconds.
    void update(double time);
    void unload();

    // Installs an already read file (the stage views' scan shares it).
    void setReader(std::shared_ptr<const PSNTrackReader> reader);

    const PSNTrackerMap& trackers() const { return m_trackers; }
    bool isLoaded() const { return m_isLoaded; }
    const QList<PSNRosterEntry>& roster() const { return m_roster; }
    std::shared_ptr<const PSNTrackReader> reader() const { return m_reader; }

signals:
    void trackersChanged();
    void loadedChanged();

private:
    TrackingLog m_log;
    PSNTrackerMap m_trackers;
    bool m_isLoaded = false;
    QList<PSNRosterEntry> m_roster;
    std::shared_ptr<const PSNTrackReader> m_reader;
    quint64 m_loadGeneration = 0;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace corvallet
