// The export road against the ffmpeg tool on one 20 s 1080p25 take (H.264,
// Program, Audience and LTC tracks, made once by ffmpeg), each pair of runs
// interleaved (ours, then ffmpeg, then the other way round) so both meet
// the same load; pin the bench to the processors both may use (taskset).
// The pin holds for every thread of both sides: our export keeps its
// encoder's threads on the processors it was given, and the bench holds
// ffmpeg's there (x265 moves its own onto every processor of the NUMA node).
// Pinned to fewer processors than the machine has, our x265 starts a worker
// per processor given, ffmpeg's one per processor of the machine; both keep
// the machine's count of frames in flight, so the pictures stay the same.
// - the re-encoding export to HEVC with the data-rate limit against ffmpeg
//   at the same settings: x265 `veryfast` without B-frames, 4 Mbit/s with
//   the same VBV and key-frame spacing, the Program and LTC tracks as one
//   stereo AAC track at 128 kbit/s; wall and CPU seconds of each, their
//   ratios (ours over ffmpeg's) of the means and the median of each
//   round's own, SSIM against the source, the load, the x265 options that
//   differ between the two files and whether their pictures decode alike;
// - the same with the watermark on, ours alone;
// - the copy route (the section export of 2 s to 18 s, every track) against
//   `ffmpeg -c copy` of the same range and streams, plain and with the
//   header first as our clips are written. Ours reads the take once for
//   every track and writes the clip once, its header into room kept before
//   the media, hands each packet from the demuxer to the muxer without a
//   new reference to its bytes, parses none of them again, sets the clip's
//   room on the disk aside at the start (from the take's index), starts the
//   disk's writing every 4 MB and flushes the clip before it is moved into place;
//   plain ffmpeg also writes once (its header after the media, nothing
//   flushed), ffmpeg's `+faststart` writes the header first by moving the
//   media along after it (a second pass over the clip). ffmpeg's run is mostly its
//   start-up (loading its libraries, reading the take's header and stream
//   information: about 0.09 s), so each round also times the same cut of
//   one picture (2 s to 2.04 s) on both sides, and ffmpeg's copying is its
//   16 s cut less its one-picture cut. Reported: our whole cut in this
//   process (opening the take included) over ffmpeg's copying
//   (copy_wall_ratio_vs_*, copy_cpu_ratio_vs_*; below 1 ours is faster),
//   and our copying, measured the same way, over ffmpeg's
//   (copying_wall_ratio_vs_*, copying_cpu_ratio_vs_*); medians of the
//   rounds' own ratios, each round printed. Ours flushes the clip to the
//   disk before it says it is saved; each ffmpeg run is followed by a flush
//   of its clip (its wall time and this thread's CPU time in it counted to
//   ffmpeg), so both sides wait until the clip is on the disk.
// Each round's pair is printed. The bench runs with the application's heap
// settings.
#include "export/ExportPasses.h"
#include "export/OnlineExport.h"
#include "foundation/HeapPolicy.h"
#include "playback/SectionClipWriter.h"
#include "ExportBenchChild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvallet;

namespace {

// The application's heap settings, as its main makes them before any thread.
[[maybe_unused]] const bool kHeapPolicy = HeapPolicy::applyAtStart();

constexpr double kExportBenchSeconds = 20;
constexpr qint64 kExportBenchRate = 4'000'000;

struct ExportBenchTake {
    QTemporaryDir folder;
    QString take;

    ExportBenchTake()
    {
        take = folder.filePath(QStringLiteral("take.mp4"));
        const QString seconds = QString::number(kExportBenchSeconds);
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=" + seconds, "-f",
                           "lavfi", "-i", "sine=f=440:r=48000:d=" + seconds, "-f", "lavfi", "-i",
                           "sine=f=660:r=48000:d=" + seconds, "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=" + seconds,
                           "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset", "veryfast",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", take});
    }
};

ExportBenchTake& exportBenchTake()
{
    static ExportBenchTake take;
    return take;
}

double exportBenchPeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double exportBenchCpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray exportBenchRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.readAll();
}

