/*
 * Lays out the alert switch, the output folder and the backup mirror, and keeps the rows in step
 * with the app state, the mirror settings and a disk watch. User input is written to those
 * objects, and their change signals lead back to refresh(), which fills in the folder and mirror
 * rows. The alert switch stands apart, tied straight to its stored setting by a SettingBinding.
 * The disk watch is started and stopped as the section is shown and hidden, and its reports also
 * arrive through refresh(). App state, mirror settings and project manager may each be null and
 * are tested before use.
 */
#include "ui/preferences/RecordingOutputSection.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "project/ProjectManager.h"
#include "recording/MirrorSettings.h"
#include "recording/RecordingDiskWatch.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/RecordingSettingsRow.h"
#include "ui/preferences/RecordingSettingsRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The estimate always assumes a 1920 × 1080 picture, whatever the source.
constexpr int kEstimateWidth = 1920;
constexpr int kEstimateHeight = 1080;

}  // namespace

RecordingOutputSection::RecordingOutputSection(Environment env, QWidget* parent) : QWidget(parent), m_env(env)
{
    AppState* app = m_env.appState;
    MirrorSettings* mirror = m_env.mirrorSettings;
    // Without defaults in the environment the alert switch is bound to the standard ones.
    UserDefaults& defaults = m_env.defaults ? *m_env.defaults : UserDefaults::standard();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // 1. The alert switch: a stored setting the main window binds as well.
    m_alert = new ToggleSwitch(QStringLiteral("Show a “NOT RECORDING” alert over the preview when idle"), this);
    m_alert->setObjectName(QStringLiteral("notRecordingAlert"));
    m_alert->setFont(Typography::font(Typography::TextStyle::Body));
    m_alert->setAccessibleName(m_alert->text());
    m_alertSetting = new SettingBinding(defaults, QStringLiteral("live.showNotRecordingAlert"), false, this);
    m_alertSetting->bind(m_alert);
    column->addWidget(m_alert, 0, Qt::AlignLeading);

    // 2. Output folder.
    auto* output = new QWidget(this);
    auto* outputRow = new QHBoxLayout(output);
    outputRow->setContentsMargins(0, 0, 0, 0);
    outputRow->setSpacing(8);
    auto* outputText = new QVBoxLayout;
    outputText->setSpacing(2);
    // Starts empty. refresh() fills it through setPathText(), which hands the full path to the
    // object that shortens it for display.
    m_outputPath = RecordingSettingsRow::pathLabel(output);
    m_outputPath->setObjectName(QStringLiteral("outputFolderPath"));
    outputText->addWidget(m_outputPath);
    m_outputFree = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), output);
    m_outputFree->setObjectName(QStringLiteral("outputFreeSpace"));
    outputText->addWidget(m_outputFree);
    outputRow->addLayout(outputText, 1);
    m_chooseOutput = RecordingSettingsRow::smallButton(QStringLiteral("Choose…"), output);
    m_chooseOutput->setObjectName(QStringLiteral("chooseOutputFolder"));
    outputRow->addWidget(m_chooseOutput, 0, Qt::AlignVCenter);
    // labelled() makes the new row the parent of the output widget, so the parent given above is
    // only a temporary one.
    column->addWidget(RecordingSettingsRow::labelled(QStringLiteral("Output Folder"), output, false, this));

    // 3. Mirror switch.
    m_mirror = new ToggleSwitch(this);
    m_mirror->setObjectName(QStringLiteral("mirrorEnabled"));
    column->addWidget(RecordingSettingsRow::switchWithCaption(
        m_mirror, QStringLiteral("Also record to a second disk (backup mirror)"),
        QStringLiteral("Writes a full second copy live to another drive, so a main disk failure mid-show isn't fatal. A slow "
                       "mirror disk never affects the main recording. Encodes the video a second time, so it uses more CPU."),
        this));

    // 4. Mirror folder and clean copy, only while the mirror is on.
    m_mirrorDetails = new QWidget(this);
    m_mirrorDetails->setObjectName(QStringLiteral("mirrorDetails"));
    auto* details = new QVBoxLayout(m_mirrorDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    auto* folder = new QWidget(m_mirrorDetails);
    auto* folderRow = new QHBoxLayout(folder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(8);
    auto* folderText = new QVBoxLayout;
    folderText->setSpacing(2);
    m_mirrorFolder = RecordingSettingsRow::pathLabel(folder);
    m_mirrorFolder->setObjectName(QStringLiteral("mirrorFolder"));
    folderText->addWidget(m_mirrorFolder);
    m_mirrorFree = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), folder);
    m_mirrorFree->setObjectName(QStringLiteral("mirrorFreeSpace"));
    folderText->addWidget(m_mirrorFree);
    m_mirrorWarning = RecordingSettingsRow::help(QString(), Palette::orange(), folder);
    m_mirrorWarning->setObjectName(QStringLiteral("mirrorWarning"));
    folderText->addWidget(m_mirrorWarning);
    folderRow->addLayout(folderText, 1);
    m_chooseMirror = RecordingSettingsRow::smallButton(QStringLiteral("Choose…"), folder);
    m_chooseMirror->setObjectName(QStringLiteral("chooseMirrorFolder"));
    folderRow->addWidget(m_chooseMirror, 0, Qt::AlignVCenter);
    details->addWidget(RecordingSettingsRow::labelled(QStringLiteral("Mirror Folder"), folder, false, m_mirrorDetails));

    auto* clean = new QWidget(m_mirrorDetails);
    auto* cleanRow = new QHBoxLayout(clean);
    cleanRow->setContentsMargins(18, 0, 0, 0);
    m_clean = new ToggleSwitch(clean);
    m_clean->setObjectName(QStringLiteral("mirrorClean"));
    cleanRow->addWidget(RecordingSettingsRow::switchWithCaption(
        m_clean, QStringLiteral("Make the second copy clean (no overlay)"),
        QStringLiteral("The main recording keeps the burned-in overlay. The second disk gets the same take without it, a clean "
                       "archive master for editing or delivery. Same crop, same zoom, same codec."),
        clean));
    details->addWidget(clean);
    column->addWidget(m_mirrorDetails);
    // Without mirror settings the switch cannot be used, and refresh() keeps the details below it
    // hidden.
    m_mirror->setEnabled(mirror != nullptr);
    m_mirrorDetails->setVisible(false);

    // The disks behind the rows, read off the main thread.
    Scheduler& scheduler = app ? app->scheduler() : mainThreadScheduler();
    // The watch gets a function instead of fixed paths, so it can ask for the folders as they are
    // at that moment. The weak pointers let it be called after the app state or the mirror
    // settings are gone; the folder concerned then stays empty.
    m_watch = new RecordingDiskWatch(
        scheduler,
        [app = QPointer<AppState>(app), mirror = QPointer<MirrorSettings>(mirror)] {
            RecordingDiskCheck::Folders folders;
            if (app)
                folders.output = app->recordingFolder().toLocalFile();
            // A mirror that is switched off is left out, so its disk is not passed on for checking
            // even though a folder is still stored.
            if (mirror && mirror->enabled())
                folders.mirror = mirror->folder();
            return folders;
        },
        {}, this);

    connect(m_chooseOutput, &QPushButton::clicked, this, &RecordingOutputSection::chooseOutputFolder);
    connect(m_chooseMirror, &QPushButton::clicked, this, &RecordingOutputSection::chooseMirrorFolder);
    if (mirror) {
        // The switches write on a click, while refresh() sets their state from the settings. Using
        // the mirror as context also ends the connections when it is destroyed, which keeps the
        // captured raw pointer valid for as long as the handlers can run.
        connect(m_mirror, &ToggleSwitch::clicked, mirror, [mirror](bool on) { mirror->setEnabled(on); });
        connect(m_clean, &ToggleSwitch::clicked, mirror, [mirror](bool on) { mirror->setClean(on); });
        connect(mirror, &MirrorSettings::settingsChanged, this, &RecordingOutputSection::refresh);
        // A stopped watch is left alone: the section is hidden then, and showEvent() starts the
        // watch again.
        const auto recheck = [this] {
            if (m_watch->isRunning())
                m_watch->checkNow();
        };
        // These two changes alter which folder is to be checked, so they ask for new figures at
        // once instead of waiting for the next round. The clean copy changes no folder and needs
        // only the refresh() above.
        connect(mirror, &MirrorSettings::enabledChanged, this, recheck);
        connect(mirror, &MirrorSettings::folderChanged, this, recheck);
    }
    if (app) {
        // The new path is shown first; the free space follows when the check reports back through
        // reportChanged.
        connect(app, &AppState::recordingFolderChanged, this, [this] {
            refresh();
            if (m_watch->isRunning())
                m_watch->checkNow();
        });
        // Codec, quality and custom bitrate affect the estimated data rate and with it the
        // recording time shown. They move no folder, so the last disk report is used again with
        // the new rate.
        connect(app, &AppState::videoCodecChanged, this, &RecordingOutputSection::refresh);
        connect(app, &AppState::videoQualityChanged, this, &RecordingOutputSection::refresh);
        connect(app, &AppState::customBitrateMbpsChanged, this, &RecordingOutputSection::refresh);
    }
    connect(m_watch, &RecordingDiskWatch::reportChanged, this, &RecordingOutputSection::refresh);
    // Has to come after m_watch is created, because refresh() reads its report.
    refresh();
}

