// GET /api/state of the live notes server under load (wrk, 2 threads, 32
// connections) with 0, 100 and 400 notes in the live take, against nginx
// serving the same JSON document as a static file on the same machine:
// requests per second and the 99th percentile latency of each. The two are
// measured in turns (seven short runs of each, one after the other) and each
// reported by its median, so a swing in the machine's load falls on both and
// the ratio holds on a busy machine.
//
// Also: one state push to 1, 10, 50 and 200 open event streams (100 notes in
// the document), from the push to the moment the last stream has the whole
// event, each stream read by a plain blocking socket on a thread of its own,
// from a loopback address of its own (127.0.0.2, ...), as crew phones are: no
// cap per address stands in for the server's work. A reader the server
// refuses, or one that never gets the push, fails the run.
//
// Needs wrk and nginx (Debian packages wrk, nginx-light, both in
// scripts/debian-packages.txt); without them the runs report nothing and say
// why.
//
// Figures, requests per second of the notes server against nginx (one
// worker) serving the same document, and their ratio. Shared machines, so
// each figure moves by two or three times between runs; the ratio is what
// counts.
//   before (the state built and serialised for every request, one
//   connection per request; 8 cores, load 24-30): 0 notes 0.19x, 100 notes
//   0.21x, 400 notes 0.11x.
//   the state serialised once per change, still one connection per request
//   (the same machine and load): 0 notes 0.28-0.30x, 100 notes 0.30-0.44x,
//   400 notes 0.51-0.53x.
//   with persistent connections (15 cores, load 50-57 from the whole test
//   suite at 24 jobs and other builds; three runs):
//     0 notes    9,500 / 11,939 (0.80x)  10,095 / 9,834 (1.03x)  3,527 / 3,312 (1.07x)
//     100 notes  8,406 /  4,776 (1.76x)   9,566 / 4,000 (2.39x)  3,061 / 1,193 (2.57x)
//     400 notes  2,402 /  2,721 (0.88x)   2,697 /   687 (3.93x)  2,095 / 1,426 (1.47x)
//   so the goal (at least 0.5x nginx at 0, 100 and 400 notes) holds in every
//   run: what limited the server before, a connection opened and closed on
//   its one network thread for each request, is gone, and the document's
//   bytes are made once and shared by every request.
//   measured in turns (seven 1 s runs of each, medians; 15 cores, load
//   25-45 from builds and tests beside it): 0 notes 31,930 / 34,448 (0.93x),
//   100 notes 24,287 / 19,394 (1.25x), 400 notes 14,194 / 10,319 (1.38x).

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "notesserver/NotesServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

struct WrkFigures {
    double requestsPerSecond = 0;
    double p99Milliseconds = 0;
    bool ok = false;
};

double latencyMs(const QString& number, const QString& unit)
{
    const double v = number.toDouble();
    if (unit == QLatin1String("us"))
        return v / 1000.0;
    if (unit == QLatin1String("s"))
        return v * 1000.0;
    return v;
}

