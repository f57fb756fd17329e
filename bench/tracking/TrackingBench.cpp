// Position tracking's two hot paths.
//
// PosiStageNet decoding: whole datagrams through the chunk walk and the
// decoder, as the receive queue runs them, for rigs of 1, 10 and 28 trackers
// (each with position, speed, orientation, status and timestamp chunks; the
// 28-tracker packet is 2,040 bytes, the most that fits the 2,048 read of a
// datagram).
//
// Against psn-js (the npm PosiStageNet library the tests use as their peer):
// psn-js encodes rigs of 1, 10 and 20 trackers (20 is the most it puts in one
// packet) and times its own decoder on its packet; this decoder decodes the
// very same bytes. Needs node and `npm ci` in tests/peers/psn; skipped
// otherwise.
//
// The safe-zone scan of a synthetic three-hour take: 10 trackers at 30 frames
// per second (324,000 frames, about 80 MB), 8 zones (boxes and cylinders,
// with margins) switched by 24 cue rules over 240 cues, sampled every 0.05 s
// (216,001 samples) as the session summary does. Reading the file (the
// validation and load of the reader) is measured on its own.
#include "model/CueEvent.h"
#include "tracking/PSNChunkReader.h"
#include "tracking/PSNDecoder.h"
#include "tracking/PSNTrackReader.h"
#include "tracking/PSNTrackWriter.h"
#include "tracking/SafeZoneMonitor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

using namespace corvallet;

namespace {

QByteArray benchChunk(std::uint16_t id, const QByteArray& data)
{
    QByteArray out(4, '\0');
    const std::uint32_t header = std::uint32_t(id) | (std::uint32_t(data.size()) << 16) | 0x80000000u;
    std::memcpy(out.data(), &header, 4);
    return out + data;
}

QByteArray benchFloats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float value : values)
        out.append(reinterpret_cast<const char*>(&value), 4);
    return out;
}

QByteArray benchDataPacket(int trackers, std::uint8_t frameID)
{
    QByteArray header(12, '\0');
    header[8] = 2;
    header[10] = char(frameID);
    header[11] = 1;
    QByteArray list;
    for (int k = 0; k < trackers; ++k) {
        QByteArray fields = benchChunk(0, benchFloats({float(k), 1.5f, 0.25f})) +
                            benchChunk(1, benchFloats({0.1f, 0, 0})) + benchChunk(2, benchFloats({0, 0, 0.3f})) +
                            benchChunk(3, benchFloats({1})) + benchChunk(6, QByteArray(8, '\1'));
        list += benchChunk(std::uint16_t(k + 1), fields);
    }
    return benchChunk(0x6755, benchChunk(0, header) + benchChunk(1, list));
}

void BM_PSNDecode(benchmark::State& state)
{
    const int trackers = int(state.range(0));
    std::vector<QByteArray> packets;
    for (int i = 0; i < 256; ++i)
        packets.push_back(benchDataPacket(trackers, std::uint8_t(i)));
    PSNDecoder decoder;
    std::size_t i = 0;
    std::int64_t decoded = 0;
    for (auto _ : state) {
        const QByteArray& bytes = packets[i++ & 255];
        const auto chunks = PSNChunkReader::chunks(bytes);
        auto frame = decoder.decodeData(chunks.front());
        decoded += frame ? frame->trackers.size() : 0;
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["trackers/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(packets.front().size());
}
BENCHMARK(BM_PSNDecode)->Arg(1)->Arg(10)->Arg(28);

void BM_PSNDecodePsnJsPacket(benchmark::State& state)
{
    const QString peer = QStringLiteral(CORVALLET_SOURCE_DIR "/tests/peers/psn");
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("packet.hex"));
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(CORVALLET_SOURCE_DIR "/bench/tracking/psnjs-decode.js"), peer,
                                        QString::number(state.range(0)), QStringLiteral("200000"), out});
    if (!node.waitForFinished(300000) || node.exitCode() != 0) {
        state.SkipWithError("psn-js is not available (node, and npm ci in tests/peers/psn)");
        return;
    }
    const double psnjsNs = node.readAllStandardOutput().trimmed().toDouble();
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("psn-js wrote no packet");
        return;
    }
    const QByteArray packet = QByteArray::fromHex(file.readAll());
    PSNDecoder decoder;
    std::int64_t decoded = 0;
    for (auto _ : state) {
        const auto chunks = PSNChunkReader::chunks(packet);
        auto frame = decoder.decodeData(chunks.front());
        decoded += frame ? frame->trackers.size() : 0;
        benchmark::DoNotOptimize(frame);
    }
    if (decoded != std::int64_t(state.iterations()) * state.range(0))
        state.SkipWithError("the psn-js packet did not decode to its rig");
    state.counters["bytes"] = double(packet.size());
    state.counters["psn-js ns"] = psnjsNs;
}
BENCHMARK(BM_PSNDecodePsnJsPacket)->Arg(1)->Arg(10)->Arg(20);

