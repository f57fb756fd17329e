/*
 * Builds the scrolling General tab section by section and ties its switches to the settings behind
 * them. The switches made here take their starting state from the defaults, the analytics or the
 * crash reporter, and are connected only afterwards, so showing a setting does not write it back.
 * The transfer buttons lead to exportSettings() and importSettings(), which do their file work on
 * m_files. The reset section is built hidden and appears once setResetAction() is given something
 * to run.
 */
#include "ui/preferences/GeneralPreferencesTab.h"

#include "account/Analytics.h"
#include "account/CrashReporter.h"
#include "account/SoftwareUpdater.h"
#include "foundation/DialogTracker.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "playback/PlaybackSettingsKeys.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QGroupBox>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

// Sections appear in the order they are added to the column, so moving a block here moves it on
// screen. The defaults and the analytics are held by reference and must outlive the tab; `crashes`
// may be null.
GeneralPreferencesTab::GeneralPreferencesTab(UserDefaults& defaults, Analytics& analytics, QWidget* parent,
                                             CrashReporter* crashes)
    : QWidget(parent), m_defaults(defaults), m_analytics(analytics),
      m_files(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.preferences.transfer")))
{
    setObjectName(QStringLiteral("GeneralPreferencesTab"));
    // The sections are taller than the window: they scroll.
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 8, 20, 8), 12, false);
    page.scroll->setObjectName(QStringLiteral("generalScroll"));
    QVBoxLayout* column = page.column;

    // Shorthand for a section with a single row. Playback and Reset call addSection() themselves,
    // since one is filled by addPlaybackRows() and the other has to keep its row for
    // setResetAction().
    const auto section = [this, column](const QString& title, const QString& name, const QString& rowTitle,
                                        QWidget* control, const QString& captionText) {
        QGroupBox* box = addSection(column, title, name);
        addRow(box, rowTitle, control, captionText);
        return box;
    };

    // The project's own section comes first, once the application adds it.
    m_projectSlot = new QVBoxLayout;
    m_projectSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_projectSlot);
    buildNotesSection(column);
    buildLiveViewSection(column);

    // The switch gets no row here. It is created and set before addPlaybackRows() runs, so the
    // pointer is already valid when that method fills the section.
    m_playLatest = new ToggleSwitch(tr("Load the latest recording when nothing is open"));
    m_playLatest->setObjectName(QStringLiteral("playLatestOnPlay"));
    m_playLatest->setChecked(m_defaults.boolFor(PlaybackSettingsKeys::playbackPlayLatestOnPlay));
    QGroupBox* playback = addSection(column, tr("Playback"), QStringLiteral("generalPlayback"));
    addPlaybackRows(playback);

    // addRow() takes one control, so the two buttons share a plain widget whose layout has no
    // margins of its own.
    auto* transfer = new QWidget;
    auto* transferRow = new QHBoxLayout(transfer);
    transferRow->setContentsMargins(0, 0, 0, 0);
    m_export = SettingsTabLook::smallButton(QStringLiteral("Export Settings\u2026"), transfer);
    m_export->setObjectName(QStringLiteral("exportSettings"));
    m_import = SettingsTabLook::smallButton(QStringLiteral("Import Settings\u2026"), transfer);
    m_import->setObjectName(QStringLiteral("importSettings"));
    transferRow->addWidget(m_export);
    transferRow->addWidget(m_import);
    section(tr("Settings Transfer"), QStringLiteral("generalTransfer"), tr("Transfer"), transfer,
            QStringLiteral("Exports Corvallet settings only. Sign-in tokens, PINs, stream keys and keyring entries "
                           "are not included."));
    // The lambdas drop the bool that clicked() carries; exportSettings() and importSettings() take
    // a completion callback instead, left empty here.
    connect(m_export, &QPushButton::clicked, this, [this] { exportSettings(); });
    connect(m_import, &QPushButton::clicked, this, [this] { importSettings(); });
    m_usageStatistics = new ToggleSwitch(tr("Share anonymous usage statistics"));
    m_usageStatistics->setObjectName(QStringLiteral("usageStatisticsShared"));
    m_usageStatistics->setChecked(usageStatisticsShared());
    section(tr("Diagnostics"), QStringLiteral("generalDiagnostics"), tr("Usage Stats"), m_usageStatistics,
            usageStatisticsCaption());
    m_bleedingEdge = new ToggleSwitch(tr("Receive bleeding-edge builds"));
    m_bleedingEdge->setObjectName(QStringLiteral("updateChannelAlpha"));
    // Only the alpha channel shows as on; any other channel read from the setting shows as off.
    // The stored text is left as it is until the user moves the switch.
    m_bleedingEdge->setChecked(SoftwareUpdater::channelFromSetting(m_defaults.stringValue(
                                   QString::fromLatin1(SoftwareUpdater::updateChannelDefaultsKey)))
                               == SoftwareUpdater::Channel::alpha);
    section(tr("Updates"), QStringLiteral("generalUpdates"), tr("Channel"), m_bleedingEdge,
            QStringLiteral("Check for Updates also offers alpha and beta builds. Off, only released versions."));
    // Both positions store an explicit value: on writes "alpha", off writes "stable". Turning the
    // switch off therefore does not remove the key.
    connect(m_bleedingEdge, &ToggleSwitch::toggled, this, [this](bool on) {
        m_defaults.set(QString::fromLatin1(SoftwareUpdater::updateChannelDefaultsKey),
                       on ? QStringLiteral("alpha") : QStringLiteral("stable"));
    });
    // Without a crash reporter there is no such section and m_crashReports stays null, so callers
    // of crashReportsSwitch() must allow for that.
    if (crashes) {
        m_crashReports = new ToggleSwitch(tr("Send crash and diagnostic reports"));
        m_crashReports->setObjectName(QStringLiteral("crashReportsEnabled"));
        m_crashReports->setChecked(crashes->isEnabled());
        section(tr("Crash Reports"), QStringLiteral("generalCrashReports"), tr("Crash Reports"), m_crashReports,
                QStringLiteral("A backtrace and a scrubbed log excerpt after a crash, never recordings, audio, video, "
                               "notes or cue data; e-mail addresses and file paths are masked."));
        // The reporter is the context object, so the connection ends with it and the captured raw
        // pointer is not used after its destruction.
        connect(m_crashReports, &ToggleSwitch::toggled, crashes, [crashes](bool on) { crashes->setEnabled(on); });
        // The other direction: consent changed elsewhere moves the switch. The switch is the
        // context object, so the connection is gone once the switch is destroyed.
        connect(crashes, &CrashReporter::enabledChanged, m_crashReports, [this](bool on) {
            // Without the blocker, setChecked() could emit toggled and send the same value back to
            // the reporter that has just announced it.
            const QSignalBlocker quiet(m_crashReports);
            m_crashReports->setChecked(on);
        });
    }
    m_reset = new QPushButton(QStringLiteral("Reset all settings\u2026"));
    m_reset->setObjectName(QStringLiteral("resetAllPreferences"));
    connect(m_reset, &QPushButton::clicked, this, &GeneralPreferencesTab::confirmReset);
    QGroupBox* reset = addSection(column, tr("Reset"), QStringLiteral("generalReset"));
    // The row is kept because setResetAction() finds the section to show or hide through the row's
    // parent widget.
    m_resetRow = addRow(reset, tr("Reset"), m_reset,
                        QStringLiteral("Restores every Corvallet setting to first-run defaults (audio and camera choices, "
                                       "integrations, toggles). Your projects and recordings are untouched. The app "
                                       "relaunches. Tip: if Corvallet ever crashes on launch, hold the Shift key while "
                                       "opening it to reset the same way."));
    // Hidden until there is an action, so the user is not offered a reset that would do nothing.
    reset->setVisible(false);
    column->addStretch(1);
    // The scroll area takes ownership of the content, which is handed over once all the sections
    // above are in place.
    page.scroll->setWidget(page.content);

    connect(m_usageStatistics, &ToggleSwitch::toggled, this, &GeneralPreferencesTab::setUsageStatisticsShared);
    connect(m_playLatest, &ToggleSwitch::toggled, this,
            [this](bool on) { m_defaults.set(PlaybackSettingsKeys::playbackPlayLatestOnPlay, on); });
}

