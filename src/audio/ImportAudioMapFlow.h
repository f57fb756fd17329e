#pragma once

#include "audio/ImportAudioMapRequest.h"
#include "foundation/Expected.h"
#include "foundation/Tasks.h"
#include "model/TimecodeSegment.h"

#include <QObject>

#include <functional>
#include <optional>

namespace corvallet {

// The playback screen's side of the imported-track mapping: lists the open
// recording's audio tracks, proposes a first mapping (or shows the stored
// one), scans the file for timecode while the sheet is open and stores what
// the user saves. The sheet binds its routes to `routes` here and calls
// `save` and `cancel`.
//
// Main thread only. Listing the tracks and the scan read the file on the
// global thread pool; their results come back on the main thread and count
// only while the scanned file is still the open one (a later `present`
// cancels an earlier scan).
class ImportAudioMapFlow : public QObject {
    Q_OBJECT

public:
    // What the scan found: its runs, and where (audio track and channel from 0).
    struct ScanFinding {
        QList<TimecodeSegment> segments;
        int track = 0;
        int channel = 0;
    };
    using TrackLister = std::function<Expected<QList<ImportAudioTrackInfo>>(const QString& path)>;
    using Scanner = std::function<std::optional<ScanFinding>(const QString& path, const CancelToken& cancel)>;

    // Installed by the playback screen's wiring; the cue manager's and the
    // player's operations.
    struct Handlers {
        std::function<bool(const QString& url)> isOpenFile;
        std::function<std::optional<QList<AudioChannelRoute>>(const QString& url)> storedMap;
        std::function<bool(const QList<AudioChannelRoute>& routes, const QString& url)> setAudioChannelMap;
        std::function<bool(const QList<TimecodeSegment>& segments, const QString& url)> saveScannedTimecode;
        std::function<void()> applyAudioChannelMap;
        std::function<void()> reloadLTCMarkers;
        std::function<void(const QString& message)> showMessage;
        // The open take's frame rate, for the texts of the timecode found;
        // 25 when unset.
        std::function<double()> frameRate;
    };

    // The real lister (the file's audio tracks) and scanner (the timecode
    // recovery at 25 frames per second) unless replaced.
    explicit ImportAudioMapFlow(Handlers handlers, TrackLister lister = {}, Scanner scanner = {},
                                QObject* parent = nullptr);
    ~ImportAudioMapFlow() override;

    static Expected<QList<ImportAudioTrackInfo>> listTracks(const QString& path);
    static std::optional<ScanFinding> scanForTimecode(const QString& path, const CancelToken& cancel,
                                                      double fps = 25);

    // Starts showing the mapping for the recording at `url`.
    void present(const QString& url);
    // Scans the recording at `url` for timecode without the sheet (a take
    // that came without cue data): what is found is saved and reported.
    void scanAudioForTimecode(const QString& url);

    const std::optional<ImportAudioMapRequest>& request() const { return m_request; }
    const QList<AudioChannelRoute>& routes() const { return m_routes; }
    void setRoutes(const QList<AudioChannelRoute>& routes);
    bool scanning() const { return m_scanning; }
    const std::optional<QString>& detected() const { return m_detected; }

    // The sheet's Save (with the used routes) and Cancel.
    void save(const QList<AudioChannelRoute>& routes);
    void cancel();

signals:
    // Each message also given to showMessage (for the screen's info toast).
    void message(const QString& text);
    void requestChanged();
    void routesChanged();
    void scanStateChanged();

private:
    void showTracks(const QString& url, quint64 generation, const Expected<QList<ImportAudioTrackInfo>>& tracks);
    void startScan(const QString& url, quint64 generation);
    void applyScan(const QString& url, quint64 generation, const std::optional<ScanFinding>& finding);
    void store(const QList<AudioChannelRoute>& routes, const QString& url);
    void setScanState(bool scanning, std::optional<QString> detected);
    void showMessage(const QString& text);
    void clearRequest();

    Handlers m_handlers;
    TrackLister m_lister;
    Scanner m_scanner;
    std::optional<ImportAudioMapRequest> m_request;
    QList<AudioChannelRoute> m_routes;
    bool m_scanning = false;
    std::optional<QString> m_detected;
    quint64 m_generation = 0;
    CancelToken m_scanToken;
    bool m_defaultScanner = false;
};

}  // namespace corvallet
