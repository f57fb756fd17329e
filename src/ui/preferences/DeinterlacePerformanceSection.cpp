/*
 * Builds four labelled rows of recording settings and keeps them in step with state that lives
 * elsewhere. User actions write to the deinterlacer, the application state or the project manager,
 * and the change signals of the first two lead back to refresh(), which reads everything again and
 * redraws the rows. The widget keeps no copy of a setting, so a change made elsewhere shows up by
 * the same path. A disk watch runs between the show and hide events and feeds the TimeWarp space
 * warning through that same refresh.
 */
#include "ui/preferences/DeinterlacePerformanceSection.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "project/ProjectManager.h"
#include "recording/Deinterlacer.h"
#include "recording/RecordingDiskWatch.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/RecordingSettingsRow.h"
#include "ui/preferences/RecordingSettingsRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Returns the box and hands its layout back through the reference. The constructor passes the same
// `stack` pointer for each row, so every later addWidget goes to the box made last; a widget meant
// for an earlier row has to be added before the next call.
QWidget* deinterlaceSectionStack(QWidget* parent, QVBoxLayout*& layout)
{
    auto* box = new QWidget(parent);
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return box;
}

}  // namespace

// The deinterlacer falls back to the shared one, while the application state may stay null and is
// tested wherever it is used. All widgets and the disk watch must exist before the final
// refresh(), because it dereferences them without checks.
DeinterlacePerformanceSection::DeinterlacePerformanceSection(Environment env, QWidget* parent)
    : QWidget(parent), m_env(env), m_deinterlacer(env.deinterlacer ? env.deinterlacer : &Deinterlacer::shared())
{
    AppState* app = m_env.appState;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // De-interlace.
    QVBoxLayout* stack = nullptr;
    QWidget* deinterlace = deinterlaceSectionStack(this, stack);
    m_deinterlace = new SegmentedControl(deinterlace);
    m_deinterlace->setObjectName(QStringLiteral("deinterlaceMode"));
    // Each segment carries its enum value as an int tag. The click handler reads the tag and
    // refresh() selects by it, so the mode does not depend on the order of the segments.
    m_deinterlace->addSegment(QStringLiteral("Auto"), QVariant::fromValue(static_cast<int>(DeinterlaceMode::autoDetect)));
    m_deinterlace->addSegment(QStringLiteral("Off"), QVariant::fromValue(static_cast<int>(DeinterlaceMode::off)));
    m_deinterlace->addSegment(QStringLiteral("Always"), QVariant::fromValue(static_cast<int>(DeinterlaceMode::on)));
    m_deinterlace->setMaximumWidth(300);
    stack->addWidget(m_deinterlace, 0, Qt::AlignLeading);
    m_deinterlaceStatus = RecordingSettingsRow::help(QString(), Palette::secondary(), deinterlace);
    m_deinterlaceStatus->setObjectName(QStringLiteral("deinterlaceStatus"));
    stack->addWidget(m_deinterlaceStatus);
    m_deinterlaceRow = RecordingSettingsRow::labelled(QStringLiteral("De-interlace"), deinterlace, true, this);
    column->addWidget(m_deinterlaceRow);

    // TimeWarp.
    QWidget* timeWarp = deinterlaceSectionStack(this, stack);
    m_timeWarp = new ToggleSwitch(QStringLiteral("Enable TimeWarp"), timeWarp);
    m_timeWarp->setObjectName(QStringLiteral("timeWarpEnabled"));
    m_timeWarp->setFont(Typography::systemFont(12));
    m_timeWarp->setAccessibleName(QStringLiteral("Enable TimeWarp"));
    stack->addWidget(m_timeWarp, 0, Qt::AlignLeading);
    m_ringRow = new QWidget(timeWarp);
    m_ringRow->setObjectName(QStringLiteral("timeWarpRingRow"));
    auto* ring = new QHBoxLayout(m_ringRow);
    ring->setContentsMargins(0, 0, 0, 0);
    ring->setSpacing(10);
    m_ring = new QSlider(Qt::Horizontal, m_ringRow);
    m_ring->setObjectName(QStringLiteral("timeWarpRing"));
    m_ring->setAccessibleName(QStringLiteral("TimeWarp buffer length"));
    // Sixteen stops, from 15 to 240 minutes in steps of 15. The steps only govern keys and page
    // clicks: a drag can land on any whole number between them, such as 100, so the handler
    // converts the raw value before it stores anything.
    m_ring->setRange(15, 240);
    m_ring->setSingleStep(15);
    m_ring->setPageStep(15);
    m_ring->setTickInterval(15);
    m_ring->setMaximumWidth(200);
    ring->addWidget(m_ring, 1);
    const QFont ringFont = Typography::systemFont(12);
    m_ringLabel = PreferenceWidgets::label(QString(), ringFont, Palette::primary(), m_ringRow);
    m_ringLabel->setObjectName(QStringLiteral("timeWarpRingLabel"));
    // The text changes with the chosen length; a minimum width keeps shorter texts from shifting
    // the row while the slider moves.
    m_ringLabel->setMinimumWidth(120);
    m_ringLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    ring->addWidget(m_ringLabel);
    ring->addStretch(1);
    stack->addWidget(m_ringRow);
    m_timeWarpHelp = RecordingSettingsRow::help(QString(), Palette::secondary(), timeWarp);
    m_timeWarpHelp->setObjectName(QStringLiteral("timeWarpHelp"));
    stack->addWidget(m_timeWarpHelp);
    m_timeWarpWarning = RecordingSettingsRow::help(QString(), Palette::orange(), timeWarp);
    m_timeWarpWarning->setObjectName(QStringLiteral("timeWarpSpaceWarning"));
    stack->addWidget(m_timeWarpWarning);
    column->addWidget(RecordingSettingsRow::labelled(QStringLiteral("TimeWarp (DVR)"), timeWarp, true, this));

    // Performance.
    QWidget* performance = deinterlaceSectionStack(this, stack);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(8);
    picker->addWidget(PreferenceWidgets::label(QStringLiteral("Low-power mode"), Typography::font(Typography::TextStyle::Body),
                                               Palette::primary(), performance));
    m_lowPower = new SegmentedControl(performance);
    m_lowPower->setObjectName(QStringLiteral("lowPowerSetting"));
    m_lowPower->setAccessibleName(QStringLiteral("Low-power mode"));
    m_lowPower->addSegment(QStringLiteral("Automatic"), QVariant::fromValue(static_cast<int>(LowPowerSetting::automatic)));
    m_lowPower->addSegment(QStringLiteral("On"), QVariant::fromValue(static_cast<int>(LowPowerSetting::on)));
    m_lowPower->addSegment(QStringLiteral("Off"), QVariant::fromValue(static_cast<int>(LowPowerSetting::off)));
    m_lowPower->setMaximumWidth(280);
    picker->addWidget(m_lowPower);
    picker->addStretch(1);
    stack->addLayout(picker);
    m_lowPowerHelp = RecordingSettingsRow::help(QString(), Palette::secondary(), performance);
    m_lowPowerHelp->setObjectName(QStringLiteral("lowPowerHelp"));
    stack->addWidget(m_lowPowerHelp);
    m_lowPowerAutomatic = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::tertiary(), performance);
    m_lowPowerAutomatic->setObjectName(QStringLiteral("lowPowerAutomatic"));
    m_lowPowerAutomatic->setWordWrap(true);
    stack->addWidget(m_lowPowerAutomatic);
    column->addWidget(RecordingSettingsRow::labelled(QStringLiteral("Performance"), performance, true, this));

    // Show metadata.
    QWidget* metadata = deinterlaceSectionStack(this, stack);
    stack->addWidget(RecordingSettingsRow::help(
        QStringLiteral("Show name, default session type, console cue mapping, and show timing are saved in Project Settings."),
        Palette::secondary(), metadata));
    m_openProjectSettings = RecordingSettingsRow::smallButton(QStringLiteral("Open Project Settings…"), metadata);
    m_openProjectSettings->setObjectName(QStringLiteral("openProjectSettings"));
    // Decided once, at construction: refresh() does not look at the project manager again.
    m_openProjectSettings->setEnabled(m_env.projectManager != nullptr);
    stack->addWidget(m_openProjectSettings, 0, Qt::AlignLeading);
    column->addWidget(RecordingSettingsRow::labelled(QStringLiteral("Show Metadata"), metadata, true, this));

    // Only the temporary folder's disk: no folders to look at.
    m_watch = new RecordingDiskWatch(app ? app->scheduler() : mainThreadScheduler(),
                                     [] { return RecordingDiskCheck::Folders{}; }, {}, this);

    // Does not redraw by itself; the selection and status text follow from the deinterlacer's
    // modeChanged signal. The index is checked because at() must not be called outside the list.
    connect(m_deinterlace, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < m_deinterlace->count())
            m_deinterlacer->setMode(static_cast<DeinterlaceMode>(m_deinterlace->segments().at(index).tag.toInt()));
    });
    connect(m_deinterlacer, &Deinterlacer::modeChanged, this, &DeinterlacePerformanceSection::refresh);
    connect(m_deinterlacer, &Deinterlacer::filteringChanged, this, &DeinterlacePerformanceSection::refresh);
    // Refreshing even when the state emits no signal makes the switch show the stored value and
    // not merely the click.
    connect(m_timeWarp, &ToggleSwitch::clicked, this, [this](bool on) {
        if (m_env.appState)
            m_env.appState->setTimeWarpEnabled(on);
        refresh();
    });
    // Runs for each step of a drag. Minutes equal to the stored ones are not written again, but
    // refresh() still runs and puts the handle back on the stored value, so the handle never rests
    // between two accepted lengths.
    connect(m_ring, &QSlider::valueChanged, this, [this](int value) {
        if (!m_env.appState)
            return;
        const int minutes = RecordingSettingsRules::timeWarpSliderMinutes(value);
        if (minutes != m_env.appState->timeWarpRingMinutes())
            m_env.appState->setTimeWarpRingMinutes(minutes);
        refresh();
    });
    // As with the de-interlace mode, the redraw is left to the state's own change signal.
    connect(m_lowPower, &SegmentedControl::activated, this, [this](int index) {
        if (m_env.appState && index >= 0 && index < m_lowPower->count())
            m_env.appState->setLowPowerSetting(static_cast<LowPowerSetting>(m_lowPower->segments().at(index).tag.toInt()));
    });
    connect(m_openProjectSettings, &QPushButton::clicked, this, [this] {
        if (m_env.projectManager)
            m_env.projectManager->setShowProjectSettings(true);
    });
    // Recording is among these because it locks the TimeWarp controls, and machine capability
    // because the text shown for Automatic is made from it.
    if (app) {
        connect(app, &AppState::timeWarpEnabledChanged, this, &DeinterlacePerformanceSection::refresh);
        connect(app, &AppState::timeWarpRingMinutesChanged, this, &DeinterlacePerformanceSection::refresh);
        connect(app, &AppState::isRecordingChanged, this, &DeinterlacePerformanceSection::refresh);
        connect(app, &AppState::lowPowerSettingChanged, this, &DeinterlacePerformanceSection::refresh);
        connect(app, &AppState::machineCapabilityChanged, this, &DeinterlacePerformanceSection::refresh);
    }
    connect(m_watch, &RecordingDiskWatch::reportChanged, this, &DeinterlacePerformanceSection::refresh);
    // The status and help labels were created empty; this first pass fills them and sets the
    // controls before the section is shown.
    refresh();
}