// The video stream's bit rate and the SSIM of the export against the source.
void exportBenchQuality(benchmark::State& state, const QString& out)
{
    const QByteArray rate = exportBenchRun(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0",
                                                                        "-show_entries", "stream=bit_rate", "-of",
                                                                        "csv=p=0", out});
    const double bits = QString::fromLatin1(rate).trimmed().toDouble();
    state.counters["bitrate_error_pct"] = 100.0 * (bits - kExportBenchRate) / kExportBenchRate;
    const QByteArray ssim = exportBenchRun(
        QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", out, "-i", exportBenchTake().take, "-lavfi",
                                   "[0:v][1:v]ssim", "-f", "null", "-"});
    static const QRegularExpression all(QStringLiteral("All:([0-9.]+)"));
    const auto match = all.match(QString::fromUtf8(ssim));
    state.counters["ssim"] = match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

// The settings x265 wrote into the stream (its "options:" message), as a
// list of "name=value" and "no-name" words.
QStringList exportBenchEncoderOptions(const QString& movie)
{
    QFile file(movie);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("options: ");
    if (at < 0)
        return {};
    const qsizetype start = at + 9;
    qsizetype end = start;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] < 0x7f)
        ++end;
    return QString::fromLatin1(bytes.mid(start, end - start)).split(u' ', Qt::SkipEmptyParts);
}

// The options one encoder used and the other did not, printed; their count,
// leaving out the picture's shape and chroma siting, which only label the
// stream (ffmpeg copies the source's, our writer leaves them unsaid), and
// the size of x265's worker pool, which does not change what it codes (our
// writer gives it the processors the export was given, ffmpeg leaves it
// every processor of the machine).
int exportBenchOptionDifferences(const QString& ours, const QString& theirs)
{
    const QStringList a = exportBenchEncoderOptions(ours);
    const QStringList b = exportBenchEncoderOptions(theirs);
    const auto labelOnly = [](const QString& option) {
        return option.startsWith(QLatin1String("sar=")) || option.startsWith(QLatin1String("chromaloc"))
               || option.startsWith(QLatin1String("numa-pools="));
    };
    int differences = 0;
    const auto compare = [&](const QStringList& one, const QStringList& other, const char* side) {
        for (const QString& option : one)
            if (!other.contains(option)) {
                fprintf(stderr, "x265 option only %s%s: %s\n", side, labelOnly(option) ? " (a label)" : "",
                        qPrintable(option));
                differences += labelOnly(option) ? 0 : 1;
            }
    };
    compare(a, b, "ours");
    compare(b, a, "ffmpeg's");
    if (a.isEmpty() || b.isEmpty()) {
        fprintf(stderr, "x265 options not found in the exports\n");
        ++differences;
    }
    return differences;
}

// The MD5 of a movie's decoded pictures: the same for two exports whose
// encoders made the same choices.
QByteArray exportBenchPictureDigest(const QString& movie)
{
    return exportBenchRun(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-map", "0:v", "-f", "md5", "-"})
        .trimmed();
}

// Wall and CPU seconds of runs of one side, each run kept: the runs of one
// round of two sides met the same load, so their ratio is the fairer one.
struct ExportBenchSide {
    std::vector<bench::ChildRun> runs;
    double peak = 0;

    void add(const bench::ChildRun& run)
    {
        runs.push_back(run);
        peak = std::max(peak, run.peakMegabytes);
    }
    double meanWall() const
    {
        double sum = 0;
        for (const bench::ChildRun& run : runs)
            sum += run.wall;
        return runs.empty() ? 0 : sum / double(runs.size());
    }
    double meanCpu() const
    {
        double sum = 0;
        for (const bench::ChildRun& run : runs)
            sum += run.cpu;
        return runs.empty() ? 0 : sum / double(runs.size());
    }
};

double exportBenchMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One run of ours in this process, measured as a child's run is.
template <typename Run>
bench::ChildRun exportBenchOurs(Run&& run)
{
    bench::ChildRun measured;
    const double cpuBefore = exportBenchCpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    measured.ok = run();
    measured.wall = timer.nsecsElapsed() / 1e9;
    measured.cpu = exportBenchCpuSeconds(RUSAGE_SELF) - cpuBefore;
    measured.peakMegabytes = exportBenchPeakMegabytes();
    return measured;
}

double exportBenchLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 0).toDouble();
}

