// The Network tab's port owner check of seven UDP ports (one look-up per
// port, as the tab runs it) against one `ss -Hlnup -p` and one
// `lsof` for the same seven ports; and a settings export and import of
// 5,000 keys holding 1 MB data values against `python3 -m json.tool` reading
// the same file.
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"
#include "preferences/NetworkRows.h"
#include "preferences/PreferencesTransfer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace corvallet;

namespace {

// Seven UDP ports held by this process on 127.0.0.1.
struct HeldPorts {
    // QUdpSocket is a QObject and cannot be copied, so the vector owns each through a pointer. The
    // ports stay bound as long as this struct lives.
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    QStringList keys;
    QList<quint16> ports;
    HeldPorts()
    {
        for (int i = 0; i < 7; ++i) {
            auto socket = std::make_unique<QUdpSocket>();
            // Port 0 lets the system pick a free port, read back below. A socket that fails to
            // bind is skipped before either list grows, so keys and ports stay in step but may
            // hold fewer than seven.
            if (!socket->bind(QHostAddress::LocalHost, 0))
                continue;
            ports.append(socket->localPort());
            keys.append(QStringLiteral("UDP:%1").arg(socket->localPort()));
            sockets.push_back(std::move(socket));
        }
    }
};

// Blocks for at most 30 seconds. A program that cannot start gives empty output; one still running
// at the limit gives what it has printed so far and is killed when process is destroyed.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30'000);
    return process.readAllStandardOutput();
}

void BM_OwnerCheckSevenPorts(benchmark::State& bench)
{
    HeldPorts held;
    qsizetype found = 0;
    for (auto _ : bench) {
        const PortOwners owners = lookUpPortOwners(held.keys, [](std::uint16_t port, bool tcp) {
            return PortRegistry::lookUpOwners(port, tcp);
        });
        // Starts again each round, so the counter shows one round's owners, not the sum of ten.
        found = 0;
        for (const auto& list : owners)
            found += list.size();
        benchmark::DoNotOptimize(found);
    }
    bench.counters["owners"] = double(found);
}

void BM_SsOnceForAllPorts(benchmark::State& bench)
{
    HeldPorts held;
    for (auto _ : bench)
        benchmark::DoNotOptimize(run(QStringLiteral("ss"), {QStringLiteral("-Hlnup"), QStringLiteral("-p")}).size());
}

void BM_LsofOnceForTheSevenPorts(benchmark::State& bench)
{
    HeldPorts held;
    QStringList ports;
    for (quint16 port : held.ports)
        ports.append(QString::number(port));
    // Built once, outside the timing. Ports 40001 and 40002 would give -iUDP:40001,40002.
    const QStringList arguments{QStringLiteral("+c0"), QStringLiteral("-nP"), QStringLiteral("-F"), QStringLiteral("pc"),
                                QStringLiteral("-iUDP:") + ports.join(QLatin1Char(','))};
    for (auto _ : bench)
        benchmark::DoNotOptimize(run(QStringLiteral("lsof"), arguments).size());
}

// 5,000 keys: every 125th a 1 MB data value, the rest texts, numbers and
// switches (40 MB of data, about 54 MB of file: the most an import may
// bring is what the settings store reads back, 64 MB).
QVariantMap bigSettings()
{
    QVariantMap settings;
    QByteArray data(1024 * 1024, '\0');
    // 131 is odd, so the low byte runs through all 256 values before repeating: 7, 138, 13 and so
    // on.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 131 + 7);
    for (int i = 0; i < 5000; ++i) {
        // Zero-padded to four digits, so key 7 ends in key0007 and the map's text order is also
        // the numeric order.
        const QString key = QStringLiteral("corvallet.bench.key%1").arg(i, 4, 10, QLatin1Char('0'));
        // The test for 125 comes first: 125 % 3 is 2, yet key 125 gets data. That makes 5000 / 125
        // = 40 data values, key 0 included.
        switch (i % 125 == 0 ? 3 : i % 3) {
        case 0: settings.insert(key, QStringLiteral("text %1").arg(i)); break;
        case 1: settings.insert(key, qint64(i) * 7); break;
        case 2: settings.insert(key, i % 2 == 0); break;
        // The map still shares the previous buffer, so this write detaches a fresh copy. The 40
        // values differ in their first byte and share no memory.
        default: data[0] = char(i); settings.insert(key, data); break;
        }
    }
    return settings;
}

struct TransferRig {
    // Must stay the first member: file's initialiser asks it for a path. Its destructor removes
    // the folder.
    QTemporaryDir dir;
    QVariantMap settings = bigSettings();
    QString file = dir.filePath(QStringLiteral("settings.corvalletprefs"));

    void writeExport() const
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(PreferencesTransfer::serialize(
            PreferencesTransfer::makeExportDocument(settings, QDateTime::currentDateTimeUtc())));
    }
};

void BM_ExportToFile(benchmark::State& bench)
{
    TransferRig rig;
    qint64 bytes = 0;
    for (auto _ : bench) {
        const QByteArray json = PreferencesTransfer::serialize(
            PreferencesTransfer::makeExportDocument(rig.settings, QDateTime::currentDateTimeUtc()));
        // Local to the round, so the flush and close in its destructor are timed too.
        QFile out(rig.file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(json);
        bytes = json.size();
    }
    bench.counters["fileMB"] = double(bytes) / (1024.0 * 1024.0);
}

void BM_ImportFromFile(benchmark::State& bench)
{
    TransferRig rig;
    rig.writeExport();
    int round = 0;
    for (auto _ : bench) {
        // A new file name each round, so no import finds the keys of an earlier one.
        UserDefaults target(rig.dir.filePath(QStringLiteral("target%1.json").arg(round++)));
        const auto kept = PreferencesTransfer::readFile(rig.file);
        if (!kept.hasValue()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            bench.SkipWithError("the file did not read back");
            break;
        }
        // Checked against what the target already holds, before anything is written to it.
        if (!PreferencesTransfer::fitsInStore(target.dictionaryRepresentation(), kept.value())) {
            bench.SkipWithError("the import would not fit in the store");
            break;
        }
        PreferencesTransfer::writeImported(target, kept.value());
        benchmark::DoNotOptimize(target.dictionaryRepresentation().size());
    }
}

void BM_PythonJsonToolOnTheFile(benchmark::State& bench)
{
    TransferRig rig;
    rig.writeExport();
    for (auto _ : bench)
        benchmark::DoNotOptimize(
            run(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"), rig.file}).size());
}

}  // namespace

BENCHMARK(BM_OwnerCheckSevenPorts)->Unit(benchmark::kMillisecond)->Iterations(10);
// The CPU column covers this process's main thread; the work of ss itself shows in the wall time.
BENCHMARK(BM_SsOnceForAllPorts)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LsofOnceForTheSevenPorts)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ExportToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PythonJsonToolOnTheFile)->Unit(benchmark::kMillisecond)->Iterations(3);