void GeneralPreferencesTab::setResetAction(std::function<void()> action)
{
    m_resetAction = std::move(action);
    // An empty function hides the section again, so the action can be withdrawn as well as set.
    if (QWidget* section = m_resetRow ? m_resetRow->parentWidget() : nullptr)
        section->setVisible(bool(m_resetAction));
}

// Runs the whole question synchronously: the alert blocks until it is answered, and the reset
// action is called from here. The question is asked even when no action is set; confirming it then
// has no effect.
void GeneralPreferencesTab::confirmReset()
{
    const QString name = QStringLiteral("confirm: Reset all settings");
    // opened() and closed() get the same name, so the tracker can match the two. An early return
    // added between them would leave the dialog recorded as open.
    DialogTracker::shared().opened(name);
    const int answer = DialogTracker::shared().runModalAlert(DialogTracker::ModalAlert{
        QStringLiteral("Reset all settings to defaults?"),
        QStringLiteral("This clears every Corvallet setting back to first-run state. Projects and recordings are not "
                       "affected."),
        DialogTracker::ModalAlert::Style::warning, {QStringLiteral("Reset & Relaunch"), QStringLiteral("Cancel")}});
    // The answer is matched by button position, so "Reset & Relaunch" has to stay first in the
    // list. Any other answer counts as Cancel.
    const bool confirmed = answer == DialogTracker::firstButtonResponse;
    // Reported before the action runs, because the action relaunches the application and code
    // after it may not be reached.
    DialogTracker::shared().closed(name, confirmed ? QStringLiteral("Reset & Relaunch") : QStringLiteral("Cancel"));
    if (confirmed && m_resetAction)
        m_resetAction();
}