// The ratios of the means, and the median of the rounds' own ratios (each
// round's two runs met the same load); each round printed.
void exportBenchRatios(benchmark::State& state, const ExportBenchSide& ours, const ExportBenchSide& theirs,
                       const std::string& name)
{
    state.counters["ours_wall_s"] = ours.meanWall();
    state.counters["ours_cpu_s"] = ours.meanCpu();
    state.counters[name + "_wall_s"] = theirs.meanWall();
    state.counters[name + "_cpu_s"] = theirs.meanCpu();
    state.counters["wall_ratio_vs_" + name] = theirs.meanWall() > 0 ? ours.meanWall() / theirs.meanWall() : 0;
    state.counters["cpu_ratio_vs_" + name] = theirs.meanCpu() > 0 ? ours.meanCpu() / theirs.meanCpu() : 0;
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    for (size_t round = 0; round < std::min(ours.runs.size(), theirs.runs.size()); ++round) {
        const bench::ChildRun& a = ours.runs[round];
        const bench::ChildRun& b = theirs.runs[round];
        if (b.wall <= 0 || b.cpu <= 0)
            continue;
        wallRatios.push_back(a.wall / b.wall);
        cpuRatios.push_back(a.cpu / b.cpu);
        fprintf(stderr, "round %zu against %s: wall %.3f / %.3f s (%.2f), CPU %.3f / %.3f s (%.2f)\n", round + 1,
                name.c_str(), a.wall, b.wall, wallRatios.back(), a.cpu, b.cpu, cpuRatios.back());
    }
    state.counters["wall_ratio_median_of_rounds_vs_" + name] = exportBenchMedian(wallRatios);
    state.counters["cpu_ratio_median_of_rounds_vs_" + name] = exportBenchMedian(cpuRatios);
}

OnlineExportSettings exportBenchSettings(bool watermark)
{
    OnlineExportSettings settings;
    settings.videoBitRate = kExportBenchRate;
    settings.audioTrackIndices = QList<int>{0, 2};
    settings.audioBitRate = 128000;
    if (watermark) {
        ExportWatermark mark;
        mark.content = ExportWatermark::Content::ofText(QStringLiteral("DRAFT"));
        settings.watermark = mark;
    }
    return settings;
}

// ffmpeg's export at our settings: the same encoder settings (our writer's
// limit is 1.5 times the rate over a buffer of three times it, filled to
// three quarters at the start, a key frame every 2 s, BT.709 tags) and the
// same sound.
QStringList exportBenchFFmpegHEVC(const QString& take, const QString& out)
{
    return {"-v", "error", "-y", "-i", take, "-filter_complex",
            "[0:a:0][0:a:2]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[pair]", "-map", "0:v", "-map",
            "[pair]", "-c:v", "libx265", "-preset", "veryfast", "-b:v", "4000k", "-x265-params",
            "vbv-maxrate=6000:vbv-bufsize=12000:vbv-init=0.75:keyint=50:bframes=0:log-level=error", "-color_primaries",
            "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-tag:v", "hvc1", "-c:a", "aac", "-b:a", "128k",
            "-ar", "48000", out};
}

