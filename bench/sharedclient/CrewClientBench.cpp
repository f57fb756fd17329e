// The crew client's hot paths: reading a host's state document leniently
// with 10, 100 and 1,000 notes; the note queue journalling and sending 1,000
// notes; and state documents per second from this project's notes server to
// the session store, against `curl -N` reading the same event stream.
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "osc/PortRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/ServerState.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/notes/NotesAPI.h"
#include "shared-client/session/SessionStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

using namespace CorvalletKit;

namespace {

// Feeds three benchmarks with made-up data: a JSON state document for the decoder, a notes API
// that accepts everything for the queue, and a real notes server in this process for the event
// stream. The queue and stream benchmarks time themselves and report through SetIterationTime, so
// building queues, servers and connections stays out of their figures. The argument given at
// registration reaches each one as state.range(0), where it sets the note count or picks the
// variant.
QByteArray stateWithNotes(int count)
{
    QJsonArray notes;
    for (int i = 0; i < count; ++i) {
        QJsonArray comments;
        for (int c = 0; c < 2; ++c)
            comments.append(QJsonObject{{"id", QStringLiteral("c%1-%2").arg(i).arg(c)}, {"author", "Ann"}, {"text", "Agreed, fix in notes"}});
        notes.append(QJsonObject{{"id", QStringLiteral("N%1").arg(i)},
                                 {"wallClockEpoch", 1700000000.0 + i},
                                 {"recordTimeSeconds", 12.5 * i},
                                 {"ltc", "01:02:03:04"},
                                 {"lightingCue", "Q12 \u2014 Blackout"},
                                 {"department", "lighting"},
                                 {"departments", QJsonArray{"lighting", "sound"}},
                                 {"author", "Ann"},
                                 {"authorRole", "Lighting Designer"},
                                 {"text", "Cue 12 is late by half a second on the GO"},
                                 {"hasSnapshot", true},
                                 {"annotation", QJsonArray{QJsonObject{{"type", "line"},
                                                                       {"a", QJsonObject{{"x", 0.1}, {"y", 0.2}}},
                                                                       {"b", QJsonObject{{"x", 0.5}, {"y", 0.6}}}}}},
                                 {"comments", comments}});
    }
    QJsonObject state{{"showName", "Hamlet"}, {"ltc", "01:02:03:04"}, {"fps", 25}, {"isRecording", true},
                      {"presence", QJsonArray{"Ann", "Bo"}}, {"notes", notes}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void BM_LenientStateDecode(benchmark::State& state)
{
    // Built once before the loop, so only the decoding is timed.
    const QByteArray bytes = stateWithNotes(int(state.range(0)));
    for (auto _ : state) {
        auto decoded = ServerState::fromJsonBytes(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    // Gives the result as bytes per second too, which lets the 10, 100 and 1,000 note documents be
    // compared with each other.
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

// Answers each call at once with success and touches no network, so a flush through it costs what
// the queue itself costs.
class AcceptingNotes : public NotesAPI {
public:
    // Held as a member because endpoint() returns a reference, which must stay valid after the
    // call.
    ServerEndpoint m_endpoint = ServerEndpoint::lan(QStringLiteral("127.0.0.1"), 1);
    const ServerEndpoint& endpoint() const override { return m_endpoint; }
    QCoro::Task<corvallet::Expected<ServerState>> fetchState() const override { co_return ServerState(); }
    // There is no stream behind this class, so it suits only callers that submit, as the queue's
    // flush does here.
    SSEClient* events(QObject*) const override { return nullptr; }
    QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> draft() const override { co_return std::optional<NoteDraft>(); }
    QCoro::Task<corvallet::Expected<void>> presence(QString) const override { co_return corvallet::Expected<void>(); }
    QCoro::Task<corvallet::Expected<void>> submit(NoteSubmission) const override { co_return corvallet::Expected<void>(); }
};

// Lets plain benchmark code wait for a coroutine: the driver stores the result and ends the event
// loop, and the function then returns the stored value.
template <typename T>
T benchAwait(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto driver = [&]() -> QCoro::Task<void> {
        out.emplace(co_await std::move(task));
        loop.quit();
    }();
    // A task that never suspends has already filled the result and called quit(). Calling quit()
    // before exec() has no effect, so entering the loop then would wait for ever.
    if (!out)
        loop.exec();
    return *out;
}

// Arg 0: enqueue 1,000 notes until they are on disk; arg 1: send them all.
void BM_NoteQueueThousand(benchmark::State& state)
{
    for (auto _ : state) {
        const QString path = QDir(corvallet::test::makeTempDir(QStringLiteral("queuebench"))).filePath(QStringLiteral("q.json"));
        NoteQueue queue(path);
        // Loading finishes through the event loop. Waiting for it here keeps it out of the timing.
        while (!queue.isLoaded())
            QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1000; ++i)
            queue.enqueue(NoteSubmission::make(QStringLiteral("Note %1").arg(i), QStringLiteral("sound")));
        // Part of the measured time: the figure is for notes that are on disk, not merely queued
        // in memory.
        queue.waitForDisk();
        double seconds = timer.nsecsElapsed() / 1e9;
        if (state.range(0) == 1) {
            // Drops the enqueueing time. The notes are already on disk at this point, so the
            // second figure covers the sending and the disk writes that follow it.
            timer.restart();
            const int sent = benchAwait(queue.flush(std::make_shared<AcceptingNotes>()));
            queue.waitForDisk();
            seconds = timer.nsecsElapsed() / 1e9;
            // What flush returned, to be held against the 1,000 notes enqueued.
            state.counters["sent"] = sent;
        }
        state.SetIterationTime(seconds);
    }
}

// State documents from the notes server to a session store (arg 0) or to
// `curl -N` (arg 1), one show-name change per document.
void BM_EventStreamToStore(benchmark::State& state)
{
    for (auto _ : state) {
        const QDir dir(corvallet::test::makeTempDir(QStringLiteral("streambench")));
        corvallet::UserDefaults hostDefaults(dir.filePath(QStringLiteral("host.json")));
        corvallet::UserDefaults crewDefaults(dir.filePath(QStringLiteral("crew.json")));
        // The host's scheduler moves only when advance() is called, so the benchmark decides when
        // scheduled work runs and spends no real time on delays.
        corvallet::ManualScheduler hostScheduler;
        corvallet::PortRegistry ports;
        corvallet::AppState appState(hostDefaults, hostScheduler);
        corvallet::CueManager cues(hostScheduler);
        corvallet::NotesServer::Options options;
        options.defaults = &hostDefaults;
        options.advertise = false;
        options.mainScheduler = &hostScheduler;
        options.ports = &ports;
        // Declared after the defaults, scheduler, ports, app state and cues that it is given by
        // pointer, so it is destroyed before them.
        corvallet::NotesServer server(options);
        server.configure(&appState, &cues);
        // Port 0 leaves the choice to the system. The real number is read from boundPort() once
        // the server is listening.
        server.setPort(0);
        server.setEnabled(true);
        corvallet::test::waitUntil([&] { return server.isListening(); });
        const quint16 port = server.boundPort();
        constexpr int kDocuments = 500;
        int received = 0;
        std::unique_ptr<SessionStore> store;
        QProcess curl;
        corvallet::SecretStore secrets;
        if (state.range(0) == 0) {
            SessionStore::Options storeOptions;
            storeOptions.defaults = &crewDefaults;
            storeOptions.secrets = &secrets;
            storeOptions.queueFile = dir.filePath(QStringLiteral("q.json"));
            store = std::make_unique<SessionStore>(storeOptions);
            QObject::connect(store.get(), &SessionStore::stateChanged, [&] { ++received; });
            store->connect(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), port));
            // Waits for both ends, the store connected and the server counting its stream, so that
            // the first change below has a listener.
            corvallet::test::waitUntil([&] { return store->status() == ConnectionStatus::connected && server.streamCount() == 1; });
        } else {
            // With -N curl passes each event on as it arrives instead of buffering its output; -s
            // keeps the progress meter quiet.
            curl.start(QStringLiteral("curl"), {QStringLiteral("-sN"), QStringLiteral("http://127.0.0.1:%1/events").arg(port)});
            QObject::connect(&curl, &QProcess::readyReadStandardOutput, [&] {
                received += int(curl.readAllStandardOutput().count("data:"));
            });
            corvallet::test::waitUntil([&] { return server.streamCount() == 1 && received > 0; });
        }
        // Documents that arrived while connecting are left out of the count.
        const int before = received;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kDocuments; ++i) {
            appState.setShowName(QStringLiteral("Show %1").arg(i));
            // Moves the host's clock on by 250 ms without waiting that long.
            hostScheduler.advance(std::chrono::milliseconds(250));
            // Keeps sender and receiver in step: with 1 document received beforehand, the first
            // change waits for 2 and the second for 3. No new name is set while the last one is
            // still awaited, so changes do not pile up and merge.
            const int want = before + i + 1;
            corvallet::test::waitUntil([&] { return received >= want; }, std::chrono::seconds(5));
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["documents"] = received - before;
        // A rate counter is divided by the reported time, which here is the manual time set above.
        state.counters["per_second"] = benchmark::Counter(received - before, benchmark::Counter::kIsRate);
        // The event stream has no end of its own, so curl has to be stopped. In the store variant
        // it was never started and this is skipped.
        if (curl.state() != QProcess::NotRunning) {
            curl.kill();
            curl.waitForFinished();
        }
        // The store holds a pointer to secrets, which is declared after it and would be destroyed
        // first at the end of the iteration. Resetting the store here ends it while secrets still
        // exists.
        store.reset();
    }
}

}  // namespace

BENCHMARK(BM_LenientStateDecode)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
// UseManualTime makes the reported time the one passed to SetIterationTime, leaving out the set-up
// inside each iteration.
BENCHMARK(BM_NoteQueueThousand)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventStreamToStore)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// HOME and the XDG folders in a private folder, as in the test programs.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.isolatedHome = true});
