#include "playback/LTCSectionClipExporter.h"

#include "PlaybackLTCPeer.h"
#include "playback/SectionClipWriter.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvallet {
namespace LTCSectionClipExportTest_cpp {


namespace {

// Waits for a task on the Qt loop (its result need not be default-constructible).
template <typename T>
T finished(QCoro::Task<T> task)
{
    // Stays empty until the task delivers, which spares T a default constructor.
    std::optional<T> out;
    // The lambda needs a name: its coroutine reaches the captures through the closure object,
    // which must live until the coroutine has ended. A temporary closure would be gone too early
    // if the coroutine were kept beyond that statement.
    auto wait = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    QCoro::waitFor(wait());
    // waitFor returns after the wrapper has completed, so the value is there to be moved out.
    return std::move(*out);
}

// The end text stays empty; the names and ranges checked here use the start text and the two
// times.
LTCSection clipSection(double start, double end, const char* startLTC)
{
    return LTCSection{QUuid::createUuid(), start, end, QString::fromLatin1(startLTC), QString()};
}

TEST(LTCClipNames, NamesCarryTheSectionNumberAndItsStartTimecode)
{
    // The index counts from 0 and the name from 1, so index 1 becomes TC2. Colons turn into
    // dashes.
    EXPECT_EQ(LTCSectionClipExporter::clipFileName(QStringLiteral("/takes/Act1.mov"), 1, QStringLiteral("10:02:03:04")),
              QStringLiteral("Act1_TC2_10-02-03-04.mov"));
    // Only the last suffix is split off, so "show.v2" stays whole. The extension keeps its
    // capitals and the drop-frame semicolon stays in the name.
    EXPECT_EQ(LTCSectionClipExporter::clipFileName(QStringLiteral("/takes/show.v2.MP4"), 0, QStringLiteral("01:00:00;02")),
              QStringLiteral("show.v2_TC1_01-00-00;02.MP4"));
    // The extension is compared without regard to case. Of the three names only the mp4 one maps
    // to MPEG-4; m4v is treated as QuickTime.
    EXPECT_EQ(LTCSectionClipExporter::savePanelFileType(QStringLiteral("a.MP4")), MovieFileType::mpeg4);
    EXPECT_EQ(LTCSectionClipExporter::savePanelFileType(QStringLiteral("a.mov")), MovieFileType::quickTimeMovie);
    EXPECT_EQ(LTCSectionClipExporter::savePanelFileType(QStringLiteral("a.m4v")), MovieFileType::quickTimeMovie);
}

struct RangeCase {
    const char* label;
    LTCSection section;
    double leadIn;
    double leadOut;
    // Empty when the recording's length is not known, in which case the end is not limited.
    std::optional<double> duration;
    LTCSectionClipExporter::Range expected;
};

class LTCClipRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LTCClipRangeTest, SectionsAreWidenedWithinTheRecording)
{
    const RangeCase& c = GetParam();
    const auto range = LTCSectionClipExporter::clipRange(c.section, c.leadIn, c.leadOut, c.duration);
    EXPECT_DOUBLE_EQ(range.start, c.expected.start) << c.label;
    EXPECT_DOUBLE_EQ(range.end, c.expected.end) << c.label;
}

// 12 to 40 with 5 s on both sides would be 7 to 45, cut to 42.5 by the recording. 2 - 5 would be
// -3 and becomes 0, while the end still moves to 15. Negative leads must not shrink the section,
// so -3 and -1 leave 12 to 40 as it is.
INSTANTIATE_TEST_SUITE_P(
    Export, LTCClipRangeTest,
    ::testing::Values(RangeCase{"end limited by the recording", clipSection(12, 40, ""), 5, 5, 42.5, {7, 42.5}},
                      RangeCase{"start limited by 0", clipSection(2, 10, ""), 5, 5, 60, {0, 15}},
                      RangeCase{"negative leads count as 0", clipSection(12, 40, ""), -3, -1, 60, {12, 40}},
                      RangeCase{"unknown duration", clipSection(12, 40, ""), 5, 5, std::nullopt, {7, 45}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LTCClipNames, RepeatedAndExistingNamesAreNumbered)
{
    const QString folder = test::makeTempDir();
    QFile earlier(folder + QStringLiteral("/B.mov"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    // Shared by the calls below. uniqueClipName adds the names it hands out, so N.mov is numbered
    // the second time although no such file is ever written here.
    QSet<QString> used;
    EXPECT_EQ(LTCSectionClipExporter::uniqueClipName(folder, QStringLiteral("N.mov"), used), QStringLiteral("N.mov"));
    EXPECT_EQ(LTCSectionClipExporter::uniqueClipName(folder, QStringLiteral("N.mov"), used), QStringLiteral("N_2.mov"));
    EXPECT_EQ(LTCSectionClipExporter::uniqueClipName(folder, QStringLiteral("N.mov"), used), QStringLiteral("N_3.mov"));
    // The set does not hold B.mov yet, so the number comes from the file on disk.
    EXPECT_EQ(LTCSectionClipExporter::uniqueClipName(folder, QStringLiteral("B.mov"), used), QStringLiteral("B_2.mov"));
}

// ---- The two operations with a scripted export ------------------------------

class LTCClipExportFlowTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture, so fields changed after the exporter was built still count.
    LTCSectionClipExporter::Host host()
    {
        LTCSectionClipExporter::Host h;
        h.loadedURL = [this] { return loaded; };
        h.duration = [this] { return duration; };
        h.checkSourceAvailable = [this](const QString&) { return available; };
        h.loadSidecar = [this](const QString&) {
            ++sidecarLoads;
            return std::optional<SidecarData>(SidecarData{});
        };
        // The parameters are taken by value because a coroutine may outlive the caller's
        // arguments; copies live in its frame.
        h.chooseDestination = [this](QString proposed, MovieFileType type) -> QCoro::Task<std::optional<QString>> {
            // Noted before the answer is given, so a cancelled panel leaves its proposal here too.
            proposedNames.append(proposed);
            proposedTypes.append(type);
            std::optional<QString> answer = panelAnswer;  // co_return moves from what it is given
            co_return answer;
        };
        h.exportVideoModeIsHEVC = [this] { return hevc; };
        return h;
    }

    // Replaces the cutting step and keeps the rest of the exporter in play.
    std::unique_ptr<LTCSectionClipExporter> exporter()
    {
        auto made = std::make_unique<LTCSectionClipExporter>(host());
        made->setSectionExport([this](const RecordingSectionExport::Request& request,
                                      const std::optional<SidecarData>& sidecar) -> Expected<void> {
            // Appended before the failure check, so the list's size is the number of the current
            // call, counted from 1. With failAt = 2 the second call fails, and its request is
            // still on record.
            requests.append(request);
            EXPECT_TRUE(sidecar.has_value());
            if (requests.size() == failAt)
                return makeError(QStringLiteral("test"), 7, QStringLiteral("disk full"));
            // Leaves a small file at the destination, so tests can check which clips exist after a
            // batch.
            QFile file(request.destination);
            if (file.open(QIODevice::WriteOnly))
                file.write("clip");
            return {};
        });
        return made;
    }

    std::optional<QString> loaded = QStringLiteral("/takes/Act1.mov");
    double duration = 42.5;
    bool available = true;
    bool hevc = false;
    std::atomic<int> sidecarLoads{0};
    // Empty stands for a cancelled panel.
    std::optional<QString> panelAnswer;
    QStringList proposedNames;
    QList<MovieFileType> proposedTypes;
    QList<RecordingSectionExport::Request> requests;
    // A list size is never -1, so by default no export fails.
    qsizetype failAt = -1;
};

TEST_F(LTCClipExportFlowTest, TheBatchSkipsEmptyRangesAndReportsEachItemsPosition)
{
    const QString folder = test::makeTempDir();
    hevc = true;
    QList<std::pair<int, int>> progress;
    auto batch = exporter();
    // Each item pairs a section with its index. The second runs from 50 to 60: widened, it would
    // start at 45, beyond the recording's end of 42.5, so nothing is left to cut.
    const auto result = finished(batch->exportLTCSections(
        {{clipSection(12, 40, "10:00:12:00"), 0}, {clipSection(50, 60, "10:00:50:00"), 1},
         {clipSection(12, 40, "10:00:12:00"), 0}},
        folder, QList<int>{0, 2}, [&](int done, int total) { progress.append({done, total}); }, 5, 5));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    // The first and third items share index and start text, so they would get the same name; the
    // third is numbered _2.
    EXPECT_EQ(*result, (QStringList{folder + QStringLiteral("/Act1_TC1_10-00-12-00.mov"),
                                    folder + QStringLiteral("/Act1_TC1_10-00-12-00_2.mov")}));
    // The position counts all items given, so after the skipped second one the progress goes from
    // 1 straight to 3 and still ends at the total.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 3}, {3, 3}}));
    // The sidecar is read once for the batch, not once per clip.
    EXPECT_EQ(sidecarLoads.load(), 1);
    ASSERT_EQ(requests.size(), 2);
    const RecordingSectionExport::Request& first = requests.first();
    EXPECT_EQ(first.source, QStringLiteral("/takes/Act1.mov"));
    // 12 - 5 = 7, and 40 + 5 = 45 is limited to the recording's 42.5.
    EXPECT_DOUBLE_EQ(first.start, 7);
    EXPECT_DOUBLE_EQ(first.end, 42.5);
    EXPECT_EQ(first.audioTracks, (QList<int>{0, 2}));
    // An explicit pair of tracks asks for one stereo track; the single-clip test covers the
    // opposite case, where no tracks are named.
    EXPECT_TRUE(first.stereo);
    EXPECT_FALSE(first.dualMono);
    // Follows from the host reporting HEVC as the video mode.
    EXPECT_TRUE(first.reencode);
}

TEST_F(LTCClipExportFlowTest, TheFirstFailureEndsTheBatchWithItsError)
{
    const QString folder = test::makeTempDir();
    failAt = 2;
    int calls = 0;
    auto batch = exporter();
    const auto result = finished(batch->exportLTCSections(
        {{clipSection(1, 5, "10:00:01:00"), 0}, {clipSection(6, 9, "10:00:06:00"), 1},
         {clipSection(10, 12, "10:00:10:00"), 2}},
        folder, std::nullopt, [&](int, int) { ++calls; }, 0, 0));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, QStringLiteral("disk full"));
    // Progress is reported after a clip has succeeded, so the failed second item does not count.
    EXPECT_EQ(calls, 1);
    // The third item is never attempted.
    EXPECT_EQ(requests.size(), 2);
    // The clip finished before the failure stays on disk; the batch does not roll back.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Act1_TC1_10-00-01-00.mov")));
}

TEST_F(LTCClipExportFlowTest, NothingIsExportedWithoutARecordingOrWithItsFileMissing)
{
    auto batch = exporter();
    available = false;
    auto result = finished(batch->exportLTCSections({{clipSection(1, 5, "10:00:01:00"), 0}},
                                                          test::makeTempDir(), std::nullopt, {}, 0, 0));
    // A missing source file is not an error here: the batch succeeds with an empty list.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isEmpty());
    EXPECT_TRUE(finished(batch->exportLTCSection(clipSection(1, 5, "10:00:01:00"), 0, std::nullopt,
                                                       std::nullopt, 5, 5)));
    // The two conditions are tested apart: the file check passes again, and now no recording is
    // loaded.
    loaded.reset();
    available = true;
    EXPECT_TRUE(finished(batch->exportLTCSection(clipSection(1, 5, "10:00:01:00"), 0, std::nullopt,
                                                       std::nullopt, 5, 5)));
    // Both conditions are checked before the panel opens, so the user is not asked for a
    // destination that could not be used.
    EXPECT_TRUE(proposedNames.isEmpty());
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(LTCClipExportFlowTest, TheSingleClipGoesWhereThePanelSays)
{
    auto single = exporter();
    // Cancelled panel: nothing.
    ASSERT_TRUE(finished(
        single->exportLTCSection(clipSection(12, 40, "10:02:03:04"), 1, std::nullopt, std::nullopt, 5, 5)));
    // The panel was opened with the proposed name even though it was then cancelled; no request
    // follows.
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Act1_TC2_10-02-03-04.mov")});
    EXPECT_TRUE(requests.isEmpty());

    panelAnswer = test::makeTempDir() + QStringLiteral("/chosen.mov");
    ASSERT_TRUE(finished(
        single->exportLTCSection(clipSection(12, 40, "10:02:03:04"), 1, std::nullopt, std::nullopt, 5, 5)));
    ASSERT_EQ(requests.size(), 1);
    // The chosen path is used exactly as given, without the section's name or a number.
    EXPECT_EQ(requests.first().destination, *panelAnswer);
    // Naming no tracks selects dual mono instead of stereo.
    EXPECT_TRUE(requests.first().dualMono);
    EXPECT_FALSE(requests.first().stereo);
    EXPECT_DOUBLE_EQ(requests.first().end, 42.5);

    // A given source whose duration cannot be read: the end is not limited.
    const QString notAMovie = test::makeTempDir() + QStringLiteral("/Broken.MP4");
    QFile broken(notAMovie);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a movie");
    broken.close();
    ASSERT_TRUE(finished(
        single->exportLTCSection(clipSection(12, 40, "10:00:12:00"), 0, QList<int>{0, 1}, notAMovie, 5, 5)));
    // Name and file type come from the source passed in, not from the loaded Act1.mov.
    EXPECT_EQ(proposedNames.last(), QStringLiteral("Broken_TC1_10-00-12-00.MP4"));
    EXPECT_EQ(proposedTypes.last(), MovieFileType::mpeg4);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().source, notAMovie);
    // 40 + 5 = 45 is kept: the fixture's 42.5 belongs to the loaded recording and must not limit
    // another source.
    EXPECT_DOUBLE_EQ(requests.last().end, 45);
    EXPECT_FALSE(requests.last().dualMono);
    EXPECT_TRUE(requests.last().stereo);
}

// ---- Real clips cut from real takes ------------------------------------------

struct ClipCase {
    const char* label;
    QString container;  // "mov", "mp4"
    double fps;
    QString frameRate;
    const char* ltcStart;  // of the LTC run over the whole take
    LTCSection section;
    // Empty exports all tracks as separate streams; a pair is joined into one stereo stream.
    std::optional<QList<int>> trackPair;
    int audioStreams;   // in the clip
    int ltcStream;      // which of them carries the LTC
    // Counted from 0 within that stream, so 1 is the second channel of a stereo pair.
    int ltcChannel;
};

class LTCClipFileTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(LTCClipFileTest, ClipsKeepTheirLengthAndTheirLTCStartsAtTheSection)
{
    const ClipCase& c = GetParam();
    const QString folder = test::makeTempDir();
    const double seconds = 10;
    const QString take = test::makeProgrammeCommsLTCTake(folder, c.container, c.frameRate, c.fps, seconds,
                                                         {clipSection(0, seconds, c.ltcStart)});
    ASSERT_FALSE(take.isEmpty());

    // The destination chooser is left unset because a batch is given its folder directly.
    LTCSectionClipExporter::Host host;
    host.loadedURL = [&] { return std::optional<QString>(take); };
    host.duration = [&] { return seconds; };
    host.checkSourceAvailable = [](const QString&) { return true; };
    host.loadSidecar = [](const QString&) {
        SidecarData sidecar;
        sidecar.showName = QStringLiteral("Show");
        return std::optional<SidecarData>(sidecar);
    };
    host.exportVideoModeIsHEVC = [] { return false; };
    // No replacement for the cutting step is set, so real files are written.
    LTCSectionClipExporter exporter(host);
    const QString out = folder + QStringLiteral("/clips");
    ASSERT_TRUE(QDir().mkpath(out));
    const auto result =
        finished(exporter.exportLTCSections({{c.section, 0}}, out, c.trackPair, {}, 1.0, 1.0));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    ASSERT_EQ(result->size(), 1);
    const QString clip = result->first();
    // The expected name is built from the section's start text with colons replaced; a semicolon
    // stays.
    EXPECT_EQ(QFileInfo(clip).fileName(),
              QStringLiteral("Act1_TC1_") + QString(c.section.startLTC).replace(u':', u'-') + u'.' + c.container);

    // ffprobe: one picture and the audio streams, each as long as the range.
    const double length = c.section.endTime - c.section.startTime + 2.0;
    const test::ProbedStreams streams = test::probeStreams(clip);
    const QStringList video = streams.entries(QStringLiteral("video"), {QStringLiteral("duration")});
    ASSERT_EQ(video.size(), 1);
    // Picture can be cut only at frame borders, so one and a half frames are allowed, 0.06 s at 25
    // fps. Sound gets a fixed 0.03 s.
    EXPECT_NEAR(video.first().toDouble(), length, 1.5 / c.fps) << c.label;
    const QStringList audio = streams.entries(QStringLiteral("audio"), {QStringLiteral("duration")});
    ASSERT_EQ(audio.size(), c.audioStreams) << c.label;
    for (const QString& d : audio)
        EXPECT_NEAR(d.toDouble(), length, 0.03) << c.label;
    const QStringList frames =
        test::ffprobeEntries(clip, QStringLiteral("stream=nb_read_frames"), QStringLiteral("v"));

    // libltc reads the section's start timecode one lead-in into the clip.
    const auto samples = test::audioStreamSamples(clip, c.ltcStream, 48000, c.ltcChannel);
    EXPECT_NEAR(double(samples.size()) / 48000, length, 0.03);
    const auto decoded = test::decodeLTCWithLibltc(samples, 48000, c.fps);
    ASSERT_FALSE(decoded.empty()) << c.label;
    // Picks the decoded frame closest to 1 s, since none need lie exactly there. The check for an
    // empty result above is needed because min_element would return the end iterator.
    const auto atLeadIn = std::min_element(decoded.begin(), decoded.end(), [](const auto& a, const auto& b) {
        return std::abs(a.seconds - 1.0) < std::abs(b.seconds - 1.0);
    });
    // Half a frame, 0.02 s at 25 fps: any further off and the LTC would have slipped against the
    // cut.
    EXPECT_NEAR(atLeadIn->seconds, 1.0, 0.5 / c.fps) << c.label;
    // In the first case the clip begins at 4 - 1 = 3 s of the take, so 1 s into the clip is 4 s
    // into the take, where the LTC reads 10:00:04:00.
    EXPECT_EQ(atLeadIn->label.toStdString(), c.section.startLTC.toStdString()) << c.label;

    // The clip's cue metadata beside a QuickTime clip.
    if (c.container == QLatin1String("mov")) {
        EXPECT_TRUE(QFileInfo::exists(out + u'/' + QFileInfo(clip).completeBaseName() + QStringLiteral("_cues.json")));
    }
}

// The section texts must agree with the LTC of the take. In drop-frame, 2 s after 00:00:55;00 is
// 60 frames, giving 00:00:57;00, and the clip runs on past the minute change. In the last case
// 3.48 s is 87 frames at 25 fps, 3 s and 12 frames, so the cut does not fall on a full second. Its
// tracks 0 and 2 become one stream, with the LTC in channel 1.
INSTANTIATE_TEST_SUITE_P(
    Export, LTCClipFileTest,
    ::testing::Values(
        ClipCase{"QuickTime, 25 fps, every track", QStringLiteral("mov"), 25, QStringLiteral("25"), "10:00:00:00",
                 clipSection(4, 7, "10:00:04:00"), std::nullopt, 3, 2, 0},
        ClipCase{"MPEG-4, drop-frame 29.97, every track", QStringLiteral("mp4"), 29.97, QStringLiteral("30000/1001"),
                 "00:00:55;00", clipSection(2, 6, "00:00:57;00"), std::nullopt, 3, 2, 0},
        ClipCase{"QuickTime, programme and LTC as one stereo track", QStringLiteral("mov"), 25, QStringLiteral("25"),
                 "10:00:00:00", clipSection(3.48, 8, "10:00:03:12"), QList<int>{0, 2}, 1, 0, 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace


}  // namespace LTCSectionClipExportTest_cpp
}  // namespace corvallet
