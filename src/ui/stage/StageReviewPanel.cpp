/*
 * Shows a take's stage scene, or an empty page if there is nothing to show. The panel holds no
 * stage data of its own: refresh() pulls everything through the functions in m_sources, most of
 * which may be left empty, and passes it to a StageSceneHost in one update. That update returns
 * the breached zones, from which the banner is made. Frequent changes should come in through
 * scheduleRefresh(), which gathers them, while the display settings refresh at once. The scene
 * host is created only when there is first something to draw.
 */
#include "ui/stage/StageReviewPanel.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/UserDefaults.h"
#include "stage/StageVizSettings.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SettingBinding.h"
#include "ui/stage/StageSceneHost.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

QString StageReviewPanel::viewModeRaw(ViewMode mode)
{
    switch (mode) {
    case ViewMode::threeD:
        return QStringLiteral("3D");
    case ViewMode::iso:
        return QStringLiteral("Iso");
    case ViewMode::plan:
        return QStringLiteral("Plan");
    }
    return {};
}

// Searches by calling viewModeRaw(), so the two directions can't drift apart. The match is exact:
// "Iso" is found, "iso" gives no value.
std::optional<StageReviewPanel::ViewMode> StageReviewPanel::viewModeFromRaw(const QString& raw)
{
    for (ViewMode mode : {ViewMode::threeD, ViewMode::iso, ViewMode::plan}) {
        if (viewModeRaw(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

StageReviewPanel::StageReviewPanel(Sources sources, bool compact, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_sources(std::move(sources)),
      m_compact(compact),
      m_showLabels(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::labels.key),
                                      StageVizSettings::labels.defaultValue, this)),
      m_showTrails(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::trails.key),
                                      StageVizSettings::trails.defaultValue, this)),
      m_showGeometry(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::geometry.key),
                                        StageVizSettings::geometry.defaultValue, this))
{
    // A plain child widget doesn't paint its palette's Window colour unless this is set.
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::black);
    setPalette(look);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A compact panel has no tool bar and hence no mode picker, which is why applyViewMode() tests
    // for one.
    if (!m_compact)
        buildToolBar(layout);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_empty = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    auto* emptyText = new PlainLabel(tr("No stage data for this take"), m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    auto* openButton = new QPushButton(tr("Open Stage Visualizer"), m_empty);
    openButton->setObjectName(QStringLiteral("openStageVisualizer"));
    connect(openButton, &QPushButton::clicked, this, [this] {
        if (m_sources.popOut)
            m_sources.popOut();
    });
    emptyLayout->addWidget(openButton, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_empty);

    m_stageArea = new QWidget(m_stack);
    auto* stageLayout = new QVBoxLayout(m_stageArea);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    stageLayout->setSpacing(0);
    m_banner = new PlainLabel(m_stageArea);
    m_banner->setObjectName(QStringLiteral("breachBanner"));
    m_banner->setTextFormat(Qt::PlainText);  // zone names are the user's text
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setStyleSheet(QStringLiteral("background: rgba(217, 38, 38, 230); color: white; padding: 4px;"));
    m_banner->hide();
    stageLayout->addWidget(m_banner);
    m_status = new PlainLabel(m_stageArea);
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();
    stageLayout->addWidget(m_status);
    m_stack->addWidget(m_stageArea);

    // Single-shot, so the timer rests between bursts and runs again only when scheduleRefresh()
    // starts it.
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(330);
    connect(&m_throttle, &QTimer::timeout, this, &StageReviewPanel::refresh);
    SettingBinding::followAny({m_showLabels, m_showTrails, m_showGeometry}, this, [this] { refresh(); });
    // Needs both pages, the banner and the status label, so it stands at the end.
    refresh();
}

StageReviewPanel::~StageReviewPanel() = default;

void StageReviewPanel::buildToolBar(QVBoxLayout* layout)
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    // The segments must follow the numeric order of ViewMode, because the picker's index is cast
    // straight to a mode. The clamp turns an index of -1, meaning no segment, into the first mode.
    m_modePicker = new SegmentedControl(
        {viewModeRaw(ViewMode::threeD), viewModeRaw(ViewMode::iso), viewModeRaw(ViewMode::plan)}, bar);
    m_modePicker->setFixedWidth(200);
    connect(m_modePicker, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { applyViewMode(ViewMode(std::clamp(index, 0, 2))); });
    row->addWidget(m_modePicker);
    // The check box is tied to the stored setting, and refresh() later reads the setting, never
    // the box.
    const auto toggle = [&](const QString& title, SettingBinding* setting) {
        auto* box = new QCheckBox(title, bar);
        setting->bind(box);
        row->addWidget(box);
    };
    toggle(tr("Labels"), m_showLabels);
    toggle(tr("Trails"), m_showTrails);
    toggle(tr("Geometry"), m_showGeometry);
    row->addStretch(1);
    auto* popOut = new QPushButton(tr("Pop out"), bar);
    popOut->setObjectName(QStringLiteral("popOut"));
    connect(popOut, &QPushButton::clicked, this, [this] {
        if (m_sources.popOut)
            m_sources.popOut();
    });
    row->addWidget(popOut);
    auto* showVideo = new QPushButton(tr("Show video"), bar);
    showVideo->setObjectName(QStringLiteral("showVideo"));
    connect(showVideo, &QPushButton::clicked, this, [this] {
        if (m_sources.showVideo)
            m_sources.showVideo();
    });
    row->addWidget(showVideo);
    layout->addWidget(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
}

