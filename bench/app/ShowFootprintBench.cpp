// The application's memory over what a stage manager does after a show: the
// application as main() builds it (the test harness's WiredApp: every
// manager, the wiring, the main window shown on Qt's offscreen platform, its
// menu), in a home of its own, with the Test Pattern camera (1080p25), H.264
// at the default quality and every server on (cue and remote-control OSC,
// the crew notes page, the stage display, PSN, TimeWarp) on free ports of
// 127.0.0.1, a show open. Each step is taken as a person takes it:
//
//   take     Session > Start Recording, --take-seconds later Session > Stop
//            Recording; waits for the live screen's finalisation.
//   export   File > Recent Recordings > the take (Playback), File > Export
//            Recording..., In and Out typed into the sheet (a 6 s clip from
//            the middle of the take), Export... with the sheet's defaults,
//            the save panel answered; waits for the finished card, Close.
//   report 1 Session > Export Session Summary..., Export PDF..., the save
//            panel answered; waits for the PDF written.
//   report 2 File > Generate Reports..., Choose Folder... with the sheet's
//            defaults, the folder panel answered; waits for the batch, Done.
//
// The file panels are answered by the scripted panels the tests use (the
// desktop's panels are dialogs of their own); nothing else stands in.
//
// The footprint (RssAnon + RssShmem + VmSwap of /proc/self/status, as the
// application's own memory line reads it), the resident set (VmRSS) and the
// thread count are read once a second by a thread of the bench (one thread
// more than the application has), the event loop running all the while.
// Each step settles for --settle-seconds; its figure is the median of the
// last ten samples of the settle.
//
//   bench_app_show_footprint [--take-seconds=600] [--settle-seconds=30] [--hold]
//
// --hold ends the process with SIGKILL once the table is printed, everything
// still alive (under heaptrack, what is live then is reported as leaked).
#include "FootprintBenchSupport.h"
#include "app/WiredApp.h"
#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "model/SessionType.h"
#include "foundation/AppInfo.h"
#include "foundation/HeapPolicy.h"
#include "log/AppLogManager.h"
#include "osc/OSCPacket.h"
#include "platform/diagnostics/ProcessMemory.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/exportsheets/ExportTimingSheet.h"
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/Theme.h"
#include "ui/live/LiveTakeController.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "video/CameraManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvallet;

namespace {

struct Options {
    int takeSeconds = 600;
    int settleSeconds = 30;
    bool hold = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const auto value = [&](const char* name) { return bench::integerOption(argument, name); };
        if (auto v = value("take-seconds"))
            options.takeSeconds = std::max(20, *v);
        else if (auto v = value("settle-seconds"))
            options.settleSeconds = std::max(10, *v);
        else if (argument == QLatin1String("--hold"))
            options.hold = true;
        else
            std::fprintf(stderr, "ignored argument %s\n", argv[i]);
    }
    return options;
}

// The steps the samples are filed under.
enum class Phase { starting, idle, take, finishing, afterTake, opening, exporting, afterExport, report1,
                   afterReport1, report2, afterReport2 };

struct Sample {
    Phase phase;
    double seconds;  // since the sampler started
    double footprint;  // MB
    double resident;   // MB
    int threads;
};

