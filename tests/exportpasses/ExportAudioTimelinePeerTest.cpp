// The sound of exports made from takes whose tracks start and end at
// different times: each track is heard where it lies in the take, a take
// whose sound starts before its first picture gives clips whose every track
// runs with the picture, and a track that ends early costs no memory for the
// rest of the take.
#include "export/ExportPasses.h"
#include "export/NotesReelExporter.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"
#include "recorder/TakeWriterConfiguration.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ExportPeerTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ExportAudioTimelinePeerTest_cpp {

using namespace corvallet;

namespace {

// A take of 6 s of picture with two tracks that start and end at their own
// times (as edit lists place them): the first from 0.5 s to 5 s, the second
// from 2 s to 4 s, each with a short 1 kHz tone 1 s after its own start and
// silence around it.
QString makeStaggeredTake(const QString& folder)
{
    const QString tone = QStringLiteral("aevalsrc='if(between(t,1,1.2),0.8*sin(2*PI*1000*t),0)':s=48000:d=%1");
    const QString take = folder + QStringLiteral("/staggered.mp4");
    const bool made = test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=10:d=6",
                                       "-itsoffset", "0.5", "-f", "lavfi", "-i", tone.arg(4.5),
                                       "-itsoffset", "2", "-f", "lavfi", "-i", tone.arg(2),
                                       "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-pix_fmt",
                                       "yuv420p", "-c:a", "aac", take});
    return made ? take : QString();
}

// Where on the movie's timeline each channel of its first audio track first
// sounds (above a fifth of full scale), in seconds; as ffmpeg decodes it,
// the track's own start offset included. -1: never.
std::vector<double> exportToneOnsets(const QString& movie, int channels)
{
    const QByteArray raw = test::runExportTool(
        QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-copyts", "-i", movie, "-map", "0:a:0", "-af",
                                   "aresample=async=1:first_pts=0", "-f", "f32le", "-ar", "48000", "-"});
    std::vector<double> onsets(size_t(channels), -1.0);
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / qsizetype(sizeof(float)) / channels;
    for (qsizetype f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            if (onsets[size_t(c)] < 0 && std::fabs(samples[f * channels + c]) > 0.2f)
                onsets[size_t(c)] = double(f) / 48000.0;
    return onsets;
}

TEST(ExportAudioTimelinePeer, EachTrackOfAStereoPairIsHeardWhereItLiesInTheTake)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-staggered"));
    const QString take = makeStaggeredTake(folder);
    ASSERT_FALSE(take.isEmpty());
    struct Case {
        const char* name;
        bool section;  // the section export's stereo pair, else the re-encoded export
        double start;
        double end;
        double left;  // where the tones are heard in the export
        double right;
    };
    const Case cases[] = {
        {"reencodedWhole", false, 0, 0, 1.5, 3.0},
        {"reencodedRange", false, 1, 5, 0.5, 2.0},
        {"sectionWhole", true, 0, 6, 1.5, 3.0},
        {"sectionRange", true, 1, 5, 0.5, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = folder + QStringLiteral("/%1.mp4").arg(QString::fromLatin1(c.name));
        Expected<void> done;
        if (c.section) {
            const RecordingSectionExport::Request request =
                RecordingSectionExport::Request::clip(take, out, c.start, c.end, QList<int>{0, 1});
            done = SectionClipWriter::write(request);
        } else {
            OnlineExportSettings settings;
            settings.videoBitRate = 300'000;
            settings.audioTrackIndices = QList<int>{0, 1};
            if (c.end > c.start)
                settings.timeRange = OnlineExportSettings::TimeRange{c.start, c.end - c.start};
            done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr);
        }
        ASSERT_TRUE(done) << done.error().message.toStdString();
        const QList<QJsonObject> audio = test::exportStreams(test::probeExport(out), "audio");
        ASSERT_EQ(audio.size(), 1);
        ASSERT_EQ(audio[0].value("channels").toInt(), 2);
        const std::vector<double> onsets = exportToneOnsets(out, 2);
        EXPECT_NEAR(onsets[0], c.left, 0.025);
        EXPECT_NEAR(onsets[1], c.right, 0.025);
    }
}