// Lists names in the order of the zones, since a set has no order of its own. With zones A, B, C
// and the breached ids of C and A, the text names "A, C". An id without a zone adds no name, yet
// the warning still appears.
QString StageReviewPanel::breachBannerText(const QList<SafeZone>& zones, const QSet<QUuid>& breached)
{
    if (breached.isEmpty())
        return {};
    QStringList names;
    for (const SafeZone& zone : zones) {
        if (breached.contains(zone.id))
            names.append(zone.name);
    }
    return QStringLiteral("\u26A0 SAFE ZONE BREACH, ") + names.join(QStringLiteral(", "))
           + QStringLiteral("  \u00B7  advisory only");
}

// Either scene objects or loaded tracking is enough. A source function that isn't set counts as
// having no data.
bool StageReviewPanel::hasStageData() const
{
    if (m_sources.objects && !m_sources.objects().empty())
        return true;
    return m_sources.trackingLoaded && m_sources.trackingLoaded();
}

// Builds the scene host on first need and keeps it for the panel's life, even if the data goes
// away again.
void StageReviewPanel::ensureHost()
{
    if (m_host)
        return;
    m_host = new StageSceneHost(m_stageArea);
    m_host->setAnimationSeconds(0.34, 0.5);
    if (m_sources.loaders)
        m_host->setLoaders(m_sources.loaders);
    m_host->setLog(m_sources.log);
    m_stageArea->layout()->addWidget(m_host);
    // The mode may have been picked while there was no host, so it is applied now.
    applyViewMode(m_mode);
}

// Used by the picker and by code alike. The mode is remembered even without a host, and the picker
// is set only if it differs, so a change it reports back ends after one round. Iso uses the same
// three-quarter preset as 3D and differs only in the second argument.
void StageReviewPanel::applyViewMode(ViewMode mode)
{
    m_mode = mode;
    if (m_modePicker && m_modePicker->currentIndex() != int(mode))
        m_modePicker->setCurrentIndex(int(mode));
    if (m_host)
        m_host->applyCameraPreset(mode == ViewMode::plan ? StageCameraPreset::plan : StageCameraPreset::threeQuarter,
                                  mode == ViewMode::iso);
}

// A running timer isn't restarted: calls at 0, 100 and 200 ms lead to one refresh at about 330 ms.
// Restarting it would put the refresh off for as long as changes keep coming.
void StageReviewPanel::scheduleRefresh()
{
    if (!m_throttle.isActive())
        m_throttle.start();
}

void StageReviewPanel::refresh()
{
    if (!hasStageData()) {
        m_stack->setCurrentWidget(m_empty);
        // Breaches from the last scene must not outlive the data they were found in.
        m_breachZones.clear();
        return;
    }
    // Everything below uses m_host without a test, so this has to come first.
    ensureHost();
    m_stack->setCurrentWidget(m_stageArea);
    if (m_sources.geometry) {
        // Provider and key come from one call, so they belong to the same geometry. Without a
        // source an empty provider is passed instead.
        auto [provider, key] = m_sources.geometry();
        m_host->setGeometry(m_showGeometry->boolValue(), std::move(provider), key);
    } else {
        m_host->setGeometry(m_showGeometry->boolValue(), {});
    }
    StageSceneHost::Inputs inputs;
    if (m_sources.bindings)
        inputs.bindings = m_sources.bindings();
    if (m_sources.relativeTrackerIDs)
        inputs.relativeIDs = m_sources.relativeTrackerIDs();
    if (m_sources.zones)
        inputs.zones = m_sources.zones();
    if (m_sources.activeZoneIDs)
        inputs.activeZoneIDs = m_sources.activeZoneIDs();
    inputs.showLabels = m_showLabels->boolValue();
    inputs.showTrails = m_showTrails->boolValue();
    inputs.showAttachPoints = false;
    // Kept for the banner, because inputs is moved into updateScene() before the names are looked
    // up.
    const QList<SafeZone> zones = inputs.zones;
    // One pass: objects, inputs and the trackers placed once.
    m_breachZones = m_host->updateScene(m_sources.objects ? m_sources.objects() : std::vector<MVRSceneObject>{},
                                   std::move(inputs), m_sources.trackers ? m_sources.trackers() : PSNTrackerMap{});
    const QString banner = breachBannerText(zones, m_breachZones);
    m_banner->setText(banner);
    m_banner->setVisible(!banner.isEmpty());
    const bool loading = m_sources.trackingLoading && m_sources.trackingLoading();
    const bool loaded = m_sources.trackingLoaded && m_sources.trackingLoaded();
    m_status->setText(loading ? tr("loading automation…") : tr("no PSN recorded for this take"));
    // Shown while tracking is loading or if none is loaded, as with a take that has only scene
    // objects. Once tracking is loaded the label still gets a text but stays hidden, and a compact
    // panel never shows it.
    m_status->setVisible(!m_compact && (loading || !loaded));
}

}  // namespace corvallet
