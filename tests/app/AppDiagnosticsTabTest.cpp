/*
 * Checks the Diagnostics tab at two levels. The first test feeds plain state into the tab's static
 * row builders and compares the wording, with no window or managers. The second opens the settings
 * of a running application and follows the data from the managers to the shown rows, then saves
 * three bug reports in turn: one that succeeds, one whose destination cannot exist, and one during
 * a take. A recording workspace stands in for the desktop's file manager, so each reveal can be
 * read back as a path.
 */
#include "WiredApp.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "log/AppLogManager.h"
#include "platform/desktop/Workspace.h"
#include "platform/diagnostics/TracerGate.h"
#include "support/TestSupport.h"
#include "ui/diagnostics/DiagnosticsPreferencesTab.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/OutputAuditView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace AppDiagnosticsTabTest_cpp {

using namespace corvallet;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

using Rows = QList<DiagnosticsPreferencesTab::Row>;

// Installed as the shared Workspace, it collects both single and multiple reveals in one list, in
// call order. The last entry is therefore the latest reveal, whichever method was used.
class RecordingWorkspace final : public Workspace {
public:
    void revealFile(const QString& path) override { revealed.append(path); }
    void revealFiles(const QStringList& paths) override { revealed.append(paths); }
    void openURL(const QUrl&) override {}
    QStringList revealed;
};

// Returns the first row with this label. A missing row gives a text no real row uses, so a
// comparison fails with a readable message instead of passing on an empty string.
QString valueOf(const Rows& rows, const QString& label)
{
    for (const auto& row : rows)
        if (row.first == label)
            return row.second;
    return s("<no row>");
}

}  // namespace

// The cards' rows as the Parts word them, for the states that change them.
TEST(DiagnosticsTab, RowTextsForEachState)
{
    using Tab = DiagnosticsPreferencesTab;
    // With no file, the duration of 12 and the last field's 2 are ignored: the rows read a dash
    // and "No file loaded". The frame rate is still shown, rounded to one decimal, so 29.97 reads
    // 30.0.
    const Rows idle = Tab::playbackRows({std::nullopt, 12, 29.97, s("--:--:--:--"), 2});
    EXPECT_EQ(idle, (Rows{{s("Loaded file"), s("None")}, {s("Duration"), s("\u2014")}, {s("Playback FPS"), s("30.0")},
                          {s("Current timecode"), s("--:--:--:--")}, {s("LTC extraction"), s("No file loaded")}}));
    // 7384 seconds are 2 x 3600 + 3 x 60 + 4, hence 02:03:04, and 23.976 rounds to 24.0. The path
    // is cut to its file name. The 0 at the end now means a loaded file without timecode, while a
    // 1 passed to ltcExtractionText() below gives the available text.
    const Rows loaded = Tab::playbackRows({s("/shows/a/Take 1.mov"), 7384, 23.976, s("01:00:00:00"), 0});
    EXPECT_EQ(valueOf(loaded, s("Loaded file")), s("Take 1.mov"));
    EXPECT_EQ(valueOf(loaded, s("Duration")), s("02:03:04"));
    EXPECT_EQ(valueOf(loaded, s("Playback FPS")), s("24.0"));
    EXPECT_EQ(valueOf(loaded, s("LTC extraction")), s("No timecode in recording"));
    EXPECT_EQ(Tab::ltcExtractionText(true, 1), s("Available in recording metadata"));

    // All four combinations of the two files. Metadata decides first: when it is there the state
    // is "Loaded" with or without a recovery file, and recovery counts only when metadata is
    // absent.
    const struct {
        bool metadata, recovery;
        const char* state;
    } files[] = {{false, false, "Missing"}, {false, true, "Recovery only"}, {true, true, "Loaded"}, {true, false, "Loaded"}};
    for (const auto& f : files) {
        const Rows rows = Tab::cueLoadRows(0, s("/shows/a/Take 1.corvallet-cues"), f.metadata, f.recovery, std::nullopt);
        EXPECT_EQ(rows, (Rows{{s("Cue count"), s("0")}, {s("Metadata"), s("Take 1.corvallet-cues")},
                              {s("Metadata state"), s(f.state)}, {s("Active cue"), s("None")}}));
    }
    EXPECT_EQ(valueOf(Tab::cueLoadRows(1234, std::nullopt, false, false, s("Q 12 Sunrise")), s("Metadata")), s("None"));
    EXPECT_EQ(valueOf(Tab::cueLoadRows(1234, std::nullopt, false, false, s("Q 12 Sunrise")), s("Cue count")), s("1234"));

    Tab::SignalsState signal;
    EXPECT_EQ(Tab::signalsRows(signal),
              (Rows{{s("LTC"), s("NO LTC")}, {s("Detected FPS"), s("\u2014")}, {s("Console input"), s("Off")},
                    {s("OSC control"), s("Off")}, {s("Console"), s("Unknown")}, {s("MIDI"), s("No sources")},
                    {s("MIDI sources"), s("\u2014")}}));
    // The MIDI count depends on listening, but the names do not: in the last case the row says "No
    // sources" while the known source is still named. One source takes the singular, zero and two
    // the plural.
    const struct {
        bool listening;
        QStringList sources;
        const char* midi;
        const char* names;
    } midi[] = {{true, {}, "0 sources", "\u2014"},
                {true, {s("IAC Bus 1")}, "1 source", "IAC Bus 1"},
                {true, {s("IAC Bus 1"), s("MIDI Mate")}, "2 sources", "IAC Bus 1, MIDI Mate"},
                {false, {s("IAC Bus 1")}, "No sources", "IAC Bus 1"}};
    for (const auto& m : midi) {
        signal.midiListening = m.listening;
        signal.midiSources = m.sources;
        const Rows rows = Tab::signalsRows(signal);
        EXPECT_EQ(valueOf(rows, s("MIDI")), s(m.midi));
        EXPECT_EQ(valueOf(rows, s("MIDI sources")), s(m.names));
    }
    signal.ltc = LTCStatus::weakSignal;
    signal.detectedFps = 25;
    signal.cueInputListening = true;
    signal.console = ConsoleType::eos;
    const Rows busy = Tab::signalsRows(signal);
    EXPECT_EQ(valueOf(busy, s("LTC")), s("LTC WEAK"));
    EXPECT_EQ(valueOf(busy, s("Detected FPS")), s("25.0"));
    EXPECT_EQ(valueOf(busy, s("Console input")), s("Listening"));
    EXPECT_EQ(valueOf(busy, s("Console")), s("ETC Eos"));
    EXPECT_EQ(Tab::consoleName(ConsoleType::ma3), s("GrandMA3"));

    // A saved report says where it went: the Desktop only when it is there.
    const QString home = QDir::homePath();
    // The Desktop folder is given here with a trailing slash and further down without one; a
    // report directly in it must be recognised despite the slash. An empty Desktop path must not
    // match anything, so the home folder wording is used there.
    EXPECT_EQ(Tab::savedReportText(s("/srv/u/Desktop/r.zip"), s("/srv/u/Desktop/")), s("Saved to r.zip on the Desktop."));
    EXPECT_EQ(Tab::savedReportText(home + s("/r.zip"), home + s("/Desktop")), s("Saved to r.zip in your home folder."));
    EXPECT_EQ(Tab::savedReportText(home + s("/r.zip"), QString()), s("Saved to r.zip in your home folder."));
    EXPECT_EQ(Tab::savedReportText(s("/mnt/share/r.zip"), s("/srv/u/Desktop")), s("Saved to r.zip in /mnt/share."));
}

