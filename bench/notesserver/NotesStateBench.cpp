// GET /api/state of the live notes server under load (wrk, 2 threads, 32
// connections, 5 s) with 0, 100 and 400 notes in the live take, against nginx
// serving the same JSON document as a static file on the same machine:
// requests per second and the 99th percentile latency of each.
//
// Needs wrk and nginx (Debian packages wrk, nginx-light); without them the
// runs report nothing and say why.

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

#include <benchmark/benchmark.h>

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
WrkFigures runWrk(const QString& url)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t2"), QStringLiteral("-c32"), QStringLiteral("-d5s"),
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
        options.limits.maxConnections = 128;
        server = std::make_unique<NotesServer>(options);
        server->configure(&state, &cues);
        server->setPort(0);
        server->setEnabled(true);
        test::waitUntil([&] { return server->isListening(); });
    }
};

void reportOrSkip(benchmark::State& bench, const WrkFigures& figures)
{
    for (auto _ : bench)
        bench.SetIterationTime(5.0);
    if (!figures.ok) {
        bench.SkipWithError("wrk gave no figures (is it installed?)");
        return;
    }
    bench.counters["req_per_s"] = figures.requestsPerSecond;
    bench.counters["p99_ms"] = figures.p99Milliseconds;
}

void BM_NotesServerState(benchmark::State& bench)
{
    Fixture fixture(int(bench.range(0)));
    const WrkFigures figures =
        runWrk(QStringLiteral("http://127.0.0.1:%1/api/state").arg(fixture.server->boundPort()));
    reportOrSkip(bench, figures);
}

void BM_NginxStaticState(benchmark::State& bench)
{
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    if (nginx.isEmpty()) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("nginx is not installed");
        return;
    }
    Fixture fixture(int(bench.range(0)));
    // The same document, written once, served as a file.
    const QString root = QStringLiteral("/tmp/corvallet-notes-bench-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(root + QStringLiteral("/api"));
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(root + QStringLiteral("/api"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QFile doc(root + QStringLiteral("/api/state"));
    doc.open(QIODevice::WriteOnly);
    doc.write(QJsonDocument(fixture.server->currentStateDocument()).toJson(QJsonDocument::Compact));
    doc.close();
    doc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const quint16 port = freePort();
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
    QProcess server;
    server.start(nginx, {QStringLiteral("-e"), root + QStringLiteral("/error.log"), QStringLiteral("-p"), root,
                         QStringLiteral("-c"), root + QStringLiteral("/nginx.conf")});
    server.waitForStarted(5000);
    test::waitUntil([&] {
        QTcpServer probe;
        return !probe.listen(QHostAddress::LocalHost, port);
    }, std::chrono::seconds(5));
    const WrkFigures figures = runWrk(QStringLiteral("http://127.0.0.1:%1/api/state").arg(port));
    server.terminate();
    server.waitForFinished(5000);
    QDir(root).removeRecursively();
    reportOrSkip(bench, figures);
}

}  // namespace

BENCHMARK(BM_NotesServerState)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NginxStaticState)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    test::isolateEnvironment();
    int rc = 0;
    {
        QCoreApplication application(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    test::removeIsolatedRoot();
    return rc;
}