void BM_HEVCAgainstFFmpeg(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const OnlineExportSettings settings = exportBenchSettings(false);
    const QString out = fixture.folder.filePath(QStringLiteral("export.mp4"));
    const QString theirsOut = fixture.folder.filePath(QStringLiteral("ffmpeg.mp4"));
    const auto ours = [&] {
        QFile::remove(out);
        return bool(ExportPasses::attempt(fixture.take, out, settings, std::nullopt, {}, nullptr, ExportPasses::Services{}));
    };
    const QStringList theirs = exportBenchFFmpegHEVC(fixture.take, theirsOut);
    ExportBenchSide oursSide;
    ExportBenchSide theirsSide;
    const double loadBefore = exportBenchLoad();
    int round = 0;
    for (auto _ : state) {
        // Ours first in even rounds, ffmpeg first in odd ones.
        for (int side = 0; side < 2; ++side) {
            if ((side + round) % 2 == 0) {
                const bench::ChildRun run = exportBenchOurs(ours);
                if (!run.ok)
                    state.SkipWithError("the export failed");
                oursSide.add(run);
            } else {
                const bench::ChildRun run = bench::runMeasured(QStringLiteral("ffmpeg"), theirs);
                if (!run.ok)
                    state.SkipWithError("ffmpeg failed");
                theirsSide.add(run);
            }
        }
        ++round;
        state.SetIterationTime(oursSide.runs.back().wall);
    }
    exportBenchRatios(state, oursSide, theirsSide, "ffmpeg");
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = exportBenchLoad();
    state.counters["ours_peak_MB"] = oursSide.peak;
    state.counters["ffmpeg_peak_MB"] = theirsSide.peak;
    exportBenchQuality(state, out);
    state.counters["ours_ssim"] = state.counters["ssim"];
    state.counters["ours_bitrate_error_pct"] = state.counters["bitrate_error_pct"];
    exportBenchQuality(state, theirsOut);
    state.counters["ffmpeg_ssim"] = state.counters["ssim"];
    state.counters["ffmpeg_bitrate_error_pct"] = state.counters["bitrate_error_pct"];
    state.counters.erase("ssim");
    state.counters.erase("bitrate_error_pct");
    state.counters["x265_option_differences"] = exportBenchOptionDifferences(out, theirsOut);
    const QByteArray oursDigest = exportBenchPictureDigest(out);
    state.counters["pictures_identical"] = !oursDigest.isEmpty() && oursDigest == exportBenchPictureDigest(theirsOut);
}
BENCHMARK(BM_HEVCAgainstFFmpeg)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ExportHEVCWatermark(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const OnlineExportSettings settings = exportBenchSettings(true);
    const QString out = fixture.folder.filePath(QStringLiteral("export-watermark.mp4"));
    ExportBenchSide oursSide;
    for (auto _ : state) {
        const bench::ChildRun run = exportBenchOurs([&] {
            QFile::remove(out);
            return bool(
                ExportPasses::attempt(fixture.take, out, settings, std::nullopt, {}, nullptr, ExportPasses::Services{}));
        });
        if (!run.ok)
            state.SkipWithError("the export failed");
        oursSide.add(run);
        state.SetIterationTime(run.wall);
    }
    state.counters["media_s_per_wall_s"] = kExportBenchSeconds / oursSide.meanWall();
    state.counters["cpu_s"] = oursSide.meanCpu();
    state.counters["peak_MB"] = oursSide.peak;
    exportBenchQuality(state, out);
}
BENCHMARK(BM_ExportHEVCWatermark)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One cut of each side per round: ours and ffmpeg's over the whole range
// and over one picture.
struct ExportBenchCopyRound {
    bench::ChildRun ours;
    bench::ChildRun oursOnePicture;
    bench::ChildRun theirs;
    bench::ChildRun theirsOnePicture;
};

// The medians over the rounds of our whole cut over ffmpeg's copying, and of
// our copying over ffmpeg's (each side's range less its one-picture cut);
// each round printed.
void exportBenchCopyRatios(benchmark::State& state, const std::vector<ExportBenchCopyRound>& rounds,
                           const std::string& name)
{
    std::vector<double> wholeWall;
    std::vector<double> wholeCpu;
    std::vector<double> copyingWall;
    std::vector<double> copyingCpu;
    std::vector<double> theirsWall;
    std::vector<double> theirsCpu;
    for (size_t i = 0; i < rounds.size(); ++i) {
        const ExportBenchCopyRound& r = rounds[i];
        const double theirWall = r.theirs.wall - r.theirsOnePicture.wall;
        const double theirCpu = r.theirs.cpu - r.theirsOnePicture.cpu;
        const double ourWall = r.ours.wall - r.oursOnePicture.wall;
        const double ourCpu = r.ours.cpu - r.oursOnePicture.cpu;
        fprintf(stderr,
                "round %zu against %s: ours %.4f s (one picture %.4f), %s %.4f s (one picture %.4f); copying "
                "wall %.4f / %.4f s, CPU %.4f / %.4f s\n",
                i + 1, name.c_str(), r.ours.wall, r.oursOnePicture.wall, name.c_str(), r.theirs.wall,
                r.theirsOnePicture.wall, ourWall, theirWall, ourCpu, theirCpu);
        theirsWall.push_back(theirWall);
        theirsCpu.push_back(theirCpu);
        // A round whose one-picture cut took as long as the whole one met a
        // load spike: no figure of copying in it.
        if (theirWall > 0) {
            wholeWall.push_back(r.ours.wall / theirWall);
            copyingWall.push_back(ourWall / theirWall);
        }
        if (theirCpu > 0) {
            wholeCpu.push_back(r.ours.cpu / theirCpu);
            copyingCpu.push_back(ourCpu / theirCpu);
        }
    }
    state.counters[name + "_copying_wall_s"] = exportBenchMedian(theirsWall);
    state.counters[name + "_copying_cpu_s"] = exportBenchMedian(theirsCpu);
    state.counters["copy_wall_ratio_vs_" + name] = exportBenchMedian(wholeWall);
    state.counters["copy_cpu_ratio_vs_" + name] = exportBenchMedian(wholeCpu);
    state.counters["copying_wall_ratio_vs_" + name] = exportBenchMedian(copyingWall);
    state.counters["copying_cpu_ratio_vs_" + name] = exportBenchMedian(copyingCpu);
}