// A take as a loaded recorder writes one: its sound from take time 0 (the
// capture time of its first picture), that picture and the ones after it
// until kLatePictureStart lost before the writer took them, so its first
// picture in the file comes that much after its sound; a 1 kHz beep at
// kLateBeepAt on the programme and on the LTC track. Written by the take's
// own writer, fragmented as every take is.
constexpr double kLatePictureStart = 0.4;
constexpr double kLateBeepAt = 2.0;
constexpr double kLateTakeSeconds = 4.0;

QString makeLatePictureTake(const QString& folder)
{
    TakeWriterConfiguration::Request request;
    request.path = folder + QStringLiteral("/late-picture.mp4");
    request.width = 160;
    request.height = 90;
    RecordingTrack programme;
    programme.name = QStringLiteral("Programme");
    request.tracks = {programme};
    request.codec = VideoCodec::h264;
    request.bitrateMbps = 1;
    Expected<TakeWriterConfiguration::Writer> made = TakeWriterConfiguration::makeWriter(request);
    if (!made)
        return {};
    MovieWriter& writer = *made->writer;
    // Each input is given media once it takes more, as the recorder gives it.
    const auto taken = [&](int input) { return test::waitUntil([&] { return writer.isReadyForMoreMediaData(input); }); };
    VideoFrame picture = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, request.width, request.height);
    // A frame of pictures at 25 fps, in sound and picture.
    constexpr int kFrameSamples = 1920;
    const int frames = int(std::lround(kLateTakeSeconds * 25));
    for (int f = 0; f < frames; ++f) {
        std::vector<float> samples(kFrameSamples);
        for (int i = 0; i < kFrameSamples; ++i) {
            const double t = double(f * kFrameSamples + i) / 48000.0;
            samples[size_t(i)] = t >= kLateBeepAt && t < kLateBeepAt + 0.1 ? float(0.8 * std::sin(2 * M_PI * 1000 * t)) : 0.0f;
        }
        const MediaTime at{std::int64_t(f) * kFrameSamples, 48000};
        if (!taken(made->trackInputs.at(0)) || !writer.appendAudio(made->trackInputs.at(0), AudioBuffer::mono(samples, 48000, at))
            || !taken(made->ltcInput) || !writer.appendAudio(made->ltcInput, AudioBuffer::mono(samples, 48000, at)))
            return {};
        if (f >= std::lround(kLatePictureStart * 25)) {
            for (int y = 0; y < request.height; ++y)
                std::memset(picture.mutableData(0) + y * picture.bytesPerLine(0), 0x60 + (f % 2) * 0x40,
                            std::size_t(request.width) * 4);
            if (!taken(made->videoInput) || !writer.appendVideo(made->videoInput, picture, MediaTime{std::int64_t(f) * 24, 600}))
                return {};
        }
    }
    if (!writer.finishWriting())
        return {};
    return request.path;
}

double latePictureStreamSeconds(const QJsonObject& stream, const char* field)
{
    return stream.value(QLatin1String(field)).toString().toDouble();
}