struct ThreeHourTake {
    QByteArray file;
    QList<SafeZone> zones;
    QList<SafeZoneCueRule> rules;
    QList<CueEvent> cues;

    ThreeHourTake()
    {
        constexpr int kTrackers = 10;
        constexpr double kSeconds = 3 * 3600;
        PSNTrackerMap map;
        for (int k = 1; k <= kTrackers; ++k) {
            PSNTracker tracker;
            tracker.id = k;
            tracker.name = QStringLiteral("Performer %1").arg(k);
            map.insert(k, tracker);
        }
        PSNTrackWriter writer(map, 30);
        for (int f = 0; f <= int(kSeconds * 30); ++f) {
            const double t = f / 30.0;
            for (PSNTracker& tracker : map) {
                // Each performer walks a slow ellipse across the stage.
                const double phase = t * 0.05 + tracker.id;
                tracker.pos = PSNVec3{float(6 * std::cos(phase)), float(4 * std::sin(phase * 1.3)), 0.9f};
                tracker.ori = PSNVec3{0, 0, float(phase)};
            }
            writer.append(map, t);
        }
        file = writer.fileData();
        for (int z = 0; z < 8; ++z) {
            SafeZone zone;
            zone.name = QStringLiteral("Zone %1").arg(z);
            zone.cx = float(-6 + 1.7 * z);
            zone.cy = float((z % 3) - 1);
            zone.margin = 0.5f;
            if (z % 2) {
                zone.shape.kind = SafeZone::Shape::Kind::cylinder;
                zone.shape.radius = 0.8f;
                zone.shape.halfHeight = 2;
            }
            zones.append(zone);
            for (int r = 0; r < 3; ++r) {
                SafeZoneCueRule rule;
                rule.zoneID = zone.id;
                rule.cueNumber = 10.0 * (z + 8 * r);
                rule.action = r % 2 ? SafeZoneCueRule::Action::deactivate : SafeZoneCueRule::Action::activate;
                rules.append(rule);
            }
        }
        for (int c = 0; c < 240; ++c) {
            CueEvent cue;
            cue.cueNumber = c;
            cue.videoTimestamp = c * 45.0;
            cues.append(cue);
        }
    }
};

const ThreeHourTake& threeHourTake()
{
    static const ThreeHourTake take;
    return take;
}

void BM_TrackFileRead(benchmark::State& state)
{
    const ThreeHourTake& take = threeHourTake();
    for (auto _ : state) {
        auto reader = PSNTrackReader::read(take.file);
        benchmark::DoNotOptimize(reader);
    }
    state.counters["MB"] = double(take.file.size()) / 1e6;
}
BENCHMARK(BM_TrackFileRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SafeZoneScanThreeHours(benchmark::State& state)
{
    const ThreeHourTake& take = threeHourTake();
    const auto reader = PSNTrackReader::read(take.file);
    qsizetype episodes = 0;
    for (auto _ : state) {
        const auto found = SafeZoneMonitor::scan(*reader, take.zones, take.rules, take.cues, 0.05);
        episodes = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["episodes"] = double(episodes);
    state.counters["samples"] = 216001;
}
BENCHMARK(BM_SafeZoneScanThreeHours)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
