#pragma once

#include "foundation/Expected.h"
#include "foundation/Tasks.h"
#include "playback/PlaybackSettingsKeys.h"
#include "playback/WaveformDetailStore.h"
#include "playback/WaveformSidecar.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class UserDefaults;

// The waveforms of the loaded recording: the overview drawn under the
// timeline and one lane waveform per playback row the user opened, each
// analysed once on the thread pool and then kept with the recording's cue
// metadata, from which later openings take them; and the detail tiles the
// zoomed timeline draws, reset with every overview build.
//
// The player owns one and hands it what it knows of the loaded recording
// through `Player`. Main thread only; every operation returns at once and
// its work runs in main-thread tasks around the analysis. A result is
// applied only while the same file is still loaded and its build is still
// the current one, so a stale analysis never touches the next recording.
class PlaybackWaveforms : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<float> waveformBins READ waveformBins NOTIFY waveformBinsChanged)
    Q_PROPERTY(bool isBuildingWaveform READ isBuildingWaveform NOTIFY isBuildingWaveformChanged)

public:

    using LaneWaveforms = QMap<int, QList<float>>;

    struct Player {
        std::function<std::optional<QString>()> loadedURL;
        // False when nothing is loaded or its file is gone (the player then
        // publishes its own message).
        std::function<bool()> checkSourceAvailable;
        std::function<double()> fps;
        // For each audio track of the file, by position, the row it plays on.
        std::function<QList<int>()> playbackTrackMap;
    };

    // WaveformAnalyzer::analyze: the peaks of one audio track (the
    // programme track with `overview`), empty when there is nothing to read.
    using Analyzer =
        std::function<QCoro::Task<Expected<QList<float>>>(QString path, int track, bool overview, CancelToken cancel)>;

    // `defaults` must outlive this object. An empty analyzer means
    // WaveformAnalyzer::analyze; `detailReader` likewise means the store's own.
    PlaybackWaveforms(Player player, UserDefaults& defaults, Analyzer analyzer = {},
                      WaveformDetailStore::TileReader detailReader = {}, QObject* parent = nullptr);
    ~PlaybackWaveforms() override;

    // The cue manager's cache; none by default.
    void setSidecar(WaveformSidecar sidecar) { m_sidecar = std::move(sidecar); }

    // ---- Published -------------------------------------------------------
    const QList<float>& waveformBins() const { return m_waveformBins; }
    bool isBuildingWaveform() const { return m_isBuildingWaveform; }
    const LaneWaveforms& trackWaveforms() const { return m_trackWaveforms; }
    WaveformDetailStore& waveformDetail() { return *m_waveformDetail; }

    // The running overview build; during a load the player parks its
    // metadata step here, which the next build or load then cancels.
    const TaskHandle& waveformTask() const { return m_waveformTask; }
    void setWaveformTask(TaskHandle task) { m_waveformTask = std::move(task); }
    // Whether a lane build of `row` is in progress.
    bool isBuildingLane(int row) const { return m_laneTasks.contains(row); }

    // ---- Operations --------------------------------------------------------
    // What loading (with the new file) and unloading (with none) clear: the
    // overview and its build, every lane, the detail tiles.
    void reset(const std::optional<QString>& url);
    // Publishes the cached overview when it belongs to `url`, else builds it.
    void applyCachedOrBuildWaveform(const QString& url);
    void buildWaveform();
    // ensureLaneWaveform for every row stored under QString::fromLatin1(PlaybackSettingsKeys::timelineAudioLanes).
    void restoreSavedLanes();
    // Publishes the row's cached lane or starts its build; nothing when it
    // is available or building, or no audio track plays on the row.
    void ensureLaneWaveform(int row);
    void cancelLaneWaveforms();
    // isBuildingWaveform = false when `url` is still the loaded recording.
    void clearBuildingFlagIfCurrent(const QString& url);

    // The rows in a PlaybackSettingsKeys::timelineAudioLanes text, in order: parts between commas that
    // read whole as a decimal integer (no blanks allowed).
    static QList<int> savedLaneRows(const QString& text);

signals:
    void waveformBinsChanged();
    void isBuildingWaveformChanged();
    void trackWaveformsChanged();

private:
    struct LaneTask {
        quint64 id = 0;
        TaskHandle task;
    };

    std::optional<QString> loadedURL() const;
    void setWaveformBins(QList<float> bins);
    void setIsBuildingWaveform(bool building);
    void setTrackWaveform(int row, QList<float> bins);
    bool sidecarBelongsTo(const QString& url) const;
    QCoro::Task<void> saveOverview(QList<float> bins, QString url, double fps);

    Player m_player;
    UserDefaults& m_defaults;
    Analyzer m_analyzer;
    WaveformSidecar m_sidecar;
    WaveformDetailStore* m_waveformDetail = nullptr;

    QList<float> m_waveformBins;
    bool m_isBuildingWaveform = false;
    LaneWaveforms m_trackWaveforms;
    TaskHandle m_waveformTask;
    QMap<int, LaneTask> m_laneTasks;
    // Bumped by every build and reset: only the current build settles the flag.
    quint64 m_overviewGeneration = 0;
    quint64 m_nextLaneTaskID = 1;
};

}  // namespace corvallet