TEST(ExportAudioTimelinePeer, EveryTrackOfAClipOfATakeWhoseSoundStartsFirstRunsWithItsPicture)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-late-picture"));
    const QString take = makeLatePictureTake(folder);
    ASSERT_FALSE(take.isEmpty());
    {
        // The take is as the recorder leaves it: its picture starts that
        // much after its sound (the writer lays every track a frame late).
        const QJsonObject probed = test::probeExport(take);
        const QList<QJsonObject> video = test::exportStreams(probed, "video");
        const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
        ASSERT_EQ(video.size(), 1);
        ASSERT_EQ(audio.size(), 2);
        ASSERT_NEAR(latePictureStreamSeconds(video[0], "start_time") - latePictureStreamSeconds(audio[1], "start_time"),
                    kLatePictureStart, 0.001);
    }
    enum class Path { section, sectionPair, reencoded, reencodedRange, reel };
    struct Case {
        const char* name;
        Path path;
        int tracks;  // sound tracks the clip holds
    };
    // Every export that can reach back to the take's start: a section of
    // the whole take (copied, and as one stereo pair), the re-encoded export
    // of the whole take and of a range from its start, and a notes reel of a
    // note 1 s into the picture.
    const Case cases[] = {
        {"section", Path::section, 2},
        {"sectionPair", Path::sectionPair, 1},
        {"reencoded", Path::reencoded, 2},
        {"reencodedRange", Path::reencodedRange, 2},
        {"reel", Path::reel, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = folder + QStringLiteral("/%1.mp4").arg(QString::fromLatin1(c.name));
        Expected<void> done;
        std::optional<SidecarData> clipCues;
        if (c.path == Path::section || c.path == Path::sectionPair) {
            // A cue with the beep (at its take time): the clip's record has
            // it where the beep is heard in the clip.
            SidecarData cues;
            CueEvent cue;
            cue.id = QUuid::createUuid();
            cue.videoTimestamp = kLateBeepAt;
            cue.cueNumber = 7;
            cue.source = CueSource::eos;
            cues.cues = {cue};
            RecordingSectionExport::Services services;
            services.runSectionExport = [](const RecordingSectionExport::Request& cut) {
                return SectionClipWriter::write(cut);
            };
            services.attachCueMetadata = [&](const SidecarData& clip, const QString&) { clipCues = clip; };
            const RecordingSectionExport::Request request = RecordingSectionExport::Request::clip(
                take, out, 0, kLateTakeSeconds + 1,
                c.path == Path::sectionPair ? std::optional<QList<int>>(QList<int>{0, 1}) : std::nullopt);
            done = RecordingSectionExport::exportRecordingSection(request, cues, services);
        } else if (c.path == Path::reel) {
            NotesReelExporter::Request request;
            request.source = take;
            NotesReelEntry entry;
            entry.time = kLatePictureStart + 1;
            entry.text = QStringLiteral("Late on the blackout");
            request.entries = {entry};
            request.destination = out;
            request.before = 5;
            request.after = 5;
            NotesReelExporter::Services services;
            services.log = [](const QString&, const QString&, const QString&) {};
            const Expected<int> written = NotesReelExporter::write(request, services, {}, nullptr);
            if (!written)
                done = written.error();
        } else {
            OnlineExportSettings settings;
            settings.videoBitRate = 300'000;
            if (c.path == Path::reencodedRange)
                settings.timeRange = OnlineExportSettings::TimeRange{0, 3};
            done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr);
        }
        ASSERT_TRUE(done) << done.error().message.toStdString();
        const QJsonObject probed = test::probeExport(out);
        const QList<QJsonObject> video = test::exportStreams(probed, "video");
        const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
        ASSERT_EQ(video.size(), 1);
        ASSERT_EQ(audio.size(), c.tracks);
        const double pictureStart = latePictureStreamSeconds(video[0], "start_time");
        const double pictureSeconds = latePictureStreamSeconds(video[0], "duration");
        // The clip holds the take's picture from its first frame on.
        EXPECT_GT(pictureSeconds, (c.path == Path::reencodedRange ? 3 : kLateTakeSeconds) - kLatePictureStart - 0.05);
        for (int track = 0; track < c.tracks; ++track) {
            SCOPED_TRACE(track);
            // Every track starts and ends with the picture, within a frame.
            EXPECT_NEAR(latePictureStreamSeconds(audio[track], "start_time"), pictureStart, 0.04);
            EXPECT_NEAR(latePictureStreamSeconds(audio[track], "duration"), pictureSeconds, 0.04);
        }
        // And the beep is heard where it lies against the picture: as long
        // after the clip's first picture as after the take's.
        const std::vector<double> onsets = exportToneOnsets(out, c.path == Path::sectionPair ? 2 : 1);
        for (const double onset : onsets)
            EXPECT_NEAR(onset - pictureStart, kLateBeepAt - kLatePictureStart, 0.025);
        if (c.path == Path::section || c.path == Path::sectionPair) {
            ASSERT_TRUE(clipCues.has_value());
            ASSERT_EQ(clipCues->cues.size(), 1);
            EXPECT_NEAR(clipCues->cues[0].videoTimestamp, kLateBeepAt - kLatePictureStart, 0.001);
        }
    }
}