// The queue finishes its file work before the tab goes; the answers it
// posts back find the tab gone and do nothing.
GeneralPreferencesTab::~GeneralPreferencesTab() = default;

QString GeneralPreferencesTab::playLatestCaption()
{
    return QStringLiteral(
        "Play with no recording loaded in Playback (Space, or the Play command from OSC or Companion) loads the most "
        "recently made recording in the Library and starts it. Off, Play starts nothing until you open a recording.");
}

QString GeneralPreferencesTab::usageStatisticsCaption()
{
    return QStringLiteral(
        "Sends an anonymous device id with feature usage (which integrations you use, how many recordings and their "
        "length ranges, app and OS version) to help us prioritise. Never your show names, notes, IP, video or cue "
        "data. Toggle off any time.");
}

// Asks the analytics each time instead of the switch, so the answer is the stored choice even if
// the switch has not caught up.
bool GeneralPreferencesTab::usageStatisticsShared() const
{
    return !m_analytics.isOptedOut();
}

// Serves both the switch and direct callers. After a click the switch already equals `shared` and
// is left alone. If code passes false while the switch is on, setOptedOut(true) is called, then
// the mismatch (true against false) turns the switch off.
void GeneralPreferencesTab::setUsageStatisticsShared(bool shared)
{
    // Stored by the analytics in the defaults it reads.
    m_analytics.setOptedOut(!shared);
    if (m_usageStatistics->isChecked() != shared) {
        // Keeps this update from emitting toggled, which is connected to this same method and
        // would store the choice a second time.
        const QSignalBlocker quiet(m_usageStatistics);
        m_usageStatistics->setChecked(shared);
    }
}

}  // namespace corvallet
