// The crew monitor in the running application (the test harness's WiredApp)
// joined over the LAN, with its PIN, to this computer's real NotesServer on
// 127.0.0.1, while the live take holds 1,000 and then 5,000 notes. A push is
// a show-name change: the server sends its state to every event stream, the
// monitor's session parses it and its views follow; a push counts as done
// when the monitor's header shows the new name.
//
// Printed per note count:
//   with monitor   the main thread's CPU ms in the 500 ms after a change
//                  (server and monitor share the thread; the thread sleeps
//                  whenever it has nothing to do), and the wall ms from the
//                  change to the monitor's header showing it
//   curl only      the same with the monitor gone (left the show, window
//                  closed) and `curl -N` alone on the event stream (writing
//                  to a file): the server's part
//   monitor part   the difference of the two
//   curl           curl's own CPU ms per push (user + system, /proc)
// and the main thread's CPU over an idle minute, of the application alone
// and with the monitor joined.
//
// Also the chat: the show chat holding 5,000 messages posted on the host (it
// keeps the newest 500, and the host's chat document carries the newest 200),
// the join until the chat column lists them, the chat rows made, and per new
// message the main thread's CPU with the monitor and with it gone.
//
// The server's state document carries the newest 400 notes of the take, so
// at both counts the monitor lists 400; the take's size still costs the
// server its share.
#include "app/delegate/AppDelegate.h"
#include "app/menus/AppCommands.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "cues/CueManager.h"
#include "model/NoteEvent.h"
#include "notesserver/NotesServer.h"
#include "shared-client/session/SessionStore.h"
#include "support/CrewNotes.h"
#include "support/TestSupport.h"
#include "ui/chat/ChatRow.h"
#include "ui/crew/MonitorChatColumn.h"
#include "ui/crew/MonitorConnectedView.h"
#include "ui/crew/MonitorHeaderStrip.h"
#include "ui/crew/MonitorNoteRow.h"
#include "ui/crew/MonitorNotesColumn.h"
#include "ui/crew/MonitorWindowView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <ctime>

using namespace corvallet;