// wrk in a child process while this thread's event loop serves the requests.
WrkFigures runWrk(const QString& url, int seconds)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t2"), QStringLiteral("-c32"), QStringLiteral("-d%1s").arg(seconds),
                                      QStringLiteral("--latency"), url});
    test::waitUntil([&] { return wrk.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    WrkFigures figures;
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto p99 = QRegularExpression(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s)")).match(out);
    if (rps.hasMatch() && p99.hasMatch()) {
        figures.requestsPerSecond = rps.captured(1).toDouble();
        figures.p99Milliseconds = latencyMs(p99.captured(1), p99.captured(2));
        figures.ok = !out.contains(QLatin1String("Non-2xx"));
    }
    return figures;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Fixture {
    QDir dir{test::makeTempDir(QStringLiteral("notesbench"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    std::unique_ptr<NotesServer> server;

    explicit Fixture(int notes)
    {
        state.setShowName(QStringLiteral("Hamlet"));
        QList<NoteEvent> list;
        for (int i = 0; i < notes; ++i) {
            NoteEvent note;
            note.id = QUuid::createUuid();
            note.text = QStringLiteral("Follow spot %1 late on the entrance, check the pick-up with the operator").arg(i);
            note.author = QStringLiteral("Sam");
            note.category = NoteCategory::lighting;
            note.wallClock = QDateTime::currentDateTimeUtc();
            note.videoTimestamp = i * 7.5;
            list.append(note);
        }
        cues.setNotes(list);
        NotesServer::Options options;
        options.defaults = &defaults;
        options.advertise = false;
        options.mainScheduler = &scheduler;
        options.limits.maxConnections = 300;
        server = std::make_unique<NotesServer>(options);
        server->configure(&state, &cues);
        server->setPort(0);
        server->setEnabled(true);
        test::waitUntil([&] { return server->isListening(); });
    }
};

// nginx serving `document` as the file /api/state from a folder of its own,
// on a free loopback port, for as long as this object lives.
struct StaticNginx {
    QString root = QStringLiteral("/tmp/corvallet-notes-bench-%1").arg(QCoreApplication::applicationPid());
    quint16 port = 0;
    QProcess server;

    bool start(const QByteArray& document)
    {
        const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
        if (nginx.isEmpty())
            return false;
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QDir().mkpath(root + QStringLiteral("/api"));
        QFile::setPermissions(root, readable);
        QFile::setPermissions(root + QStringLiteral("/api"), readable);
        QFile doc(root + QStringLiteral("/api/state"));
        doc.open(QIODevice::WriteOnly);
        doc.write(document);
        doc.close();
        doc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        port = freePort();
        QFile conf(root + QStringLiteral("/nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("daemon off; worker_processes 1; pid %1/nginx.pid; error_log %1/error.log;\n"
                                  "events { worker_connections 1024; }\n"
                                  "http { access_log off; server { listen 127.0.0.1:%2; root %1;\n"
                                  "  location / { default_type application/json; add_header Cache-Control no-store; } } }\n")
                       .arg(root)
                       .arg(port)
                       .toUtf8());
        conf.close();
        server.start(nginx, {QStringLiteral("-e"), root + QStringLiteral("/error.log"), QStringLiteral("-p"), root,
                             QStringLiteral("-c"), root + QStringLiteral("/nginx.conf")});
        if (!server.waitForStarted(5000))
            return false;
        return test::waitUntil([&] {
            QTcpServer probe;
            return !probe.listen(QHostAddress::LocalHost, port);
        }, std::chrono::seconds(5));
    }
    ~StaticNginx()
    {
        server.terminate();
        server.waitForFinished(5000);
        QDir(root).removeRecursively();
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

constexpr int kTurns = 7;
constexpr int kTurnSeconds = 1;

void BM_NotesServerAgainstNginx(benchmark::State& bench)
{
    Fixture fixture(int(bench.range(0)));
    StaticNginx nginx;
    if (!nginx.start(QJsonDocument(fixture.server->currentStateDocument()).toJson(QJsonDocument::Compact))) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("nginx is not installed or did not start");
        return;
    }
    const QString ours = QStringLiteral("http://127.0.0.1:%1/api/state").arg(fixture.server->boundPort());
    const QString theirs = QStringLiteral("http://127.0.0.1:%1/api/state").arg(nginx.port);
    std::vector<double> oursRps, oursP99, nginxRps, nginxP99;
    for (int turn = 0; turn < kTurns; ++turn) {
        // Who goes first alternates too, so neither always runs on the
        // heels of the other's load.
        for (const bool serverTurn : {turn % 2 == 0, turn % 2 != 0}) {
            const WrkFigures figures = runWrk(serverTurn ? ours : theirs, kTurnSeconds);
            if (!figures.ok) {
                for (auto _ : bench)
                    bench.SetIterationTime(0);
                bench.SkipWithError("wrk gave no figures (is it installed?)");
                return;
            }
            (serverTurn ? oursRps : nginxRps).push_back(figures.requestsPerSecond);
            (serverTurn ? oursP99 : nginxP99).push_back(figures.p99Milliseconds);
        }
    }
    for (auto _ : bench)
        bench.SetIterationTime(2.0 * kTurns * kTurnSeconds);
    bench.counters["ours_req_per_s"] = median(oursRps);
    bench.counters["nginx_req_per_s"] = median(nginxRps);
    bench.counters["ratio"] = median(nginxRps) > 0 ? median(oursRps) / median(nginxRps) : 0;
    bench.counters["ours_p99_ms"] = median(oursP99);
    bench.counters["nginx_p99_ms"] = median(nginxP99);
}

// A stream reader: connects, asks for /events, reads the head and the join
// event, then waits for the next event and notes when its end arrived.
struct StreamReader {
    std::thread thread;
    std::atomic<bool> joined{false};
    // The stream's answer was not a stream (its status line), or no answer.
    std::atomic<bool> ended{false};
    QByteArray statusLine;
    std::chrono::steady_clock::time_point pushArrived{};

    void run(quint16 port, int index)
    {
        thread = std::thread([this, port, index] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + std::uint32_t(index));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
                || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                ended = true;
                return;
            }
            const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            ::send(fd, request, sizeof request - 1, 0);
            QByteArray in;
            char buffer[65536];
            int events = 0;
            while (events < 2) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                in.append(buffer, qsizetype(n));
                if (statusLine.isEmpty() && in.contains("\r\n")) {
                    statusLine = in.left(in.indexOf("\r\n"));
                    if (!statusLine.startsWith("HTTP/1.1 200"))
                        break;
                }
                while (true) {
                    const qsizetype end = in.indexOf("}\n\n");
                    if (end < 0)
                        break;
                    in.remove(0, end + 3);
                    if (++events == 1)
                        joined = true;
                    else
                        pushArrived = std::chrono::steady_clock::now();
                }
            }
            ended = events < 2;
            ::close(fd);
        });
    }
};

void BM_NotesServerPushToLastStream(benchmark::State& bench)
{
    const int streams = int(bench.range(0));
    Fixture fixture(100);
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (int i = 0; i < streams; ++i) {
        readers.push_back(std::make_unique<StreamReader>());
        readers.back()->run(fixture.server->boundPort(), i + 1);
    }
    const auto stopReaders = [&] {
        fixture.server->setEnabled(false);
        for (auto& r : readers)
            r->thread.join();
    };
    // Every reader must hold its stream: a refused one would be left out of
    // the figure.
    test::waitUntil([&] {
        for (const auto& r : readers)
            if (!r->joined && !r->ended)
                return false;
        return true;
    }, std::chrono::seconds(30));
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (readers[i]->joined)
            continue;
        stopReaders();
        const std::string error = "reader " + std::to_string(i + 1) + " of " + std::to_string(readers.size())
                                  + " was refused: "
                                  + (readers[i]->statusLine.isEmpty() ? std::string("no answer")
                                                                      : readers[i]->statusLine.toStdString());
        bench.SkipWithError(error.c_str());
        return;
    }
    test::waitUntil([&] { return fixture.server->streamCount() == streams; }, std::chrono::seconds(30));
    fixture.server->scheduleSSEBroadcast();
    // The push runs 0.2 s after it is asked for, on this scheduler.
    fixture.scheduler.advance(std::chrono::milliseconds(199));
    const auto pushed = std::chrono::steady_clock::now();
    fixture.scheduler.advance(std::chrono::milliseconds(1));
    test::waitUntil([&] {
        for (const auto& r : readers)
            if (r->pushArrived == std::chrono::steady_clock::time_point{})
                return false;
        return true;
    }, std::chrono::seconds(30));
    std::chrono::steady_clock::time_point last = pushed;
    int missed = 0;
    for (auto& r : readers) {
        missed += r->pushArrived == std::chrono::steady_clock::time_point{} ? 1 : 0;
        last = std::max(last, r->pushArrived);
    }
    stopReaders();
    if (missed > 0) {
        const std::string error = std::to_string(missed) + " of " + std::to_string(readers.size())
                                  + " readers never got the push";
        bench.SkipWithError(error.c_str());
        return;
    }
    const double seconds = std::chrono::duration<double>(last - pushed).count();
    for (auto _ : bench)
        bench.SetIterationTime(seconds);
    bench.counters["to_last_ms"] = seconds * 1000.0;
}

}  // namespace

BENCHMARK(BM_NotesServerPushToLastStream)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesServerAgainstNginx)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// HOME and the XDG folders in a private folder, as in the test programs.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.isolatedHome = true});
