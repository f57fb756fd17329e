/*
 * Builds the preferences page for cue stills, note stills and session reports, and keeps its
 * controls in step with the application state. Data runs in a circle: a user's change goes
 * straight to a setter of the state, and the state's change signals call `refresh()`, which reads
 * the settings back into the widgets. While it does so the controls' signals are blocked, so
 * reading never turns into writing. The constructor creates all widgets before it connects
 * anything, and ends with a first refresh. Without an application state the page is still built,
 * but its controls are not wired.
 */
#include "ui/preferences/ReportsPreferencesTab.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "ui/environment/Environment.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

// The label is created without a parent; the layout it is added to gives it one, so callers must
// place it in a layout. Wrapping lets long help texts grow downwards instead of widening the page.
QLabel* reportsPreferencesCaption(const QString& text)
{
    QLabel* label = PreferenceWidgets::label(text, Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    label->setWordWrap(true);
    return label;
}

QFrame* reportsPreferencesDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setContentsMargins(0, 2, 0, 2);
    return line;
}


}  // namespace

ReportsPreferencesTab::ReportsPreferencesTab(Environment& env, QWidget* parent) : QWidget(parent), m_state(env.appState)
{
    setObjectName(QStringLiteral("ReportsPreferencesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(12);

    // Cue Snapshots.
    auto* stills = new QGroupBox(tr("Cue Snapshots"));
    auto* stillsRow = new QHBoxLayout(stills);
    QLabel* stillsTitle = PreferenceWidgets::label(tr("Cue Snapshots"), Typography::font(Typography::TextStyle::Body),
                                                   Palette::primary());
    stillsTitle->setFixedWidth(140);
    stillsRow->addWidget(stillsTitle, 0, Qt::AlignTop);
    auto* stillsColumn = new QVBoxLayout;
    stillsColumn->setSpacing(8);
    m_cueSnapshots = new QCheckBox(tr("Capture JPEG snapshot of each lighting cue"));
    stillsColumn->addWidget(m_cueSnapshots);
    // One container holds the delay row, the Eos rule and their help texts, so `refresh()` can
    // hide them together when cue snapshots are off.
    m_cueDetails = new QWidget;
    auto* details = new QVBoxLayout(m_cueDetails);
    // The container adds no margins of its own, which keeps its contents aligned with the checkbox
    // above it.
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    auto* delayRow = new QHBoxLayout;
    delayRow->setSpacing(8);
    delayRow->addWidget(PreferenceWidgets::label(tr("Snapshot delay"), Typography::systemFont(12), Palette::primary()));
    m_delay = new QSlider(Qt::Horizontal);
    m_delay->setRange(0, 20);  // half seconds: 0 to 10 s in steps of 0.5
    m_delay->setSingleStep(1);
    // A page step is two half seconds, so it moves the delay by 1 s.
    m_delay->setPageStep(2);
    m_delay->setFixedWidth(160);
    delayRow->addWidget(m_delay);
    m_delayText = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary());
    // The fixed width keeps the row steady while the text changes between, for example, "9.5 s"
    // and "10.0 s".
    m_delayText->setFixedWidth(36);
    delayRow->addWidget(m_delayText);
    delayRow->addStretch(1);
    details->addLayout(delayRow);
    details->addWidget(reportsPreferencesCaption(
        tr("Snapshots saved to <recording>_snapshots/, in the show's Snapshots folder or beside the video (Project "
           "Settings > Files).")));
    m_eos = new QCheckBox(tr("ETC Eos: snapshot after the cue finishes fading"));
    details->addWidget(m_eos);
    details->addWidget(reportsPreferencesCaption(
        tr("Eos reports each cue's fade time, so its snapshot is taken once the fade finishes, showing the final look, "
           "instead of after the fixed delay. Other consoles use the delay above.")));
    stillsColumn->addWidget(m_cueDetails);
    stillsColumn->addWidget(reportsPreferencesDivider());
    m_noteSnapshots = new QCheckBox(tr("Capture a still when a note is made"));
    stillsColumn->addWidget(m_noteSnapshots);
    stillsColumn->addWidget(reportsPreferencesCaption(
        tr("Grabs the camera frame whenever a note is created (from the app, a phone, or a console). View and draw on "
           "it from the Notes panel in playback. Saved to <recording>_note_snapshots/.")));
    stillsRow->addLayout(stillsColumn, 1);
    column->addWidget(stills);

    // Session Reports.
    auto* reports = new QGroupBox(tr("Session Reports"));
    auto* reportsColumn = new QVBoxLayout(reports);
    reportsColumn->setSpacing(8);
    m_autoExport = new QCheckBox(tr("Auto-export PDF summary after each recording"));
    reportsColumn->addWidget(m_autoExport);
    // Like the cue details, this wrapper exists so that the folder controls and their caption can
    // be hidden as one.
    m_folderRow = new QWidget;
    auto* folderColumn = new QVBoxLayout(m_folderRow);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(8);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    QLabel* saveTo = PreferenceWidgets::label(tr("Save to"), Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    saveTo->setFixedWidth(70);
    folderRow->addWidget(saveTo);
    auto* path = new PlainLabel;
    path->setFont(Typography::monospacedFont(11));
    PreferenceWidgets::setTextColor(path, Palette::secondary());
    path->setMinimumWidth(120);
    // An ignored horizontal size hint stops a long path from forcing the window wider. The label
    // takes whatever the row has left, through its stretch of 1, but not less than the 120 minimum
    // set above.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_folder = path;
    folderRow->addWidget(m_folder, 1);
    m_choose = new QPushButton(tr("Choose…"));
    // Connected whether or not there is a state, because the slot checks for that itself.
    connect(m_choose, &QPushButton::clicked, this, &ReportsPreferencesTab::chooseAutoExportFolder);
    folderRow->addWidget(m_choose);
    folderColumn->addLayout(folderRow);
    folderColumn->addWidget(reportsPreferencesCaption(
        tr("PDFs are exported automatically when recording stops, including scheduled recordings.")));
    reportsColumn->addWidget(m_folderRow);
    reportsColumn->addWidget(reportsPreferencesDivider());
    reportsColumn->addWidget(
        reportsPreferencesCaption(tr("Report content, company name and show logo are set per show in Project Settings.")));
    reportsColumn->addWidget(reportsPreferencesDivider());
    m_email = new QCheckBox(tr("Email report to the show team when finished (asks first)"));
    reportsColumn->addWidget(m_email);
    reportsColumn->addWidget(reportsPreferencesCaption(
        tr("Recipients are the show team in Project Settings → Notes. You'll be asked to confirm before anything is "
           "sent, and must be signed in to your account.")));
    column->addWidget(reports);
    column->addStretch(1);

    // The state serves as the receiver or context object of these connections, so Qt drops them if
    // it is destroyed.
    if (AppState* state = m_state) {
        // `toggled` is emitted for changes made by code as well as by the user, which is why
        // `refresh()` has to block the boxes before it sets them.
        connect(m_cueSnapshots, &QCheckBox::toggled, state, &AppState::setCueSnapshotsEnabled);
        connect(m_eos, &QCheckBox::toggled, state, &AppState::setEosCueSnapshotAfterTransition);
        connect(m_noteSnapshots, &QCheckBox::toggled, state, &AppState::setNoteSnapshotsEnabled);
        connect(m_autoExport, &QCheckBox::toggled, state, &AppState::setAutoExportReports);
        connect(m_email, &QCheckBox::toggled, state, &AppState::setAutoEmailSessionReport);
        // Every position of the slider is stored, also while it is dragged.
        connect(m_delay, &QSlider::valueChanged, state, [state](int halves) { state->setCueSnapshotDelay(halves / 2.0); });
        // The braced list works only while all the signals have the same member-pointer type. A
        // signal with a different signature needs a connect call of its own.
        for (auto signal : {&AppState::cueSnapshotsEnabledChanged, &AppState::cueSnapshotDelayChanged,
                            &AppState::eosCueSnapshotAfterTransitionChanged, &AppState::noteSnapshotsEnabledChanged,
                            &AppState::autoExportReportsChanged, &AppState::autoEmailSessionReportChanged,
                            &AppState::autoExportFolderChanged})
            connect(state, signal, this, &ReportsPreferencesTab::refresh);
    }
    // The signals report later changes only, so the stored values have to be loaded once here.
    // This must come after all the widgets exist, since `refresh()` uses them without checking.
    refresh();
}

QString ReportsPreferencesTab::delayText(double seconds)
{
    // One decimal is enough for the slider's half-second steps: position 5 stands for 2.5 and
    // reads "2.5 s".
    return QString::asprintf("%.1f s", seconds);
}

void ReportsPreferencesTab::chooseAutoExportFolder()
{
    if (!m_state)
        return;
    FilePanels::OpenOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.prompt = tr("Select Folder");
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, window());
    // No result and an empty list are treated alike: the folder in use stays as it is.
    if (!chosen || chosen->isEmpty())
        return;
    // Setting the folder also stores its reference for the next start.
    m_state->setAutoExportFolder(QUrl::fromLocalFile(chosen->first()));
}

void ReportsPreferencesTab::refresh()
{
    AppState* state = m_state;
    if (!state)
        return;
    // The blockers last until the function returns. Without them, setting the slider would store
    // its rounded value: a delay of 1.3 s would land on position 3 and be written back as 1.5 s.
    const QSignalBlocker a(m_cueSnapshots);
    const QSignalBlocker b(m_eos);
    const QSignalBlocker c(m_noteSnapshots);
    const QSignalBlocker d(m_autoExport);
    const QSignalBlocker e(m_email);
    const QSignalBlocker f(m_delay);
    m_cueSnapshots->setChecked(state->cueSnapshotsEnabled());
    m_eos->setChecked(state->eosCueSnapshotAfterTransition());
    m_noteSnapshots->setChecked(state->noteSnapshotsEnabled());
    m_autoExport->setChecked(state->autoExportReports());
    m_email->setChecked(state->autoEmailSessionReport());
    const double delay = state->cueSnapshotDelay();
    // Clamping comes before the conversion to half seconds, so the result stays within the
    // slider's 0 to 20. A delay of 2.0 gives position 4, 1.3 gives 2.6 and rounds to 3, and 12
    // ends at 20.
    m_delay->setValue(int(std::lround(std::clamp(delay, 0.0, 10.0) * 2)));
    // The label shows the stored delay, not the slider's position, so 1.3 reads "1.3 s" although
    // the slider stands at 1.5. It is written nowhere else, so during a drag it follows by way of
    // the state's change signal.
    m_delayText->setText(delayText(delay));
    // Hiding the details leaves the delay and the Eos setting untouched; they reappear with their
    // stored values.
    m_cueDetails->setVisible(state->cueSnapshotsEnabled());
    m_folderRow->setVisible(state->autoExportReports());
    MiddleElidedText::set(m_folder, state->autoExportFolder().toLocalFile());
}

}  // namespace corvallet
