#pragma once

#include "stage/MVRScene.h"
#include "stage/StageFileProvider.h"
#include "tracking/PSNTracker.h"
#include "tracking/SafeZone.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

class SegmentedControl;
class SettingBinding;
class StageSceneHost;
struct StageModelLoaderSet;
class UserDefaults;

// The playback screen's stage panel: the venue in 3-D with the trackers
// recorded with the take, the zones the take's cues switched on and a banner
// naming the breached ones. Edits nothing. Compact: the picture only; full:
// with a tool bar (view mode, display switches, pop out, back to the video).
// The 3-D view is made only once there is something to show.
class StageReviewPanel : public QWidget {
    Q_OBJECT

public:
    enum class ViewMode { threeD, iso, plan };
    static QString viewModeRaw(ViewMode mode);
    static std::optional<ViewMode> viewModeFromRaw(const QString& raw);

    // What the panel shows, read on every refresh (main thread).
    struct Sources {
        std::function<std::vector<MVRSceneObject>()> objects;  // the imported scene, then the authored objects
        std::function<PSNTrackerMap()> trackers;                // recorded, at the player's time
        std::function<QMap<qint64, QStringList>()> bindings;    // tracker id -> target texts
        std::function<QSet<qint64>()> relativeTrackerIDs;
        std::function<QList<SafeZone>()> zones;
        std::function<QSet<QUuid>()> activeZoneIDs;  // at the cue standing at the player's time
        std::function<bool()> trackingLoaded;
        std::function<bool()> trackingLoading;
        std::function<void()> popOut;
        std::function<void()> showVideo;
        // The imported scene's archive: its files by name (from any thread)
        // and the key naming it; none without an archive.
        std::function<std::pair<StageFileProvider, QString>()> geometry;
        // The application's model loaders (none: the view makes its own).
        std::shared_ptr<StageModelLoaderSet> loaders;
        // The scene's build notes (the application log, "INFO" in "mvr").
        std::function<void(QString)> log;
    };

    StageReviewPanel(Sources sources, bool compact, UserDefaults& defaults, QWidget* parent = nullptr);
    ~StageReviewPanel() override;

    // "⚠ SAFE ZONE BREACH, " with the breached zones' names in the
    // project's order, then "  ·  advisory only"; empty when none.
    static QString breachBannerText(const QList<SafeZone>& zones, const QSet<QUuid>& breached);

    bool compact() const { return m_compact; }
    bool hasStageData() const;
    ViewMode mode() const { return m_mode; }
    void applyViewMode(ViewMode mode);
    // Reads the sources again and refreshes the scene now.
    void refresh();
    // At most one refresh per third of a second (tracker deliveries).
    void scheduleRefresh();

    StageSceneHost* sceneHost() const { return m_host; }
    QLabel* bannerLabel() const { return m_banner; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* emptyState() const { return m_empty; }
    const QSet<QUuid>& breachZones() const { return m_breachZones; }

private:
    void buildToolBar(QVBoxLayout* layout);
    void ensureHost();

    Sources m_sources;
    bool m_compact;
    ViewMode m_mode = ViewMode::threeD;
    QSet<QUuid> m_breachZones;
    SettingBinding* m_showLabels;
    SettingBinding* m_showTrails;
    SettingBinding* m_showGeometry;
    SegmentedControl* m_modePicker = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_stageArea = nullptr;
    StageSceneHost* m_host = nullptr;
    QLabel* m_banner = nullptr;
    QLabel* m_status = nullptr;
    QTimer m_throttle;
};

}  // namespace corvallet