constexpr auto kPeakWorkerSource = "CORVALLET_EXPORT_PEAK_SOURCE";

// Runs the current test again in a fresh process of this program, with
// `source` in the worker variable, and gives its peak resident memory in MB;
// negative when the worker failed.
double exportWorkerPeakMegabytes(const QString& source)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray filter = QByteArray("--gtest_filter=") + info->test_suite_name() + '.' + info->name();
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    QByteArray variable = QByteArray(kPeakWorkerSource) + '=' + QFile::encodeName(source);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, kPeakWorkerSource, std::strlen(kPeakWorkerSource)) != 0)
            envp.push_back(*entry);
    envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024.0;
}

TEST(ExportAudioTimelinePeer, ATrackThatEndsEarlyHoldsNoMoreMemoryThanTwoFullTracks)
{
    // In the worker: one re-encoded export of the two tracks as a stereo pair.
    if (const QByteArray source = qgetenv(kPeakWorkerSource); !source.isEmpty()) {
        const QString take = QFile::decodeName(source);
        OnlineExportSettings settings;
        settings.videoBitRate = 200'000;
        settings.audioTrackIndices = QList<int>{0, 1};
        const Expected<void> done =
            ExportPasses::attempt(take, take + QStringLiteral(".out.mp4"), settings, std::nullopt, {}, nullptr);
        ASSERT_TRUE(done) << done.error().message.toStdString();
        return;
    }
    // Three minutes of small pictures and 48 kHz sound: the whole of one
    // track held as decoded samples would be tens of megabytes per copy.
    const QString folder = test::makeTempDir(QStringLiteral("export-early-end"));
    constexpr int kSeconds = 180;
    const auto makeTake = [&](const QString& name, int secondSeconds) {
        const QString take = folder + QLatin1Char('/') + name;
        const bool made = test::runFfmpeg(
            {"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=160x90:r=2:d=%1").arg(kSeconds), "-f", "lavfi", "-t",
             QString::number(kSeconds), "-i", "sine=f=440:r=48000", "-f", "lavfi", "-t", QString::number(secondSeconds),
             "-i", "sine=f=660:r=48000", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-pix_fmt",
             "yuv420p", "-c:a", "pcm_s16le", take});
        return made ? take : QString();
    };
    const QString full = makeTake(QStringLiteral("full.mov"), kSeconds);
    const QString dropped = makeTake(QStringLiteral("dropped.mov"), 1);
    ASSERT_FALSE(full.isEmpty());
    ASSERT_FALSE(dropped.isEmpty());

    const double fullPeak = exportWorkerPeakMegabytes(full);
    const double droppedPeak = exportWorkerPeakMegabytes(dropped);
    ASSERT_GT(fullPeak, 0);
    ASSERT_GT(droppedPeak, 0);
    // One channel of the longer track alone is 35 MB of samples.
    EXPECT_LT(droppedPeak, fullPeak + 32) << "two full tracks " << fullPeak << " MB";
    // Both exports are whole: three minutes of stereo sound.
    for (const QString& take : {full, dropped}) {
        const QList<QJsonObject> audio = test::exportStreams(test::probeExport(take + QStringLiteral(".out.mp4")), "audio");
        ASSERT_EQ(audio.size(), 1);
        EXPECT_EQ(audio[0].value("channels").toInt(), 2);
        EXPECT_NEAR(audio[0].value("duration").toString().toDouble(), kSeconds, 0.1);
    }
}

}  // namespace

}  // namespace ExportAudioTimelinePeerTest_cpp