RecordingOutputSection::~RecordingOutputSection() = default;

// Qt can also send show and hide events when the window is restored or minimised, so start() and
// stop() may alternate many times in the life of one section.
void RecordingOutputSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_watch->start();
}

void RecordingOutputSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_watch->stop();
}

// Reads the app state, the mirror settings and the last disk report afresh and writes only to
// widgets. It relies on nothing from an earlier run, so the signals connected to it may arrive in
// any order.
void RecordingOutputSection::refresh()
{
    AppState* app = m_env.appState;
    // Bytes per second, used below to turn free space into recording time. Without app state the
    // rate is 0, and the rules called below are handed that 0.
    const double rate = app ? app->estimatedRecordingBytesPerSecond(kEstimateWidth, kEstimateHeight) : 0;
    // Holds no value as long as there is no report to show, so each use below tests it first.
    const std::optional<RecordingDiskCheck::Report>& report = m_watch->report();

    RecordingSettingsRow::setPathText(m_outputPath, app ? app->recordingFolder().toLocalFile() : QString());
    // The label keeps its last colour, so both branches set one. Otherwise a red from an earlier
    // low reading would stay on the "Checking" text.
    if (report) {
        m_outputFree->setText(RecordingSettingsRules::freeSpaceLine(report->outputFreeBytes, rate));
        PreferenceWidgets::setTextColor(m_outputFree, RecordingSettingsRules::isLowFreeSpace(report->outputFreeBytes)
                                                          ? Palette::red()
                                                          : Palette::secondary());
    } else {
        m_outputFree->setText(QStringLiteral("Checking free space…"));
        PreferenceWidgets::setTextColor(m_outputFree, Palette::secondary());
    }

    MirrorSettings* mirror = m_env.mirrorSettings;
    const bool enabled = mirror && mirror->enabled();
    m_mirror->setChecked(enabled);
    m_mirrorDetails->setVisible(enabled);
    m_clean->setChecked(mirror && mirror->clean());
    // The display text and the stored folder are separate values: a folder that was picked but not
    // kept has a display text while folder() may be empty.
    const QString display = mirror ? mirror->folderDisplay() : QString();
    if (display.isEmpty()) {
        RecordingSettingsRow::setPathText(m_mirrorFolder, QStringLiteral("No second disk chosen"));
        PreferenceWidgets::setTextColor(m_mirrorFolder, Palette::orange());
    } else {
        RecordingSettingsRow::setPathText(m_mirrorFolder, display);
        PreferenceWidgets::setTextColor(m_mirrorFolder, Palette::secondary());
    }
    // A report made before the mirror was switched on knows nothing of it.
    const bool reportCoversMirror = report && mirror && report->mirror != RecordingDiskCheck::MirrorFolder::notChosen;
    // Needs a stored folder as well as a report that covers the mirror. If only a display text
    // exists, the path is shown without a warning.
    const QString warning = reportCoversMirror && !mirror->folder().isEmpty()
                                ? RecordingSettingsRules::mirrorWarning(enabled, report, rate)
                                : QString();
    m_mirrorWarning->setText(warning);
    // An empty label is hidden so that it takes no line and no spacing in the column. The free
    // space label below is treated the same way.
    m_mirrorWarning->setVisible(!warning.isEmpty());
    const QString mirrorFree = reportCoversMirror ? RecordingSettingsRules::mirrorFreeSpaceLine(report, rate) : QString();
    m_mirrorFree->setText(mirrorFree);
    m_mirrorFree->setVisible(!mirrorFree.isEmpty());
    // A report can cover the mirror and still lack a free space figure, so the value is tested
    // before it is dereferenced. Without a figure the colour stays as it was.
    if (reportCoversMirror && report->mirrorFreeBytes)
        PreferenceWidgets::setTextColor(m_mirrorFree, RecordingSettingsRules::isLowFreeSpace(*report->mirrorFreeBytes)
                                                          ? Palette::red()
                                                          : Palette::secondary());
}