// Reads this process' /proc status once a second on a thread of its own.
class Sampler {
public:
    Sampler()
    {
        m_clock.start();
        m_thread = std::thread([this] { run(); });
    }
    ~Sampler()
    {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void setPhase(Phase phase) { m_phase.store(phase); }

    std::vector<Sample> samples(Phase phase) const
    {
        std::lock_guard guard(m_lock);
        std::vector<Sample> matching;
        for (const Sample& sample : m_samples)
            if (sample.phase == phase)
                matching.push_back(sample);
        return matching;
    }
    std::optional<Sample> latest() const
    {
        std::lock_guard guard(m_lock);
        return m_samples.empty() ? std::nullopt : std::optional(m_samples.back());
    }

private:
    void run()
    {
        std::unique_lock guard(m_lock);
        while (!m_stopping) {
            guard.unlock();
            const std::optional<Sample> sample = read();
            guard.lock();
            if (sample)
                m_samples.push_back(*sample);
            m_wake.wait_for(guard, std::chrono::seconds(1), [this] { return m_stopping; });
        }
    }

    std::optional<Sample> read() const
    {
        const std::optional<bench::StatusFigures> figures = bench::readStatus();
        if (!figures)
            return std::nullopt;
        return Sample{m_phase.load(), double(m_clock.elapsed()) / 1e3, figures->footprint, figures->resident,
                      figures->threads};
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Sample> m_samples;
    std::atomic<Phase> m_phase{Phase::starting};
    QElapsedTimer m_clock;
    bool m_stopping = false;
    std::thread m_thread;
};

// One row of the table: a settled step, or a step's run (median and peak).
struct Row {
    QString name;
    double footprint = 0, resident = 0;
    int threads = 0;
    double peak = 0, peakResident = 0;
    bool hasPeak = false;
};

// The median of the last ten samples of a settle.
Row settledRow(const QString& name, const std::vector<Sample>& samples)
{
    Row row{name};
    const std::size_t from = samples.size() > 10 ? samples.size() - 10 : 0;
    std::vector<double> footprints, residents;
    for (std::size_t i = from; i < samples.size(); ++i) {
        footprints.push_back(samples[i].footprint);
        residents.push_back(samples[i].resident);
    }
    row.footprint = bench::median(footprints);
    row.resident = bench::median(residents);
    row.threads = samples.empty() ? 0 : samples.back().threads;
    return row;
}

// The median from `skipSeconds` into the run on, and the peak over all of it.
Row runRow(const QString& name, const std::vector<Sample>& samples, double skipSeconds)
{
    Row row{name};
    row.hasPeak = true;
    if (samples.empty())
        return row;
    const double start = samples.front().seconds;
    std::vector<double> footprints, residents, threads;
    for (const Sample& sample : samples) {
        row.peak = std::max(row.peak, sample.footprint);
        row.peakResident = std::max(row.peakResident, sample.resident);
        if (sample.seconds - start >= skipSeconds || samples.size() == 1) {
            footprints.push_back(sample.footprint);
            residents.push_back(sample.resident);
            threads.push_back(sample.threads);
        }
    }
    row.footprint = bench::median(footprints);
    row.resident = bench::median(residents);
    row.threads = int(bench::median(threads));
    return row;
}

class ShowFootprint {
public:
    explicit ShowFootprint(const Options& options) : m_options(options) {}

    int exec()
    {
        FilePanels::setShared(m_panels);
        const int result = steps();
        if (result == 0 && m_options.hold) {
            // A crash guard left armed would have its relaunch helper start
            // the bench again once the process ends.
            if (CrashRecoveryManager::shared().isArmed())
                CrashRecoveryManager::shared().disarm();
            std::printf("\n--hold: ending with SIGKILL, everything still alive\n");
            std::fflush(stdout);
            std::fflush(stderr);
            test::removeIsolatedRoot();
            ::raise(SIGKILL);
        }
        if (m_app)
            m_app->managers->cameraManager().stopSession();
        m_app.reset();
        FilePanels::setShared(nullptr);
        return result;
    }

private:
    int steps()
    {
        // The answers a returning user gave at an earlier launch, and usage
        // analytics at a closed port of this machine.
        UserDefaults& standard = UserDefaults::standard();
        standard.set(QStringLiteral("corvallet.crashreporter.consentAsked"), true);
        standard.set(QStringLiteral("corvallet.crashreporter.enabled"), false);
        standard.set(QStringLiteral("corvallet.cloud.baseURL"), QStringLiteral("http://127.0.0.1:9"));
        const bench::ServerPorts ports;
        m_cuePort = ports.cue;
        m_controlPort = ports.control;
        m_app = std::make_unique<test::WiredApp>([&](UserDefaults& d) { bench::setEveryServerOn(d, ports); },
            test::WiredApp::Windows::shownMainWindow);
        keepLogLines(m_app->log);
        keepLogLines(AppLogManager::shared());
        AppManagers& m = *m_app->managers;
        AppState& state = m.appState();
        CameraManager& camera = m.cameraManager();

        // A show open, as New Project leaves it.
        const QString showFolder = QDir::homePath() + QStringLiteral("/Documents/Hamlet");
        QDir().mkpath(showFolder);
        m.projectManager().createProjectInBackground(QUrl::fromLocalFile(showFolder + QStringLiteral("/Hamlet.qvshow")),
                                                     {}, state);
        if (!waitFor([&] { return m.projectManager().projectURL().has_value(); }, 60))
            return fail("the show was not created");
        // The live picture flowing on the shown main window.
        if (!waitFor([&] { return camera.lastVideoFrameWallTime() > 0; }, 60))
            return fail("the live picture did not start");
        const double firstFrame = camera.lastVideoFrameWallTime();
        if (!waitFor([&] { return camera.lastVideoFrameWallTime() > firstFrame + 1; }, 30))
            return fail("the live picture does not flow");
        const QSizeF size = camera.activeSourceSize();
        std::printf("Camera %s %.0fx%.0f at %.1f fps, %s %s, session %s; take %d s, settle %d s\n",
                    camera.selectedCamera() ? qPrintable(camera.selectedCamera()->localizedName()) : "none",
                    size.width(), size.height(), camera.currentCameraFPS().value_or(0),
                    state.videoCodec() == VideoCodec::h264 ? "H.264" : "other codec",
                    state.videoQuality() == VideoQuality::medium ? "Medium" : "other quality",
                    qPrintable(builtInFileWord(state.sessionType())), m_options.takeSeconds,
                    m_options.settleSeconds);
        std::fflush(stdout);

        m_sampler.setPhase(Phase::idle);
        runFor(20);
        m_rows.push_back(settledRow(QStringLiteral("idle"), m_sampler.samples(Phase::idle)));
        note(m_rows.back());

        if (const int failed = take())
            return failed;
        if (const int failed = exportClip())
            return failed;
        if (const int failed = sessionSummary())
            return failed;
        if (const int failed = reportBatch())
            return failed;
        printTable();
        return 0;
    }

    int take()
    {
        AppState& state = m_app->managers->appState();
        LiveTakeController* controller = m_app->delegate->liveScreen()->takeController();
        bool started = false, startAnswered = false;
        std::optional<std::pair<bool, QString>> finalised;
        QObject context;
        QObject::connect(controller, &LiveTakeController::startFinished, &context, [&](bool ok) {
            startAnswered = true;
            started = ok;
        });
        QObject::connect(controller, &LiveTakeController::finalizationFinished, &context,
                         [&](bool completed, const QString& path) { finalised = std::pair(completed, path); });
        QAction* record = menuItem(QStringLiteral("Session"), QStringLiteral("Start Recording"));
        if (!record || !record->isEnabled())
            return fail("Session > Start Recording is not there or not enabled");
        record->trigger();
        if (!waitFor([&] { return startAnswered; }, 120) || !started)
            return fail("the take did not start");
        if (!waitFor([&] { return state.isRecording(); }, 60))
            return fail("the take does not record");
        m_sampler.setPhase(Phase::take);
        // The lighting desk fires a cue every 5 s; a note from the crew every 30 s.
        QUdpSocket desk;
        int fired = 0;
        QTimer cues;
        cues.setInterval(5000);
        QObject::connect(&cues, &QTimer::timeout, &context, [&] {
            ++fired;
            send(desk, m_cuePort, QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(fired),
                 QStringLiteral("Cue %1").arg(fired));
            if (fired % 6 == 0)
                send(desk, m_controlPort, QStringLiteral("/corvallet/note/lighting"),
                     QStringLiteral("Note %1: the chair spot came in late").arg(fired / 6));
        });
        cues.start();
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < qint64(m_options.takeSeconds) * 1000) {
            runForMs(std::min<qint64>(30000, qint64(m_options.takeSeconds) * 1000 - elapsed.elapsed()));
            if (const std::optional<Sample> now = m_sampler.latest())
                std::printf("take %4lld s: %.0f MB (resident %.0f MB), %d threads\n", elapsed.elapsed() / 1000,
                            now->footprint, now->resident, now->threads);
            std::fflush(stdout);
        }
        cues.stop();
        const qsizetype cuesKept = m_app->managers->cueManager().liveCues().size();
        const qsizetype notesKept = m_app->managers->cueManager().notes().size();
        m_sampler.setPhase(Phase::finishing);
        QAction* stop = menuItem(QStringLiteral("Session"), QStringLiteral("Stop Recording"));
        if (!stop)
            return fail("Session > Stop Recording is not there");
        stop->trigger();
        if (!waitFor([&] { return finalised.has_value(); }, 300))
            return fail("the take's finalisation did not finish");
        if (!finalised->first)
            return fail("the take's movie was not finished");
        m_takePath = finalised->second;
        std::printf("take finalised: %s (%.0f MB), %d cues and %d notes sent, %lld cues and %lld notes kept\n",
                    qPrintable(m_takePath), double(QFileInfo(m_takePath).size()) / 1e6, fired, fired / 6,
                    qlonglong(cuesKept), qlonglong(notesKept));
        m_rows.push_back(runRow(QStringLiteral("take (median from 20 s, peak)"), m_sampler.samples(Phase::take), 20));
        settle(Phase::afterTake, QStringLiteral("after the take"));
        return 0;
    }

    int exportClip()
    {
        AppState& state = m_app->managers->appState();
        m_sampler.setPhase(Phase::opening);
        // File > Recent Recordings > the take: Playback with the take loaded.
        const QUrl take = QUrl::fromLocalFile(m_takePath);
        QAction* recent = nullptr;
        waitFor(
            [&] {
                recent = recentRecording(take);
                return recent != nullptr;
            },
            120);
        if (!recent)
            return fail("the take is not among File > Recent Recordings");
        recent->trigger();
        QPointer<PlaybackView> screen;
        if (!waitFor(
                [&] {
                    screen = qobject_cast<PlaybackView*>(m_app->window->contentView()->screenHost()->modeScreen());
                    return state.modeState() == AppMode::playback && screen && screen->isPlaybackReady();
                },
                120))
            return fail("the take did not open in Playback");

        QAction* exportItem = menuItem(QStringLiteral("File"), QStringLiteral("Export Recording\u2026"));
        if (!exportItem || !exportItem->isEnabled())
            return fail("File > Export Recording... is not there or not enabled");
        exportItem->trigger();
        QPointer<ExportSheet> sheet;
        if (!waitFor(
                [&] {
                    sheet = screen ? screen->findChild<ExportSheet*>() : nullptr;
                    return sheet && sheet->isVisible() && sheet->isLoaded() && sheet->model().duration() > 0;
                },
                120))
            return fail("the export sheet did not open and load");
        // Six seconds from the middle of the take, typed into In and Out.
        const int in = m_options.takeSeconds / 2;
        type(sheet->inField(), QString::number(in));
        type(sheet->outField(), QString::number(in + 6));
        if (std::abs(sheet->model().outPoint() - sheet->model().inPoint() - 6) > 0.05)
            return fail("the export sheet did not take the typed range");
        const QString clip = QDir::homePath() + QStringLiteral("/Documents/Hamlet/Clip.mp4");
        m_panels->answerSave(clip);
        if (!sheet->exportButton()->isEnabled())
            return fail("the export sheet's Export button is not enabled");
        // A look at the sheet's preview and settings before Export.
        runFor(5);
        m_rows.push_back(runRow(QStringLiteral("take open in Playback, export sheet open (median, peak)"),
                                m_sampler.samples(Phase::opening), 0));
        m_sampler.setPhase(Phase::exporting);
        QElapsedTimer clock;
        clock.start();
        sheet->exportButton()->click();
        if (!waitFor([&] { return !sheet || sheet->model().finished() || sheet->model().error(); }, 600))
            return fail("the export did not finish");
        if (!sheet || !sheet->model().finished())
            return fail(sheet && sheet->model().error() ? qPrintable(*sheet->model().error())
                                                       : "the export sheet went without finishing");
        std::printf("export finished in %.1f s: %s (%.1f MB, %s)\n", double(clock.elapsed()) / 1e3,
                    qPrintable(*sheet->model().finished()), double(QFileInfo(*sheet->model().finished()).size()) / 1e6,
                    sheet->model().mustReencode() ? "re-encoded" : "copied");
        sheet->closeButton()->click();
        if (!waitFor([&] { return !sheet || !sheet->isVisible(); }, 30))
            return fail("the export sheet did not close");
        m_rows.push_back(runRow(QStringLiteral("export run (median, peak)"), m_sampler.samples(Phase::exporting), 0));
        settle(Phase::afterExport, QStringLiteral("after the export"));
        return 0;
    }

    int sessionSummary()
    {
        m_sampler.setPhase(Phase::report1);
        QElapsedTimer clock;
        clock.start();
        const QPointer<ExportTimingSheet> sheet =
            openSheet<ExportTimingSheet>(QStringLiteral("Session"), QStringLiteral("Export Session Summary\u2026"));
        if (!sheet)
            return fail("Session > Export Session Summary... did not open its sheet");
        const QString pdf = QDir::homePath() + QStringLiteral("/Documents/Hamlet/Summary.pdf");
        m_panels->answerSave(pdf);
        sheet->exportButton()->click();
        const QString written = QStringLiteral("Exported session summary PDF: ") + pdf;
        if (!waitFor([&] { return logHas(written) || logHas(QStringLiteral("Session summary PDF export failed"))
                                      || logHas(QStringLiteral("Session summary PDF: render failed")); },
                     300))
            return fail("the session summary PDF was not written");
        if (!logHas(written))
            return fail("the session summary PDF failed (see the log)");
        std::printf("session summary written in %.1f s: %s (%.0f kB)\n", double(clock.elapsed()) / 1e3, qPrintable(pdf),
                    double(QFileInfo(pdf).size()) / 1e3);
        waitFor([&] { return !sheet; }, 30);
        settle(Phase::afterReport1, QStringLiteral("after the session summary"));
        return 0;
    }

    int reportBatch()
    {
        m_sampler.setPhase(Phase::report2);
        QElapsedTimer clock;
        clock.start();
        const QPointer<GenerateReportsSheet> sheet =
            openSheet<GenerateReportsSheet>(QStringLiteral("File"), QStringLiteral("Generate Reports\u2026"));
        if (!sheet)
            return fail("File > Generate Reports... did not open its sheet");
        const QString folder = QDir::homePath() + QStringLiteral("/Documents/Hamlet/Reports");
        QDir().mkpath(folder);
        m_panels->answerOpen(QStringList{folder});
        if (!sheet->chooseButton()->isEnabled())
            return fail("the reports sheet has nothing chosen");
        sheet->chooseButton()->click();
        if (!waitFor([&] { return !sheet || sheet->step() == GenerateReportsSheet::Step::done; }, 300))
            return fail("the reports batch did not finish");
        if (!sheet)
            return fail("the reports sheet went before its batch finished");
        std::printf("reports batch finished in %.1f s\n", double(clock.elapsed()) / 1e3);
        for (const ReportResult& result : sheet->results()) {
            if (!result.succeeded())
                return fail(qPrintable(QStringLiteral("the report %1 failed: %2")
                                           .arg(reportKindName(result.kind), result.error.value_or(QString()))));
            std::printf("report written: %s (%.0f kB)\n", qPrintable(*result.path),
                        double(QFileInfo(*result.path).size()) / 1e3);
        }
        sheet->doneButton()->click();
        waitFor([&] { return !sheet || !sheet->isVisible(); }, 30);
        settle(Phase::afterReport2, QStringLiteral("after both reports"));
        return 0;
    }

    // ---- Helpers ----

    // The menu's item chosen, and the sheet of type S it opens on the main
    // window once shown; none when the item is missing or off, or no sheet
    // shows within a minute.
    template <typename S>
    QPointer<S> openSheet(const QString& menu, const QString& title)
    {
        QAction* item = menuItem(menu, title);
        if (!item || !item->isEnabled())
            return {};
        item->trigger();
        QPointer<S> sheet;
        const bool shown = waitFor(
            [&] {
                sheet = m_app->window->findChild<S*>();
                return sheet && sheet->isVisible();
            },
            60);
        return shown ? sheet : QPointer<S>();
    }

    static void send(QUdpSocket& socket, int port, const QString& address, const QString& text)
    {
        const QByteArray packet = OSCPacket{address, {OSCArgument::string(text)}}.encoded();
        socket.writeDatagram(packet, QHostAddress::LocalHost, quint16(port));
    }

    void settle(Phase phase, const QString& name)
    {
        m_sampler.setPhase(phase);
        runFor(m_options.settleSeconds);
        m_rows.push_back(settledRow(name, m_sampler.samples(phase)));
        note(m_rows.back());
    }

    void note(const Row& row)
    {
        std::printf("%s: %.0f MB (resident %.0f MB), %d threads\n", qPrintable(row.name), row.footprint, row.resident,
                    row.threads);
        std::fflush(stdout);
    }

    void printTable()
    {
        const Row& idle = m_rows.front();
        std::printf("\nfootprint in MB (resident in brackets), against idle\n"
                    "| step | footprint | above idle | threads |\n|---|---|---|---|\n");
        for (const Row& row : m_rows) {
            if (row.hasPeak) {
                std::printf("| %s | %.0f (%.0f), peak %.0f (%.0f) | %+.0f (%+.0f), peak %+.0f (%+.0f) | %d |\n",
                            qPrintable(row.name), row.footprint, row.resident, row.peak, row.peakResident,
                            row.footprint - idle.footprint, row.resident - idle.resident, row.peak - idle.footprint,
                            row.peakResident - idle.resident, row.threads);
            } else {
                std::printf("| %s | %.0f (%.0f) | %+.0f (%+.0f) | %d |\n", qPrintable(row.name), row.footprint,
                            row.resident, row.footprint - idle.footprint, row.resident - idle.resident, row.threads);
            }
        }
        const Row& last = m_rows.back();
        const auto take = std::find_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.hasPeak; });
        std::printf("\nwhile recording: peak %.0f MB (goal: at most 500 MB)\n"
                    "after a take, an export and two reports: %+.0f MB above idle (goal: at most +150 MB)\n",
                    take == m_rows.end() ? 0.0 : take->peak, last.footprint - idle.footprint);
        // The largest dirty mappings.
        const QStringList mappings = ProcessMemory::categoryTable(getpid()).split(QLatin1Char('\n'));
        std::printf("\nmappings after both reports:\n%s\n", qPrintable(mappings.mid(0, 12).join(QLatin1Char('\n'))));
        std::fflush(stdout);
    }

    int fail(const char* why)
    {
        std::fprintf(stderr, "bench failed: %s\nthe log's last lines:\n", why);
        for (const QString& line : m_logLines.mid(std::max<qsizetype>(0, m_logLines.size() - 30)))
            std::fprintf(stderr, "  %s\n", qPrintable(line));
        return 1;
    }

    // Whether a line of either log (the application's own, and the shared
    // one the lower layers write to) holds `text`.
    bool logHas(const QString& text) const
    {
        return std::any_of(m_logLines.begin(), m_logLines.end(),
                           [&](const QString& line) { return line.contains(text); });
    }

    void keepLogLines(AppLogManager& log)
    {
        QObject::connect(&log, &AppLogManager::entryAdded, &m_logContext,
                         [this](const AppLogEntry& entry) { m_logLines.append(entry.displayLine()); });
    }

    // The menu bar's item `title` of menu `menuTitle`.
    QAction* menuItem(const QString& menuTitle, const QString& title) const
    {
        for (QAction* top : m_app->window->menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu || menu->title() != menuTitle)
                continue;
            for (QAction* item : menu->actions())
                if (item->text() == title)
                    return item;
        }
        return nullptr;
    }

    // The File menu's Recent Recordings entry for `url`, read as the menu
    // opening lists it.
    QAction* recentRecording(const QUrl& url) const
    {
        for (QAction* top : m_app->window->menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu || menu->title() != QLatin1String("File"))
                continue;
            emit menu->aboutToShow();
            for (QAction* item : menu->actions())
                if (item->data().toUrl() == url)
                    return item;
        }
        return nullptr;
    }

    // Text typed into a field and Return pressed, as on the keyboard.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Runs the event loop until `done` holds (checked ten times a second)
    // or `seconds` pass; whether it holds.
    static bool waitFor(const std::function<bool()>& done, int seconds)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer check;
        check.setInterval(100);
        QElapsedTimer elapsed;
        elapsed.start();
        bool held = false;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            held = done();
            if (held || elapsed.elapsed() > qint64(seconds) * 1000)
                loop.quit();
        });
        check.start();
        loop.exec();
        return held || done();
    }

    static void runFor(int seconds) { runForMs(qint64(seconds) * 1000); }
    static void runForMs(qint64 ms)
    {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(ms, 1)), &loop, &QEventLoop::quit);
        loop.exec();
    }

    Options m_options;
    Sampler m_sampler;
    std::shared_ptr<ScriptedFilePanels> m_panels = std::make_shared<ScriptedFilePanels>();
    std::unique_ptr<test::WiredApp> m_app;
    QString m_takePath;
    int m_cuePort = 0;
    int m_controlPort = 0;
    std::vector<Row> m_rows;
    QObject m_logContext;
    QStringList m_logLines;
};

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, as the application's main does.
    HeapPolicy::applyAtStart();
    const Options options = parse(argc, argv);
    test::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int status = 0;
    {
        QApplication application(argc, argv);
        QApplication::setOrganizationName(AppInfo::displayName());
        QApplication::setApplicationName(AppInfo::displayName());
        QApplication::setApplicationVersion(AppInfo::version());
        Theme::apply(application);
        AlertPresenter::installAsDialogTrackerRunner();
        ShowFootprint bench(options);
        status = bench.exec();
    }
    test::removeIsolatedRoot();
    return status;
}