namespace {

const QString kPin = QStringLiteral("2468");
constexpr int kPushes = 20;
constexpr int kDocumentNotes = 400;
constexpr int kWindowMs = 500;
constexpr int kServedChat = 200;

double threadCPUms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// User plus system time of another process, in ms (/proc/<pid>/stat).
double processCPUms(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Waits in the event loop (the thread asleep between events) until `done`,
// looked at every millisecond; false after `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}


struct Figures {
    int notes = 0;
    double monitorCPU = 0, monitorWall = 0, curlOnlyCPU = 0, curlCPU = 0;
    qsizetype rowsMade = -1;  // rows the column made after the join
    bool ok = false;
};

struct ChatFigures {
    int posted = 0;
    qsizetype shown = 0;
    qsizetype rowsMade = -1;   // chat rows made once the list showed the chat
    double joinMs = 0;         // the join until the column shows every message
    double monitorCPU = 0, monitorWall = 0, aloneCPU = 0;
    bool ok = false;
};

class Bench {
public:
    test::WiredApp app{[](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::mainWindow};

    bool start()
    {
        NotesServer& server = app.managers->notesServer();
        app.managers->appState().setShowName(QStringLiteral("Hamlet"));
        app.managers->appState().setRecording(true);
        if (!server.setPin(kPin))
            return false;
        server.setPort(0);
        server.setEnabled(true);
        return test::waitUntil([&] { return server.isListening(); });
    }

    MonitorWindowView* openMonitor()
    {
        QAction* item = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"))->findChild<QAction*>(
            QStringLiteral("crewMonitorAction"));
        if (!item)
            return nullptr;
        item->trigger();
        return qobject_cast<MonitorWindowView*>(app.registry.window(MonitorWindowView::windowID()));
    }

    void join()
    {
        MonitorWindowView::monitorLeftShow() = false;
        app.managers->crewSession().connect(CorvalletKit::ServerEndpoint::lan(
            QStringLiteral("127.0.0.1"), app.managers->notesServer().boundPort(), kPin));
    }

    Figures run(int notes)
    {
        Figures figures;
        figures.notes = notes;
        MonitorWindowView* window = openMonitor();
        if (!window)
            return figures;
        app.managers->cueManager().setNotes(test::followSpotNotes(notes));
        join();
        MonitorConnectedView* connected = window->connectedView();
        // The server's document carries the live take's newest 400 notes.
        const int shown = std::min(notes, kDocumentNotes);
        if (!test::waitUntil([&] { return connected->notes()->shownNoteIds().size() == shown; }, std::chrono::seconds(120))) {
            std::fprintf(stderr, "the monitor did not show %d notes (%lld)\n", notes,
                         qlonglong(connected->notes()->shownNoteIds().size()));
            return figures;
        }
        waitFor([] { return false; }, std::chrono::milliseconds(500));
        figures.rowsMade = connected->notes()->findChildren<MonitorNoteRow*>().size();
        // curl writes what it receives into a file: nothing of it passes
        // through this process.
        const QString received = test::makeTempDir(QStringLiteral("monitorbench")) + QStringLiteral("/events.txt");
        QProcess curl;
        curl.setStandardOutputFile(received);
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("-H"),
                                            QStringLiteral("x-pin: ") + kPin,
                                            QStringLiteral("http://127.0.0.1:%1/events").arg(app.managers->notesServer().boundPort())});
        if (!curl.waitForStarted(10000))
            return figures;
        const auto curlHas = [&](const QString& name) {
            QFile file(received);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(("\"showName\":\"" + name + "\"").toUtf8());
        };
        waitFor([&] { return curlHas(QStringLiteral("Hamlet")); }, std::chrono::seconds(30));

        // How long a push takes to reach the monitor's header (looked at every
        // millisecond; not counted in the CPU figures).
        double wall = 0;
        for (int push = 0; push < kPushes; ++push) {
            const QString name = QStringLiteral("Timed %1-%2").arg(notes).arg(push);
            QElapsedTimer clock;
            clock.start();
            app.managers->appState().setShowName(name);
            waitFor([&] { return connected->header()->titleText() == name; });
            wall += double(clock.nsecsElapsed()) / 1e6;
        }
        figures.monitorWall = wall / kPushes;

        // The main thread's CPU over a fixed window after each change, the
        // thread asleep whenever it has nothing to do: with the monitor
        // joined, then with curl alone.
        const auto measured = [&](const QString& name) {
            const double before = threadCPUms();
            app.managers->appState().setShowName(name);
            QEventLoop loop;
            QTimer::singleShot(kWindowMs, &loop, &QEventLoop::quit);
            loop.exec();
            return threadCPUms() - before;
        };
        double cpu = 0;
        const double curlBefore = processCPUms(curl.processId());
        for (int push = 0; push < kPushes; ++push) {
            const QString name = QStringLiteral("Hamlet %1-%2").arg(notes).arg(push);
            cpu += measured(name);
            if (connected->header()->titleText() != name)
                std::fprintf(stderr, "push %d did not reach the monitor within %d ms\n", push, kWindowMs);
        }
        figures.curlCPU = (processCPUms(curl.processId()) - curlBefore) / kPushes;
        figures.monitorCPU = cpu / kPushes;

        // The monitor leaves the show and its window closes: nothing of it
        // is left to follow the pushes.
        app.managers->crewSession().disconnect(true, false);
        app.registry.close(MonitorWindowView::windowID());
        waitFor([] { return false; }, std::chrono::seconds(1));
        cpu = 0;
        QString last;
        for (int push = 0; push < kPushes; ++push) {
            last = QStringLiteral("Alone %1-%2").arg(notes).arg(push);
            cpu += measured(last);
        }
        figures.curlOnlyCPU = cpu / kPushes;
        if (!waitFor([&] { return curlHas(last); }, std::chrono::seconds(10)))
            std::fprintf(stderr, "curl did not receive the pushes\n");
        curl.kill();
        curl.waitForFinished(10000);
        figures.ok = true;
        return figures;
    }

    // The show chat holding `messages` (it keeps the newest 500): the join
    // until the chat column lists them, then one new message per push, which
    // the column scrolls to; the same pushes with the monitor gone.
    ChatFigures runChat(int messages)
    {
        ChatFigures figures;
        figures.posted = messages;
        MonitorWindowView* window = openMonitor();
        if (!window)
            return figures;
        ChatManager& chat = app.managers->chatManager();
        chat.setChatEnabled(true);
        const auto post = [&chat](const QString& body) {
            chat.postCrewMessage(std::nullopt, QStringLiteral("Sam"), QStringLiteral("Lighting"), QStringLiteral("crew"),
                                 body, false);
        };
        for (int i = 0; i < messages; ++i)
            post(QStringLiteral("Standby LX %1, go on the visual of the door closing").arg(i));
        // The chat keeps its newest 500; the host's chat document carries the newest 200 of them.
        const qsizetype kept = std::min<qsizetype>(std::min<qsizetype>(messages, ChatManager::kMaxMessages), kServedChat);
        QElapsedTimer joining;
        joining.start();
        join();
        MonitorChatColumn* column = window->connectedView()->chat();
        if (!waitFor([&] { return column->shownMessageIds().size() >= kept; }, std::chrono::seconds(120))) {
            std::fprintf(stderr, "the chat column did not show %lld messages (%lld)\n", qlonglong(kept),
                         qlonglong(column->shownMessageIds().size()));
            return figures;
        }
        figures.joinMs = double(joining.nsecsElapsed()) / 1e6;
        figures.shown = column->shownMessageIds().size();
        waitFor([] { return false; }, std::chrono::milliseconds(500));
        figures.rowsMade = column->findChildren<ChatRow*>().size();

        double wall = 0;
        for (int push = 0; push < kPushes; ++push) {
            const QString lastBefore = column->shownMessageIds().last();
            QElapsedTimer clock;
            clock.start();
            post(QStringLiteral("Timed chat %1").arg(push));
            waitFor([&] { return column->shownMessageIds().last() != lastBefore; });
            wall += double(clock.nsecsElapsed()) / 1e6;
        }
        figures.monitorWall = wall / kPushes;
        const auto measured = [&](const QString& body) {
            const double before = threadCPUms();
            post(body);
            QEventLoop loop;
            QTimer::singleShot(kWindowMs, &loop, &QEventLoop::quit);
            loop.exec();
            return threadCPUms() - before;
        };
        double cpu = 0;
        for (int push = 0; push < kPushes; ++push)
            cpu += measured(QStringLiteral("Measured chat %1").arg(push));
        figures.monitorCPU = cpu / kPushes;

        app.managers->crewSession().disconnect(true, false);
        app.registry.close(MonitorWindowView::windowID());
        waitFor([] { return false; }, std::chrono::seconds(1));
        cpu = 0;
        for (int push = 0; push < kPushes; ++push)
            cpu += measured(QStringLiteral("Alone chat %1").arg(push));
        figures.aloneCPU = cpu / kPushes;
        figures.ok = true;
        return figures;
    }

