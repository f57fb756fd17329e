// The bug report's archive against `zip -r` of the same files. The home is a
// station's after a week of shows: seven daily application logs (the newest
// two, 14 MB and 9 MB, are what the bundle copies, capped together at 20 MB),
// three crash records and a settings export beside them (which the bundle
// does not take), the diagnostics summary, 500 recent log lines and an output
// audit trail of 2,000 entries. The bundle is built whole as the Save Bug
// Report request builds it, with its redaction of five secrets and without
// the CPU sample's two-second window or the stack tools (their cost is the
// stall bench's); `zip -r` (default level, one child process) packs the
// bundle's own files as the bundle left them, unpacked from one of its
// archives. Wall time per archive, input and archive sizes.
#include "diagnostics/BlackBoxReport.h"
#include "diagnostics/ReportRedaction.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <random>

using namespace corvallet;

namespace {

const QStringList kSecrets{QStringLiteral("sk_live_7f3a9c2e41b8d6"), QStringLiteral("pin-4471"),
                           QStringLiteral("rtmp-key-9a8b7c6d5e"), QStringLiteral("eyJhbGciOiJSUzI1NiJ9.payload.signature"),
                           QStringLiteral("wifi-Password-2026")};

// Application log lines of a show day: categories, cue fires, notes, device
// chatter, timings and identifiers, now and then a secret the redaction takes.
QByteArray logText(qint64 bytes, unsigned seed, const QDate& day)
{
    std::mt19937 random(seed);
    const char* const categories[] = {"cues", "recorder", "osc", "notes", "audio", "timecode", "cloud", "stage", "app"};
    const char* const levels[] = {"info", "info", "info", "debug", "warning", "error"};
    const char* const verbs[] = {"fired", "armed", "received", "queued", "written", "sent", "dropped", "matched"};
    QByteArray out;
    out.reserve(bytes + 256);
    qint64 ms = 9 * 3600 * 1000;
    while (out.size() < bytes) {
        ms += random() % 900;
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % (24 * 3600 * 1000)));
        out += QDateTime(day, time).toString(Qt::ISODateWithMs).toLatin1();
        out += " [";
        out += levels[random() % 6];
        out += "] ";
        out += categories[random() % 9];
        out += ": Cue ";
        out += QByteArray::number(int(random() % 400)) + '.' + QByteArray::number(int(random() % 10));
        out += ' ';
        out += verbs[random() % 8];
        out += " at ";
        out += QByteArray::number(double(random() % 10'000'000) / 1000.0, 'f', 3);
        out += " s, take ";
        QByteArray id(16, Qt::Uninitialized);
        for (int b = 0; b < 16; b += 4) {
            const quint32 bits = random();
            std::memcpy(id.data() + b, &bits, 4);
        }
        out += QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces).toLatin1();
        if (random() % 500 == 0)
            out += " token=" + kSecrets[random() % 5].toLatin1();
        out += " (" + QByteArray::number(int(random() % 100000)) + " bytes from 10.0.0." + QByteArray::number(int(random() % 255))
               + ")\n";
    }
    return out;
}

struct Home {
    QTemporaryDir root;
    QString logs;
    BlackBoxReport::Inputs inputs;
    qint64 inputBytes = 0;  // what the bundle holds, before compression
    QString unpacked;       // the bundle's files as it wrote them
    QString folderName;
    bool ready = false;