// ffmpeg's run and then the flush of its clip to the disk, as our cut flushes
// its own before it says the clip is saved: the flush's wall time and this
// thread's CPU time in it are counted to ffmpeg.
bench::ChildRun exportBenchFFmpegFlushed(const QStringList& arguments, const QString& clip)
{
    bench::ChildRun run = bench::runMeasured(QStringLiteral("ffmpeg"), arguments);
    const double cpuBefore = exportBenchCpuSeconds(RUSAGE_THREAD);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(clip).constData(), O_RDONLY | O_CLOEXEC);
    run.ok = run.ok && fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    run.wall += timer.nsecsElapsed() / 1e9;
    run.cpu += exportBenchCpuSeconds(RUSAGE_THREAD) - cpuBefore;
    return run;
}

void BM_CopyAgainstFFmpeg(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const OnlineExport::CopyClipRange copy = OnlineExport::sectionCopy(
        [](const RecordingSectionExport::Request& request) { return SectionClipWriter::write(request); });
    const QString out = fixture.folder.filePath(QStringLiteral("copy.mp4"));
    const QString theirsOut = fixture.folder.filePath(QStringLiteral("ffmpeg-copy.mp4"));
    constexpr double kFrom = 2;
    constexpr double kOnePicture = kFrom + 1.0 / 25;
    const auto ours = [&](double to) {
        return [&, to] {
            QFile::remove(out);
            return bool(copy(fixture.take, out, std::nullopt, false, false, kFrom, to, nullptr));
        };
    };
    const auto theirs = [&](double to, bool headerFirst) {
        QStringList arguments{"-v", "error", "-y", "-ss", QString::number(kFrom), "-to", QString::number(to),
                              "-i", fixture.take, "-map", "0", "-c", "copy"};
        if (headerFirst)
            arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
        arguments << theirsOut;
        return arguments;
    };
    const double whole = kExportBenchSeconds - 2;
    std::vector<ExportBenchCopyRound> plain;
    std::vector<ExportBenchCopyRound> headerFirst;
    ExportBenchSide oursSide;
    const double loadBefore = exportBenchLoad();
    int round = 0;
    for (auto _ : state) {
        ExportBenchCopyRound a;
        ExportBenchCopyRound b;
        // Each cut in turn, starting one further along each round.
        for (int step = 0; step < 6; ++step) {
            switch ((step + round) % 6) {
            case 0: a.ours = exportBenchOurs(ours(whole)); break;
            case 1: a.theirs = exportBenchFFmpegFlushed(theirs(whole, false), theirsOut); break;
            case 2: b.theirs = exportBenchFFmpegFlushed(theirs(whole, true), theirsOut); break;
            case 3: a.oursOnePicture = exportBenchOurs(ours(kOnePicture)); break;
            case 4: a.theirsOnePicture = exportBenchFFmpegFlushed(theirs(kOnePicture, false), theirsOut); break;
            default: b.theirsOnePicture = exportBenchFFmpegFlushed(theirs(kOnePicture, true), theirsOut); break;
            }
        }
        if (!a.ours.ok || !a.oursOnePicture.ok)
            state.SkipWithError("the copy failed");
        if (!a.theirs.ok || !a.theirsOnePicture.ok || !b.theirs.ok || !b.theirsOnePicture.ok)
            state.SkipWithError("ffmpeg failed");
        b.ours = a.ours;
        b.oursOnePicture = a.oursOnePicture;
        plain.push_back(a);
        headerFirst.push_back(b);
        oursSide.add(a.ours);
        ++round;
        state.SetIterationTime(a.ours.wall);
    }
    exportBenchCopyRatios(state, plain, "ffmpeg");
    exportBenchCopyRatios(state, headerFirst, "ffmpeg_faststart");
    state.counters["ours_wall_s"] = oursSide.meanWall();
    state.counters["ours_cpu_s"] = oursSide.meanCpu();
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = exportBenchLoad();
    state.counters["ours_peak_MB"] = oursSide.peak;
}
BENCHMARK(BM_CopyAgainstFFmpeg)->Iterations(48)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