// Opens the panel at the current recording folder and waits for the answer. The path label is not
// touched here: setRecordingFolder() makes the app state signal the change, and that leads to
// refresh().
void RecordingOutputSection::chooseOutputFolder()
{
    FilePanels::OpenOptions options;
    options.message = QStringLiteral("Choose where recordings are saved");
    options.prompt = QStringLiteral("Select");
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    if (m_env.appState)
        options.directory = m_env.appState->recordingFolder().toLocalFile();
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, window());
    // No result, an empty list and an empty path all count as no choice. Leaving here keeps the
    // folder as it was and the project unmarked.
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return;
    if (m_env.appState)
        m_env.appState->setRecordingFolder(QUrl::fromLocalFile(chosen->first()));
    // Even the same folder again: the project records where its takes go.
    if (m_env.projectManager)
        m_env.projectManager->setIsDirty(true);
}

// Works like chooseOutputFolder(), but writes to the mirror settings and does not mark the project
// as changed.
void RecordingOutputSection::chooseMirrorFolder()
{
    FilePanels::OpenOptions options;
    options.message = QStringLiteral("Choose a second disk/folder to mirror recordings to");
    options.prompt = QStringLiteral("Select");
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    if (m_env.mirrorSettings)
        options.directory = m_env.mirrorSettings->folder();
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, window());
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty() || !m_env.mirrorSettings)
        return;
    const QString path = chosen->first();
    // Stored before the display text is set, so that the text set last is the path the user
    // picked.
    m_env.mirrorSettings->storeFolder(path);
    // Shown as chosen even when it could not be kept as the mirror folder.
    m_env.mirrorSettings->setFolderDisplay(path);
}

}  // namespace corvallet