    Home()
    {
        logs = root.filePath(QStringLiteral("Logs"));
        QDir().mkpath(logs);
        const QDate today(2026, 12, 29);
        const qint64 sizes[] = {14, 9, 11, 8, 12, 6, 10};
        for (int d = 0; d < 7; ++d) {
            const QDate day = today.addDays(-d);
            const QString path = logs + QStringLiteral("/Corvallet-") + day.toString(Qt::ISODate) + QStringLiteral(".log");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return;
            file.write(logText(sizes[d] * 1024 * 1024, unsigned(d + 1), day));
            file.flush();
            // Each day's log last written that evening: the newest two are
            // today's and yesterday's.
            if (!file.setFileTime(QDateTime(day, QTime(23, 0)), QFileDevice::FileModificationTime))
                return;
            file.close();
        }
        const QString crashes = root.filePath(QStringLiteral("Crashes"));
        QDir().mkpath(crashes);
        for (int c = 0; c < 3; ++c) {
            QFile record(crashes + QStringLiteral("/crash-%1.txt").arg(c));
            if (record.open(QIODevice::WriteOnly))
                record.write(logText(40 * 1024, unsigned(100 + c), today));
        }
        QFile settings(root.filePath(QStringLiteral("settings-export.json")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\"corvallet.osc.port\": 8000, \"corvallet.notes.port\": 8080}\n");
        settings.close();

        inputs.summary = QStringLiteral(
            "Cameras: 2 (1 recording)\nAudio: 16 inputs, JACK 48000 Hz\nTimecode: LTC locked 25 fps\nOSC: Eos on 3032\n"
            "Notes server: 12 phones\nCloud: signed in\nDisk: 812 GB free\nMemory: 2.1 GB\nCPU: 34 %\nUptime: 5 h 12 min\n");
        inputs.recentLog = QString::fromLatin1(logText(160000, 42, today));
        QString audit;
        for (int i = 0; i < 2000; ++i)
            audit += QStringLiteral("2026-12-29T19:%1:%2 OSC /eos/cue/%3/fire sent to 10.0.0.20:3032\n")
                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 400);
        inputs.auditTrail = audit;
        inputs.logFolder = logs;

        // One bundle, unpacked: the files `zip -r` packs.
        const Expected<QString> archive = BlackBoxReport::buildBundle(inputs, options(QStringLiteral("once")));
        if (!archive) {
            std::fprintf(stderr, "the bundle failed: %s\n", qPrintable(archive.error().message));
            return;
        }
        unpacked = root.filePath(QStringLiteral("unpacked"));
        QDir().mkpath(unpacked);
        if (QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-q"), *archive, QStringLiteral("-d"), unpacked}) != 0) {
            std::fprintf(stderr, "unzip failed\n");
            return;
        }
        folderName = QFileInfo(*archive).completeBaseName();
        QDirIterator files(unpacked, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            inputBytes += QFileInfo(files.next()).size();
        ready = true;
    }

    BlackBoxReport::Options options(const QString& destination)
    {
        BlackBoxReport::Options options;
        options.destinationFolder = root.filePath(destination);
        QDir().mkpath(options.destinationFolder);
        options.temporaryRoot = root.path();
        options.secrets = kSecrets;
        options.stacksAllowed = false;
        options.sampleWindow = std::chrono::seconds(0);
        options.shortVersion = QStringLiteral("1.0");
        options.buildNumber = QStringLiteral("100");
        options.systemVersion = QStringLiteral("Linux (bench)");
        return options;
    }
};

Home& home()
{
    static Home made;
    return made;
}

struct Figures {
    double seconds = 0;
    qint64 bytes = 0;
    int runs = 0;
};
Figures g_bundle;
Figures g_zip;

void report(benchmark::State& state, Figures& figures, double seconds, qint64 bytes)
{
    state.SetIterationTime(seconds);
    figures.seconds += seconds;
    figures.bytes = bytes;
    ++figures.runs;
    state.counters["input_MB"] = double(home().inputBytes) / 1e6;
    state.counters["archive_MB"] = double(bytes) / 1e6;
}

void BM_BugReportBundle(benchmark::State& state)
{
    Home& h = home();
    if (!h.ready) {
        state.SkipWithError("no home");
        return;
    }
    for (auto _ : state) {
        const BlackBoxReport::Options options = h.options(QStringLiteral("desktop"));
        QElapsedTimer timer;
        timer.start();
        const Expected<QString> archive = BlackBoxReport::buildBundle(h.inputs, options);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!archive) {
            state.SkipWithError("the bundle failed");
            return;
        }
        report(state, g_bundle, seconds, QFileInfo(*archive).size());
        QFile::remove(*archive);
    }
}
BENCHMARK(BM_BugReportBundle)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Of the bundle's time: the one redaction over the same texts (the two logs
// as the bundle copies them, the recent lines and the audit trail).
void BM_RedactionAlone(benchmark::State& state)
{
    Home& h = home();
    if (!h.ready) {
        state.SkipWithError("no home");
        return;
    }
    QStringList texts{h.inputs.recentLog, h.inputs.auditTrail};
    QDirIterator files(h.unpacked, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll());
    }
    const ReportRedaction redaction(kSecrets);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 characters = 0;
        for (const QString& text : texts)
            characters += redaction.apply(text).size();
        benchmark::DoNotOptimize(characters);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RedactionAlone)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ZipR(benchmark::State& state)
{
    Home& h = home();
    if (!h.ready) {
        state.SkipWithError("no home");
        return;
    }
    const QString archive = h.root.filePath(QStringLiteral("zip-r.zip"));
    for (auto _ : state) {
        QFile::remove(archive);
        QProcess zip;
        zip.setWorkingDirectory(h.unpacked);
        QElapsedTimer timer;
        timer.start();
        zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), archive, h.folderName});
        const bool ran = zip.waitForFinished(600000) && zip.exitCode() == 0;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!ran) {
            state.SkipWithError("zip -r failed");
            return;
        }
        report(state, g_zip, seconds, QFileInfo(archive).size());
    }
}
BENCHMARK(BM_ZipR)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .afterRuns = [] {
        if (g_bundle.runs == 0 || g_zip.runs == 0)
            return;
        const double bundle = g_bundle.seconds / g_bundle.runs;
        const double zip = g_zip.seconds / g_zip.runs;
        std::printf("\nBug report of %.1f MB of files (two newest logs of seven, recent lines, audit trail, summary):\n",
                    double(home().inputBytes) / 1e6);
        std::printf("  BlackBoxReport bundle  %7.0f ms  %6.2f MB archive\n", bundle * 1000, double(g_bundle.bytes) / 1e6);
        std::printf("  zip -r (same files)    %7.0f ms  %6.2f MB archive\n", zip * 1000, double(g_zip.bytes) / 1e6);
        std::printf("  bundle / zip -r: time %.2fx, size %.3fx\n", bundle / zip, double(g_bundle.bytes) / double(g_zip.bytes));
    },
});