DeinterlacePerformanceSection::~DeinterlacePerformanceSection() = default;

// The section becomes the row's parent and so its owner. With the de-interlace row at index 0 the
// new row goes in at 1 and TimeWarp moves to 2; a second call would put its row at 1 too, ahead of
// the first one. The cast holds because the constructor installs a QVBoxLayout.
void DeinterlacePerformanceSection::insertAfterDeinterlace(QWidget* row)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (!row || !column)
        return;
    // Has to be read before the insertion, which may change it. isHidden() gives the row's own
    // flag, whereas isVisible() would also be false just because a parent is not on screen.
    const bool hidden = row->isHidden();
    column->insertWidget(column->indexOf(m_deinterlaceRow) + 1, row);
    // Moving a widget to a new parent hides it; its owner's choice stands.
    row->setHidden(hidden);
}

// Spontaneous events are not filtered out here or in hideEvent, so the watch also follows the
// window system's own showing and hiding of the window.
void DeinterlacePerformanceSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_watch->start();
}

void DeinterlacePerformanceSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_watch->stop();
}

// The one place that sets what the rows display. It only reads the settings, so it can be called
// from any signal and as often as needed.
void DeinterlacePerformanceSection::refresh()
{
    const DeinterlaceMode mode = m_deinterlacer->lockedMode();
    m_deinterlace->setCurrentTag(QVariant::fromValue(static_cast<int>(mode)));
    m_deinterlaceStatus->setText(RecordingSettingsRules::deinterlaceStatus(mode, m_deinterlacer->filtering()));

    AppState* app = m_env.appState;
    const bool recording = app && app->isRecording();
    // Without an application state the row shows TimeWarp on with 240 minutes, and the conditions
    // below keep its controls disabled.
    const bool timeWarp = app ? app->timeWarpEnabled() : true;
    const int minutes = app ? app->timeWarpRingMinutes() : 240;
    m_timeWarp->setChecked(timeWarp);
    m_timeWarp->setEnabled(app && !recording);
    // The slider also needs TimeWarp to be on. With TimeWarp off and no recording the switch can
    // be used but the slider cannot; during a recording both are locked.
    m_ringRow->setEnabled(app && timeWarp && !recording);
    {
        // setValue() emits valueChanged for changes made in code too, which would run the handler
        // and this method again. It also clamps: a stored 300 would become 240 on the slider, and
        // without the blocker that clamped value would reach the handler that writes the setting.
        // The label below uses `minutes`, not the slider's value.
        const QSignalBlocker blocker(m_ring);
        m_ring->setValue(minutes);
    }
    m_ringLabel->setText(AppState::timeWarpRingLabel(minutes) + QStringLiteral(" buffer"));
    m_timeWarpHelp->setText(RecordingSettingsRules::timeWarpHelp(timeWarp, minutes));
    // An empty optional means that no report has arrived yet, which the rule can tell apart from a
    // disk with 0 bytes free.
    const std::optional<qint64> temporaryFree =
        m_watch->report() ? m_watch->report()->temporaryFreeBytes : std::optional<qint64>();
    const QString warning = RecordingSettingsRules::timeWarpSpaceWarning(timeWarp, minutes, temporaryFree);
    m_timeWarpWarning->setText(warning);
    // Hidden when empty, so that no blank line is left under the help text.
    m_timeWarpWarning->setVisible(!warning.isEmpty());

    const LowPowerSetting setting = app ? app->lowPowerSetting() : LowPowerSetting::automatic;
    m_lowPower->setCurrentTag(QVariant::fromValue(static_cast<int>(setting)));
    m_lowPower->setEnabled(app != nullptr);
    // Takes the mode in effect and not the chosen setting, since Automatic alone does not say
    // whether low power is on.
    m_lowPowerHelp->setText(RecordingSettingsRules::lowPowerHelp(app && app->isLowPowerInEffect()));
    // The test for `app` matters: without a state the setting falls back to automatic, and the
    // text below dereferences `app`.
    const bool automatic = setting == LowPowerSetting::automatic && app;
    m_lowPowerAutomatic->setVisible(automatic);
    if (automatic)
        m_lowPowerAutomatic->setText(RecordingSettingsRules::lowPowerAutomaticText(app->machineCapability()));
}

}  // namespace corvallet