// The running application's settings show the Diagnostics tab over its own
// managers: the rows follow them, the live log shows the newest lines,
// "Save Bug Report…" leaves an archive and its status line, and a failing
// destination says why.
TEST(AppDiagnosticsTab, TheSettingsWindowShowsTheTabAndSavesABugReport)
{
    // The test keeps its own shared pointer, so it can read the recorded paths after handing the
    // workspace over. It is installed before the application is built and taken out again at the
    // end, because the shared workspace outlives this application.
    auto workspace = std::make_shared<RecordingWorkspace>();
    Workspace::setShared(workspace);
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.window->findChild<QAction*>(s("openPreferences"))->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->tabTitles().contains(s("Diagnostics")));
    preferences->selectTab(s("Diagnostics"));
    test::processEvents();
    auto* tab = qobject_cast<DiagnosticsPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(preferences->findChildren<OutputAuditView*>().size(), 1);  // the trail lives in this tab only
    EXPECT_GE(tab->outputAuditView()->minimumHeight(), 320);

    // Cue load: the rows read the application's cue manager and the disk.
    const QString folder = test::makeTempDir(s("diagtab"));
    const QString recovery = folder + s("/.Take 1.recovery");
    QFile file(recovery);
    // The recovery file exists on disk but is empty, and the metadata file is never created. The
    // state must come out as "Recovery only", although the metadata path is set and its name is
    // shown.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CueManager& cues = app.managers->cueManager();
    cues.setMetadataURL(folder + s("/Take 1.corvallet-cues"));
    cues.setRecoveryURL(recovery);
    EXPECT_TRUE(test::waitUntil([&] { return valueOf(tab->shownCueLoadRows(), s("Metadata state")) == s("Recovery only"); }));
    EXPECT_EQ(valueOf(tab->shownCueLoadRows(), s("Metadata")), s("Take 1.corvallet-cues"));
    EXPECT_EQ(valueOf(tab->shownCueLoadRows(), s("Cue count")), QString::number(cues.cues().size()));

    // Signals follow the application state.
    app.managers->appState().setDetectedFps(25.0);
    EXPECT_TRUE(test::waitUntil([&] { return valueOf(tab->shownSignalsRows(), s("Detected FPS")) == s("25.0"); }));

    // The live log: the newest line at the bottom, coloured by its level.
    app.managers->log().log(s("WARN"), s("DiagnosticsTest"), s("a warning for the live box"));
    // Log lines reach the tab with some delay, so this polls. The emptiness check comes first
    // because last() on an empty list is not allowed. The text is matched by its end, leaving
    // whatever precedes the level open.
    EXPECT_TRUE(test::waitUntil([&] {
        return !tab->shownLogLines().isEmpty()
               && tab->shownLogLines().last().endsWith(s(" [WARN] DiagnosticsTest: a warning for the live box"));
    }));
    EXPECT_LE(tab->shownLogLines().size(), DiagnosticsPreferencesTab::liveLogLines);

    tab->revealLogsButton()->click();
    ASSERT_FALSE(workspace->revealed.isEmpty());
    EXPECT_EQ(workspace->revealed.last(), app.managers->log().fileURL());

    // "Save Bug Report…": the progress text at once, then the archive's name.
    const QString desktop = test::makeTempDir(s("desktop"));
    BlackBoxReport::Options options;
    options.destinationFolder = desktop;
    options.stacksAllowed = false;  // the stack tools are the report's own tests' concern
    // A window of zero keeps the report from spending time on sampling, as the contents of the
    // sample do not matter for the first two saves.
    options.sampleWindow = std::chrono::seconds(0);
    tab->setReportOptions(options);
    EXPECT_FALSE(tab->bugReportStatus().has_value());
    QSignalSpy finished(tab, &DiagnosticsPreferencesTab::bugReportFinished);
    tab->saveBugReportButton()->click();
    // Read straight after the click, before the event loop runs again, so the progress text must
    // be set inside the click handler itself and not by a later event.
    EXPECT_EQ(tab->bugReportStatus(), s("Building report bundle\u2026"));
    EXPECT_TRUE(tab->statusLabel()->isVisibleTo(tab));
    // Building the archive takes longer than the default wait may allow, so each save gets up to
    // sixty seconds. The spy's count keeps growing over the three saves: 1, 2, then 3.
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(60)));
    const QStringList archives = QDir(desktop).entryList({s("*.zip")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << tab->bugReportStatus().value_or(QString()).toStdString();
    // The test's folder is not the Desktop: the status names where it went.
    EXPECT_EQ(tab->bugReportStatus(), s("Saved to ") + archives.first() + s(" in ") + desktop + s("."));
    EXPECT_EQ(tab->statusLabel()->text(), *tab->bugReportStatus());
    EXPECT_EQ(workspace->revealed.last(), QDir(desktop).filePath(archives.first()));

    // A destination under a file fails, and says so.
    QFile blocker(desktop + s("/file"));
    // A regular file is put where the destination path needs a folder. No directory can be created
    // beneath a file, so the save fails whatever rights the user running the tests has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    options.destinationFolder = desktop + s("/file/Desktop");
    tab->setReportOptions(options);
    tab->saveBugReportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(tab->bugReportStatus().value_or(QString()).startsWith(s("Bug report failed: ")));
    // Longer than the bare prefix means that a reason follows it, without tying the test to the
    // system's wording.
    EXPECT_GT(tab->bugReportStatus()->size(), s("Bug report failed: ").size());

    // Saved while a take is being finished: what may be sampled is decided
    // as the sample is taken. The main thread's stack costs no stop and is
    // kept; every thread's waits for the take to end.
    options.destinationFolder = desktop + s("/during-take");
    ASSERT_TRUE(QDir().mkpath(options.destinationFolder));
    // Stack collection has to be switched on for this save, since both lines looked for in the
    // sample come from the stack part of the report.
    options.stacksAllowed = true;
    tab->setReportOptions(options);
    app.managers->appState().setIsFinalizingRecording(true);
    // The state flag and the tracer gate are both raised before the click and lowered only after
    // the third finish. The decision falls when the sample is taken, so lowering either one
    // earlier could let the report see no take at all.
    TracerGate::setBusy(TracerGate::Reason::take, true);
    tab->saveBugReportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 3; }, std::chrono::seconds(60)));
    TracerGate::setBusy(TracerGate::Reason::take, false);
    app.managers->appState().setIsFinalizingRecording(false);
    const QStringList duringTake = QDir(options.destinationFolder).entryList({s("*.zip")}, QDir::Files);
    ASSERT_EQ(duringTake.size(), 1) << tab->bugReportStatus().value_or(QString()).toStdString();
    QProcess unzip;
    // The pattern goes to unzip as it is, with no shell to expand it, and unzip matches it against
    // the archive's entries whatever their top folder is called. With -p the entry is written to
    // standard output, so nothing is unpacked to disk.
    unzip.start(s("unzip"), {s("-p"), QDir(options.destinationFolder).filePath(duringTake.first()), s("*/cpu-sample.txt")});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    const QString sample = QString::fromUtf8(unzip.readAllStandardOutput());
    // On Linux the main thread's id equals the process id, so this line identifies the one stack
    // that is kept during a take.
    EXPECT_TRUE(sample.contains(s("TID %1:").arg(::getpid()))) << sample.toStdString();
    EXPECT_TRUE(sample.contains(s("Call stacks of the other threads left out: a take was recording or being finished")))
        << sample.toStdString();
    Workspace::setShared(nullptr);
}

}  // namespace AppDiagnosticsTabTest_cpp