    // The joined monitor's main thread over `seconds` with nothing changing.
    double idle(int seconds, MonitorWindowView* window)
    {
        join();
        waitFor([&] { return window->connectedView()->notes()->shownNoteIds().size() == kDocumentNotes; });
        // Let the join's own work finish first.
        QEventLoop settle;
        QTimer::singleShot(std::chrono::seconds(2), &settle, &QEventLoop::quit);
        settle.exec();
        const double before = threadCPUms();
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
        loop.exec();
        return threadCPUms() - before;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    test::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QList<Figures> results;
    ChatFigures chatResult;
    double idleMs = -1;
    double appIdleMs = -1;
    {
        QApplication application(argc, argv);
        application.setOrganizationName(QStringLiteral("Corvallet"));
        application.setApplicationName(QStringLiteral("Corvallet"));
        auto bench = std::make_unique<Bench>();
        const bool started = bench->start();
        // The application alone, before the monitor opens.
        if (started) {
            QEventLoop settle;
            QTimer::singleShot(std::chrono::seconds(5), &settle, &QEventLoop::quit);
            settle.exec();
            const double before = threadCPUms();
            QEventLoop loop;
            QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
            loop.exec();
            appIdleMs = threadCPUms() - before;
        }
        MonitorWindowView* window = started ? bench->openMonitor() : nullptr;
        if (!window) {
            std::fprintf(stderr, "the notes server or the monitor did not start\n");
        } else {
            bench->app.registry.close(MonitorWindowView::windowID());
            for (int notes : {1000, 5000})
                results << bench->run(notes);
            chatResult = bench->runChat(5000);
            idleMs = bench->idle(60, bench->openMonitor());
        }
        bench.reset();
    }
    test::removeIsolatedRoot();
    std::printf("\nCrew monitor, one state push (show name), %d pushes each; CPU over %d ms after each change\n", kPushes,
                kWindowMs);
    std::printf("  notes   with monitor: main CPU ms  wall ms   curl only: main CPU ms   monitor part ms   curl CPU ms\n");
    for (const Figures& f : results) {
        if (!f.ok) {
            std::printf("  %5d   (did not run)\n", f.notes);
            continue;
        }
        std::printf("  %5d   %24.2f  %7.2f   %21.2f   %15.2f   %11.2f\n", f.notes, f.monitorCPU, f.monitorWall, f.curlOnlyCPU,
                    f.monitorCPU - f.curlOnlyCPU, f.curlCPU);
    }
    std::printf("\nNotes rows the column made after the join:");
    for (const Figures& f : results)
        std::printf("  %d notes: %lld", f.notes, qlonglong(f.rowsMade));
    std::printf("\n");
    if (chatResult.ok) {
        std::printf("\nShow chat with %d messages posted (%lld kept and shown): join %.0f ms, %lld chat rows made\n",
                    chatResult.posted, qlonglong(chatResult.shown), chatResult.joinMs, qlonglong(chatResult.rowsMade));
        std::printf("  one new message per push: with monitor main CPU %.2f ms, wall %.2f ms; monitor gone %.2f ms;"
                    " monitor part %.2f ms\n",
                    chatResult.monitorCPU, chatResult.monitorWall, chatResult.aloneCPU,
                    chatResult.monitorCPU - chatResult.aloneCPU);
    } else {
        std::printf("\nShow chat: (did not run)\n");
    }
    if (appIdleMs >= 0)
        std::printf("  idle application, no monitor: main thread %.1f ms CPU over 60 s (%.2f %% of one core)\n", appIdleMs,
                    appIdleMs / 600.0);
    if (idleMs >= 0)
        std::printf("  idle joined monitor: main thread %.1f ms CPU over 60 s (%.2f %% of one core)\n", idleMs, idleMs / 600.0);
    return results.isEmpty() ? 1 : 0;
}
