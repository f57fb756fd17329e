/*
 * Runs whole exports on short generated movies and judges them by reading the written files back
 * with ffprobe, ffmpeg and other decoders. The fixture makes a folder and a source take; a test
 * then fills the export settings, calls the re-encoding passes directly or goes through the entry
 * point that picks a route, and inspects the result. Callbacks carry progress and previews out of
 * a running export and are also where cancellation is triggered, so a cancel lands at a known
 * progress value. Services supply the steps around the encoding, such as attaching cues and
 * copying a stretch. Checks for leftovers list the test folder, so an export must write there and
 * clean up before it returns. The processor tests run the export on a helper thread whose affinity
 * mask is narrowed.
 */
#include "export/ExportPasses.h"
#include "foundation/HeapPolicy.h"
#include "export/OnlineExport.h"
#include "playback/SectionClipWriter.h"
#include "cues/ExportCueMetadata.h"
#include "model/LTCSection.h"
#include "playback/PlaybackLTCPeer.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ExportPeerTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>
#include <thread>

#include <sched.h>

#include <gtest/gtest.h>

#include <cmath>

namespace ExportPassesPeerTest_cpp {

using namespace corvallet;

namespace {

// Gives a test its own folder holding one source take. Tests that list the folder count on it
// containing nothing but the take and what they write themselves.
class ExportPassesPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::makeTempDir(QStringLiteral("export-passes"));
        test::TestTakeOptions options;
        options.seconds = 4;
        options.width = 320;
        options.height = 180;
        // The levels are picked so that a track can be recognised by its loudness. FFmpeg's sine
        // source has an amplitude of 1/8, which is 20·log10(0.125/√2) = -21.1 dB RMS. A volume of
        // 0.25 takes off 12 dB, giving -33.1, and a volume of 4 adds 12 dB, giving -9.0. Changing
        // a volume here changes the expected levels in the tests.
        options.tracks = {{QStringLiteral("Program"), QStringLiteral("sine=f=440:r=48000")},
                          {QStringLiteral("Audience"), QStringLiteral("sine=f=660:r=48000,volume=0.25")},
                          {QStringLiteral("LTC"), QStringLiteral("sine=f=1000:r=48000,volume=4")}};
        m_take = m_folder + QStringLiteral("/take.mp4");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // rely on the take being there.
        ASSERT_TRUE(test::makeTestTake(m_take, options));
    }

    // Holds the source and the outputs; several tests compare its complete listing, hidden files
    // included.
    QString m_folder;
    // The source of most exports here: 4 s, 320 x 180, three audio tracks. It must survive the
    // exports unchanged in place.
    QString m_take;
};

TEST_F(ExportPassesPeer, ARangeBecomesHEVCWithProgramLeftAndTimecodeRight)
{
    OnlineExportSettings settings;
    settings.videoBitRate = 1'000'000;
    // The second number is a length, not an end: this is the stretch from 1 s to 3 s of the take,
    // hence the expected duration of 2 s below.
    settings.timeRange = OnlineExportSettings::TimeRange{1, 2};
    // Listing two tracks asks for a single stereo stream, the first listed on the left and the
    // second on the right. With no list, the tracks stay separate mono streams, as the next test
    // shows.
    settings.audioTrackIndices = QList<int>{0, 2};
    settings.includeMetadata = true;
    SidecarData sidecar;
    sidecar.showName = QStringLiteral("Hamlet");
    std::optional<QString> attachedTo;
    double clippedEnd = -1;
    QList<double> progress;
    int previews = 0;
    ExportPasses::Callbacks callbacks;
    // The callbacks capture locals by reference, which works because the attempt finishes the
    // export before it returns.
    callbacks.progress = [&](double value) { progress.append(value); };
    callbacks.preview = [&](const QImage& picture) {
        ++previews;
        // Previews are scaled down from the picture, which is 320 wide here.
        EXPECT_EQ(picture.width(), 240);
    };
    ExportPasses::Services services;
    services.attachCueMetadata = [&](const SidecarData&, const QString& movie) { attachedTo = movie; };
    // A warning counts as a failure, so an export that succeeds but complains does not pass.
    services.warn = [](const QString&, const QString& message) { ADD_FAILURE() << message.toStdString(); };
    const QString out = m_folder + QStringLiteral("/clip.mp4");
    // Measured on the wall clock because the limit on previews is checked against the real time
    // the export took, not against the length of the movie.
    const auto began = std::chrono::steady_clock::now();
    const Expected<void> done = ExportPasses::attempt(m_take, out, settings, sidecar, callbacks, nullptr, services);
    const double tookSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(done) << done.error().message.toStdString();
    // The cues must be attached under the final name that the caller asked for, not under some
    // temporary one.
    EXPECT_EQ(attachedTo, out);
    (void)clippedEnd;

    const QJsonObject probed = test::probeExport(out);
    const QList<QJsonObject> video = test::exportStreams(probed, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("codec_name").toString(), "hevc");
    // With hvc1 the parameter sets sit in the sample description; Apple's players expect this tag
    // for HEVC in an MP4.
    EXPECT_EQ(video[0].value("codec_tag_string").toString(), "hvc1");
    EXPECT_EQ(video[0].value("profile").toString(), "Main");
    EXPECT_EQ(video[0].value("pix_fmt").toString(), "yuv420p");
    EXPECT_EQ(video[0].value("color_primaries").toString(), "bt709");
    EXPECT_EQ(video[0].value("width").toInt(), 320);
    EXPECT_EQ(video[0].value("height").toInt(), 180);
    // The stretch starts at 1 s in the source, so its times must have been shifted to begin at
    // zero.
    EXPECT_NEAR(video[0].value("start_time").toString().toDouble(), 0.0, 0.001);
    const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(audio[0].value("codec_name").toString(), "aac");
    EXPECT_EQ(audio[0].value("channels").toInt(), 2);
    EXPECT_EQ(audio[0].value("sample_rate").toString(), "48000");
    // The tolerance leaves room for audio padding: an AAC frame is 1024 samples, about 21 ms at 48
    // kHz.
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), 2.0, 0.1);
    const QList<double> keys = test::exportKeyFrameTimes(out);
    ASSERT_FALSE(keys.isEmpty());
    // The stretch may begin between key frames of the source; the export still has to open with
    // one of its own to be decodable from the start.
    EXPECT_NEAR(keys.first(), 0.0, 0.001);
    // The 440 Hz programme (-21 dB RMS) on the left, the 1 kHz track at four
    // times its level (-9 dB) on the right; the audience track nowhere.
    const QList<double> levels = test::exportChannelLevels(out, 0);
    ASSERT_EQ(levels.size(), 2);
    EXPECT_NEAR(levels[0], -21.1, 1.5);
    EXPECT_NEAR(levels[1], -9.0, 1.5);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_LE(progress.first(), 0.05);
    EXPECT_GE(progress.last(), 0.9);
    // A preview at most once a second of the export's own time, however
    // long a busy machine makes it take.
    EXPECT_GE(previews, 1);
    // One preview at the start plus one per full second elapsed: an export that took 2.7 s may
    // have shown at most 3.
    EXPECT_LE(previews, 1 + int(tookSeconds));
}

TEST_F(ExportPassesPeer, EveryTrackKeptSeparateAndKeyFramesTwoSecondsApart)
{
    OnlineExportSettings settings;
    settings.videoBitRate = 800'000;
    const QString out = m_folder + QStringLiteral("/all.mp4");
    // The count is compared before and after instead of with a fixed number, since earlier exports
    // in the same process may already have raised it.
    const int releases = HeapPolicy::releasesRequested();
    // Empty callbacks, no cancel object and no services must be enough for an export to succeed.
    ASSERT_TRUE(ExportPasses::attempt(m_take, out, settings, std::nullopt, {}, nullptr));
    // The decoders' and encoders' memory goes back once the export is done.
    EXPECT_GT(HeapPolicy::releasesRequested(), releases);
    const QJsonObject probed = test::probeExport(out);
    const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
    // No track list was set, so the three tracks of the take come out as three mono streams.
    ASSERT_EQ(audio.size(), 3);
    for (const QJsonObject& stream : audio)
        EXPECT_EQ(stream.value("channels").toInt(), 1);
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), 4.0, 0.1);
    const QList<double> keys = test::exportKeyFrameTimes(out);
    // At least two key frames are needed for the loop to compare anything; without this check a
    // file with a single one would pass.
    ASSERT_GE(keys.size(), 2);
    // Compares neighbours. The small allowance absorbs the rounding of times that ffprobe prints
    // with six decimals.
    for (qsizetype i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6);
    // Stream 1 is the quiet audience track, which shows that the order of the tracks is kept. If
    // no level was read, value(0) gives 0, far outside the tolerance, so a missing stream fails
    // too.
    EXPECT_NEAR(test::exportChannelLevels(out, 1).value(0), -33.1, 1.5);
}

TEST_F(ExportPassesPeer, TheWatermarkIsBlendedIntoItsCornerOnly)
{
    OnlineExportSettings plain;
    plain.videoBitRate = 2'000'000;
    plain.audioTrackIndices = QList<int>{0};
    // Copied from the plain settings before the mark is set, so the watermark is the one
    // difference between the two exports.
    OnlineExportSettings marked = plain;
    ExportWatermark mark;
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("REHEARSAL"));
    mark.position = ExportWatermark::Position::bottomRight;
    mark.opacity = 1;
    mark.widthFraction = 0.4;
    marked.watermark = mark;
    const QString withoutMark = m_folder + QStringLiteral("/plain.mp4");
    const QString withMark = m_folder + QStringLiteral("/marked.mp4");
    ASSERT_TRUE(ExportPasses::attempt(m_take, withoutMark, plain, std::nullopt, {}, nullptr));
    ASSERT_TRUE(ExportPasses::attempt(m_take, withMark, marked, std::nullopt, {}, nullptr));
    // The same mark is asked for its overlay at the picture's size, so the rectangle measured
    // follows the mark's own layout instead of being written down twice.
    const std::optional<ExportWatermark::Overlay> overlay = mark.overlayImage(320, 180);
    ASSERT_TRUE(overlay.has_value());
    const int x = overlay->rasterLeft();
    const int y = overlay->rasterTop(180);
    // The rectangle is cut to the picture because exportMeanLuma indexes the raw frame without
    // bounds checks: a column past 319 would read the next row, and a row past 179 would run off
    // the end of the data.
    const int w = std::min(overlay->image.width(), 320 - x);
    const int h = std::min(overlay->image.height(), 180 - y);
    const double plainInside = test::exportMeanLuma(withoutMark, 1.0, x, y, w, h, 320, 180);
    const double markedInside = test::exportMeanLuma(withMark, 1.0, x, y, w, h, 320, 180);
    // exportMeanLuma returns -1 when it cannot read a frame. If that happened for both files the
    // difference would be 0 and this check would fail, so it also guards the comparison outside
    // the mark, where two equal -1 values would agree.
    EXPECT_GT(std::abs(markedInside - plainInside), 8.0);
    // The top left corner lies well clear of a mark about 0.4 x 320 = 128 pixels wide at the
    // bottom right.
    const double plainOutside = test::exportMeanLuma(withoutMark, 1.0, 0, 0, 100, 60, 320, 180);
    const double markedOutside = test::exportMeanLuma(withMark, 1.0, 0, 0, 100, 60, 320, 180);
    // Not an exact comparison: the files are encoded separately and lossily, so the bits spent on
    // the mark can shift the rest of the picture slightly.
    EXPECT_NEAR(markedOutside, plainOutside, 2.0);
}

TEST_F(ExportPassesPeer, ACancelLeavesNoFileAndKeepsWhatStoodThere)
{
    const QString out = m_folder + QStringLiteral("/cancelled.mp4");
    QFile before(out);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("earlier export");
    // Closing flushes the text to disk before the export deals with the same path.
    before.close();
    auto cancel = std::make_shared<ExportCancel>();
    ExportPasses::Callbacks callbacks;
    callbacks.progress = [&](double value) {
        // Cancelling from inside the progress callback makes the moment depend on the work done
        // and not on timing: the export is under way but far from finished on any machine.
        if (value > 0.3)
            cancel->cancel();
    };
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    const Expected<void> done = ExportPasses::attempt(m_take, out, settings, std::nullopt, callbacks, cancel);
    ASSERT_FALSE(done);
    EXPECT_TRUE(OnlineExportError::is(done.error(), OnlineExportError::cancelled));
    QFile after(out);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The old bytes are still there, so an export must not touch the destination before it has
    // succeeded.
    EXPECT_EQ(after.readAll(), QByteArray("earlier export"));
    const QStringList left = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed as well, so a leftover temporary with a leading dot would show up.
    // The default sorting by name gives the order expected here.
    EXPECT_EQ(left, QStringList({"cancelled.mp4", "take.mp4"}));
}

TEST_F(ExportPassesPeer, RefusalsAndPictureOnlySources)
{
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    // Source and destination are the same file, which must be refused as a writer failure.
    const Expected<void> self = ExportPasses::attempt(m_take, m_take, settings, std::nullopt, {}, nullptr);
    ASSERT_FALSE(self);
    EXPECT_TRUE(OnlineExportError::is(self.error(), OnlineExportError::writerFailed));

    const QString silent = m_folder + QStringLiteral("/silent.mp4");
    test::TestTakeOptions options;
    options.seconds = 1;
    // Without tracks the take has a picture and no sound; the export must then leave out the audio
    // stream instead of failing.
    options.tracks.clear();
    ASSERT_TRUE(test::makeTestTake(silent, options));
    const QString out = m_folder + QStringLiteral("/silent-out.mp4");
    ASSERT_TRUE(ExportPasses::attempt(silent, out, settings, std::nullopt, {}, nullptr));
    EXPECT_TRUE(test::exportStreams(test::probeExport(out), "audio").isEmpty());
    EXPECT_EQ(test::exportStreams(test::probeExport(out), "video").size(), 1);

    const QString soundOnly = m_folder + QStringLiteral("/sound.m4a");
    // The opposite case: a file with sound alone has nothing to encode as video, and the refusal
    // must carry its own error code.
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", soundOnly}));
    const Expected<void> none = ExportPasses::attempt(soundOnly, m_folder + QStringLiteral("/x.mp4"), settings,
                                                      std::nullopt, {}, nullptr);
    ASSERT_FALSE(none);
    EXPECT_TRUE(OnlineExportError::is(none.error(), OnlineExportError::noVideoTrack));
}

TEST_F(ExportPassesPeer, TheEntryReencodesAWatermarkAtTheSourceSize)
{
    OnlineExportSettings settings;
    // Half the height of the take. With no bit rate set, the watermark alone forces the
    // re-encoding, and the limit does not take effect: the height expected below is still 180.
    settings.maxHeight = 90;
    ExportWatermark mark;
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("DRAFT"));
    settings.watermark = mark;
    settings.timeRange = OnlineExportSettings::TimeRange{0, 1};
    OnlineExport::Services services;
    const QString out = m_folder + QStringLiteral("/entry.mp4");
    const Expected<void> done = OnlineExport::runOnlineExport(m_take, out, settings, std::nullopt, {}, nullptr, services);
    ASSERT_TRUE(done) << done.error().message.toStdString();
    const QList<QJsonObject> video = test::exportStreams(test::probeExport(out), "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("height").toInt(), 180);
}

}  // namespace

namespace {

TEST_F(ExportPassesPeer, TheCopyRouteCutsThroughTheSectionExport)
{
    // No bit rate and no watermark: the stretch is copied by the section
    // export, picture as stored, the two listed tracks as one stereo pair,
    // and the recording's cues clipped to the stretch.
    OnlineExportSettings settings;
    settings.timeRange = OnlineExportSettings::TimeRange{1, 2};
    settings.audioTrackIndices = QList<int>{0, 2};
    // Pins the route first, so that the checks below are known to concern a copy and not a
    // re-encoding.
    ASSERT_EQ(OnlineExport::route(settings), OnlineExport::Route::copy);
    SidecarData sidecar;
    sidecar.frameRate = 25;
    CueEvent inside;
    inside.cueNumber = 3;
    // The stretch covers 1 s to 3 s of the take, so a cue at 2.5 s is inside and the one at 3.5 s
    // is not.
    inside.videoTimestamp = 2.5;
    CueEvent outside = inside;
    outside.videoTimestamp = 3.5;
    sidecar.cues = {inside, outside};
    OnlineExport::Services services;
    // The copying itself is handed in as a function; sectionCopy adapts a writer of section
    // requests to the form the entry expects.
    services.copyClipRange = OnlineExport::sectionCopy(
        [](const RecordingSectionExport::Request& request) { return SectionClipWriter::write(request); });
    std::optional<SidecarData> attached;
    // Keeps the sidecar as it is passed on, to see which cues are left and at what times.
    services.attachCueMetadata = [&](const SidecarData& clipped, const QString&) { attached = clipped; };
    double progress = 0;
    ExportPasses::Callbacks callbacks;
    callbacks.progress = [&](double value) { progress = value; };
    const QString out = m_folder + QStringLiteral("/copied.mp4");
    const Expected<void> done = OnlineExport::runOnlineExport(m_take, out, settings, sidecar, callbacks, nullptr, services);
    ASSERT_TRUE(done) << done.error().message.toStdString();
    EXPECT_EQ(progress, 1.0);

    const QJsonObject probed = test::probeExport(out);
    const QList<QJsonObject> video = test::exportStreams(probed, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("codec_name").toString(), "mpeg4");  // as stored, not re-encoded
    // The header before the media, for network use.
    const QString trace = QString::fromUtf8(test::runExportTool(QStringLiteral("ffprobe"), {"-v", "trace", out}, true));
    // Both boxes must be found before their positions are compared: a missing moov has position
    // -1, which would pass as coming first.
    ASSERT_GE(trace.indexOf("type:'moov' parent:'root'"), 0);
    ASSERT_GT(trace.indexOf("type:'mdat' parent:'root'"), 0);
    EXPECT_LT(trace.indexOf("type:'moov' parent:'root'"), trace.indexOf("type:'mdat' parent:'root'"));
    const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(audio[0].value("channels").toInt(), 2);
    EXPECT_NEAR(QLocale::c().toDouble(probed.value("format").toObject().value("duration").toString()), 2.0, 0.1);
    const QList<double> levels = test::exportChannelLevels(out, 0);
    ASSERT_EQ(levels.size(), 2);
    EXPECT_GT(levels[1], levels[0]);  // the loud timecode track on the right
    ASSERT_TRUE(attached.has_value());
    ASSERT_EQ(attached->cues.size(), 1);
    // Cue times are moved to the new start: 2.5 s in the take less the 1 s where the stretch
    // begins.
    EXPECT_DOUBLE_EQ(attached->cues[0].videoTimestamp, 1.5);
    // QDir::Hidden is needed for the first pattern, since names with a leading dot are not listed
    // otherwise.
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral(".tmp_*"), QStringLiteral("corvallet-clip-*")},
                                         QDir::Files | QDir::Hidden).isEmpty());

    // Stopped (the sheet's Cancel, a quit's Stop Export) as the copy begins:
    // it ends without its file, nor a temporary beside it.
    auto stop = std::make_shared<ExportCancel>();
    // Keeps the other services and replaces just the copying step.
    OnlineExport::Services stopping = services;
    stopping.copyClipRange = OnlineExport::sectionCopy([stop](const RecordingSectionExport::Request& request) {
        // The request has already been built when the cancel arrives, so a check made only before
        // the copy starts would miss it.
        stop->cancel();
        return SectionClipWriter::write(request);
    });
    const QString stopped = m_folder + QStringLiteral("/stopped.mp4");
    EXPECT_FALSE(OnlineExport::runOnlineExport(m_take, stopped, settings, sidecar, callbacks, stop, stopping));
    EXPECT_FALSE(QFileInfo::exists(stopped));
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral(".tmp_*"), QStringLiteral("corvallet-clip-*")},
                                         QDir::Files | QDir::Hidden).isEmpty());

    // The recording itself is never the destination.
    EXPECT_FALSE(OnlineExport::runOnlineExport(m_take, m_take, settings, sidecar, callbacks, nullptr, services));
    // Opening the destination for writing before comparing the paths would already have emptied
    // the take.
    EXPECT_TRUE(QFileInfo(m_take).size() > 0);
}

}  // namespace

namespace {

TEST_F(ExportPassesPeer, AtomicParsleyFindsTheCueBoxAtTheEndOfTheExport)
{
    if (QStandardPaths::findExecutable(QStringLiteral("AtomicParsley")).isEmpty())
        CORVALLET_MISSING() << "AtomicParsley is not installed";
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    settings.timeRange = OnlineExportSettings::TimeRange{1, 1};
    SidecarData sidecar;
    sidecar.showName = QStringLiteral("Hamlet");
    ExportPasses::Services services;
    // Uses the real function that writes the box into the movie, where the tests above only record
    // the call.
    services.attachCueMetadata = [](const SidecarData& clipped, const QString& movie) {
        ExportCueMetadata::attachCueMetadataToExport(clipped, movie);
    };
    const QString out = m_folder + QStringLiteral("/boxed.mp4");
    const Expected<void> done = ExportPasses::attempt(m_take, out, settings, sidecar, {}, nullptr, services);
    ASSERT_TRUE(done) << done.error().message.toStdString();
    const QString tree = QString::fromUtf8(test::runExportTool(QStringLiteral("AtomicParsley"), {out, "-T"}));
    QStringList topLevel;
    // AtomicParsley indents nested boxes, so a line that begins with "Atom " in the first column
    // is a top-level box. The second word is its name: "Atom moov @ 32 of size ..." gives "moov".
    for (const QString& line : tree.split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(QLatin1String("Atom ")) && !line.startsWith(QLatin1Char(' ')))
            topLevel << line.trimmed().section(QLatin1Char(' '), 1, 1);
    ASSERT_FALSE(topLevel.isEmpty()) << tree.toStdString();
    // The cue box: a "uuid" box behind everything else.
    EXPECT_TRUE(topLevel.last().startsWith(QStringLiteral("uuid="))) << tree.toStdString();
    // Also shows that the names were parsed properly and that attaching the cues left the movie's
    // index in place.
    EXPECT_TRUE(topLevel.contains(QStringLiteral("moov")));
}

}  // namespace

namespace {

TEST_F(ExportPassesPeer, TheTimecodeTrackGoesRightAndLibltcReadsTheRangeStart)
{
    // A take whose third track is real LTC from 10:00:00:00; the export of
    // 2 s … 4 s puts the programme left and the timecode right.
    const double seconds = 6;
    const QString take = test::makeProgrammeCommsLTCTake(
        m_folder, QStringLiteral("mov"), QStringLiteral("25"), 25, seconds,
        {LTCSection{QUuid::createUuid(), 0, seconds, QStringLiteral("10:00:00:00"), QString()}});
    ASSERT_FALSE(take.isEmpty());
    OnlineExportSettings settings;
    settings.videoBitRate = 1'000'000;
    // From 2 s, for 2 s; the export's time 0 is therefore 10:00:02:00 in the source's timecode.
    settings.timeRange = OnlineExportSettings::TimeRange{2, 2};
    settings.audioTrackIndices = QList<int>{0, 2};
    const QString out = m_folder + QStringLiteral("/timecode.mp4");
    const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr, {});
    ASSERT_TRUE(done) << done.error().message.toStdString();

    // The last argument of audioStreamSamples picks the channel, 1 for the right; the final check
    // of this test uses 0 for the left.
    const auto right = test::decodeLTCWithLibltc(test::audioStreamSamples(out, 0, 48000, 1), 48000, 25);
    // Must hold before the search below, which would otherwise return the end iterator and have it
    // dereferenced.
    ASSERT_FALSE(right.empty());
    // The frame read nearest half a second in (the encoder's first samples
    // fade in) carries the source's timecode of 2.5 s: 10:00:02:12 or so.
    const auto near = std::min_element(right.begin(), right.end(), [](const auto& a, const auto& b) {
        return std::abs(a.seconds - 0.5) < std::abs(b.seconds - 0.5);
    });
    const QStringList fields = near->label.split(QLatin1Char(':'));
    ASSERT_EQ(fields.size(), 4) << near->label.toStdString();
    // Turns the label into seconds at 25 frames per second: 10:00:02:12 is 36000 + 2 + 12/25 =
    // 36002.48.
    const double timecode = fields[0].toInt() * 3600 + fields[1].toInt() * 60 + fields[2].toInt() + fields[3].toInt() / 25.0;
    // Taking off the ten hours leaves the position in the source, which must be the start of the
    // stretch plus the time in the export. For the label above that is 2.48 against 2.0 + 0.48;
    // one and a half frames, 0.06 s, are allowed.
    EXPECT_NEAR(timecode - 36000.0, 2.0 + near->seconds, 1.5 / 25) << near->label.toStdString();
    // The programme on the left is no timecode.
    EXPECT_TRUE(test::decodeLTCWithLibltc(test::audioStreamSamples(out, 0, 48000, 0), 48000, 25).empty());
}

}  // namespace

namespace {

TEST_F(ExportPassesPeer, AnOddSizedPictureBecomesTheNearestEvenSize)
{
    // 1442 x 1081: the encoder takes even sizes only; halves round away from zero.
    // PNG pictures keep an odd height (4:2:0 codecs would not).
    const QString take = m_folder + QStringLiteral("/odd.mov");
    test::runExportTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1442x1082:r=25:d=1", "-vf",
                                       "scale=1442:1081", "-c:v", "png", take});
    // runExportTool does not report a failing tool, so the source is probed to make sure that it
    // exists and really has the odd height.
    const QList<QJsonObject> source = test::exportStreams(test::probeExport(take), "video");
    ASSERT_EQ(source.size(), 1);
    ASSERT_EQ(source[0].value("height").toInt(), 1081);
    OnlineExportSettings settings;
    settings.videoBitRate = 1'000'000;
    const QString out = m_folder + QStringLiteral("/odd.mp4");
    const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr, {});
    ASSERT_TRUE(done) << done.error().message.toStdString();
    const QJsonObject probed = test::probeExport(out);
    const QList<QJsonObject> video = test::exportStreams(probed, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("width").toInt(), 1442);
    // 1081 / 2 = 540.5 rounds to 541, and twice that is 1082. The width of 1442 is even already
    // and stays.
    EXPECT_EQ(video[0].value("height").toInt(), 1082);
    EXPECT_EQ(video[0].value("pix_fmt").toString(), "yuv420p");
    EXPECT_TRUE(test::exportStreams(probed, "audio").isEmpty());
}

}  // namespace

namespace {

TEST_F(ExportPassesPeer, ATwoPassExportReadsTheRangeTwiceAndMeetsItsRate)
{
    // 8 s of the test pattern at 640 x 360, two passes at 500 kbit/s.
    const QString take = m_folder + QStringLiteral("/long.mp4");
    test::TestTakeOptions options;
    options.seconds = 8;
    options.width = 640;
    options.height = 360;
    options.videoCodec = QStringLiteral("libx264");
    ASSERT_TRUE(test::makeTestTake(take, options));
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    settings.multiPass = true;
    // From 1 s to 7 s, so the source has pictures left over on both sides of the stretch.
    settings.timeRange = OnlineExportSettings::TimeRange{1, 6};
    QList<double> progress;
    ExportPasses::Callbacks callbacks;
    callbacks.progress = [&](double value) { progress.append(value); };
    ExportPasses::Services services;
    services.warn = [](const QString&, const QString& message) { ADD_FAILURE() << message.toStdString(); };
    const QString out = m_folder + QStringLiteral("/two-pass.mp4");
    const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, callbacks, nullptr, services);
    ASSERT_TRUE(done) << done.error().message.toStdString();

    // Progress runs from 0 to the end once per pass.
    QList<qsizetype> restarts;
    // A fall of more than 0.5 marks the start of another pass, for example from 0.98 to 0.01;
    // smaller steps back are not counted.
    for (qsizetype i = 1; i < progress.size(); ++i)
        if (progress[i] < progress[i - 1] - 0.5)
            restarts.append(i);
    ASSERT_EQ(restarts.size(), 1);
    // The restart index equals the number of reports in the first pass. If a pass reports 150
    // times, the restart is at index 150 and the list holds 300.
    EXPECT_EQ(restarts[0] * 2, progress.size());  // both passes read the same pictures
    EXPECT_GE(progress[restarts[0] - 1], 0.95);
    EXPECT_GE(progress.last(), 0.95);
    const QJsonObject probed = test::probeExport(out);
    const QList<QJsonObject> video = test::exportStreams(probed, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("codec_name").toString(), "hevc");
    EXPECT_EQ(video[0].value("codec_tag_string").toString(), "hvc1");
    // 6 s at 25 pictures per second: none lost or doubled at the edges of the stretch.
    EXPECT_EQ(video[0].value("nb_frames").toString().toInt(), 150);
    // Within ten percent of the rate asked for, that is 450 to 550 kbit/s.
    EXPECT_NEAR(video[0].value("bit_rate").toString().toDouble(), 500'000, 50'000);
    EXPECT_EQ(test::exportStreams(probed, "audio").size(), 1);
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), 6.0, 0.1);
    // Looks in the system's temporary directory, not in the test folder, so no other two-pass
    // export may be at work there at the same time.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("corvallet-passes-*")}, QDir::AllEntries).isEmpty());
}

TEST_F(ExportPassesPeer, ATwoPassExportCancelledInEitherPassLeavesNoStatisticsAndNoFile)
{
    // Counted in passes: 0.5 is halfway through the first and 1.5 halfway through the second.
    for (const double cancelAt : {0.5, 1.5}) {
        // A new object for each round, since the one from the first round has already been
        // cancelled.
        auto cancel = std::make_shared<ExportCancel>();
        double passes = 0;
        double last = 0;
        ExportPasses::Callbacks callbacks;
        callbacks.progress = [&](double value) {
            // Must compare with the previous value before it is overwritten. In the second pass
            // passes is 1, so a report of 0.5 gives 1.5 and triggers the later cancel.
            if (value < last - 0.5)
                passes += 1;
            last = value;
            if (passes + value >= cancelAt)
                cancel->cancel();
        };
        OnlineExportSettings settings;
        settings.videoBitRate = 400'000;
        settings.multiPass = true;
        const QString out = m_folder + QStringLiteral("/cancelled-two-pass.mp4");
        const Expected<void> done = ExportPasses::attempt(m_take, out, settings, std::nullopt, callbacks, cancel);
        ASSERT_FALSE(done);
        EXPECT_TRUE(OnlineExportError::is(done.error(), OnlineExportError::cancelled));
        // Confirms that the cancel struck in the intended pass; otherwise both rounds could be
        // testing the same one.
        EXPECT_EQ(passes, cancelAt > 1 ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("corvallet-passes-*")}, QDir::AllEntries).isEmpty());
    }
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("take.mp4")});
}

// The first half of the processors the test may use, in `given`: an
// export is given fewer than the test has. A test that may use one fails.
void firstHalfOfTheTestsProcessors(cpu_set_t& given)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    // CPU_SET only adds bits, so the caller's set has to be cleared first.
    CPU_ZERO(&given);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    // Half of one processor is none, and Linux refuses an empty affinity mask.
    if (CPU_COUNT(&all) < 2)
        CORVALLET_MISSING() << "the export must be given fewer processors than the test may use: it may use one";
    // Walks up the numbers and keeps the lowest allowed ones, which need not be adjacent or start
    // at 0: {2, 3, 6, 7} gives {2, 3}. An odd count rounds down, so 5 gives 2.
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < CPU_COUNT(&all) / 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &given);
            ++kept;
        }
}

// An export runs on the processors it was given, the threads its encoder
// starts too (x265's ask for every processor of their NUMA node as they
// begin), in either pass of a two-pass export.
TEST_F(ExportPassesPeer, AnExportsThreadsStayOnTheProcessorsItWasGiven)
{
    cpu_set_t given;
    // A fatal assertion or a skip inside the helper leaves only the helper. Both have to be looked
    // for here, or the test would go on with an incomplete set.
    ASSERT_NO_FATAL_FAILURE(firstHalfOfTheTestsProcessors(given));
    if (IsSkipped())
        return;
    for (const bool multiPass : {false, true}) {
        SCOPED_TRACE(multiPass ? "two passes" : "one pass");
        // Threads that existed before the export are not its own and keep the test's wider mask,
        // so they are left out below.
        const std::set<pid_t> before = test::threadIds();
        std::set<pid_t> seen;
        QStringList outside;
        ExportPasses::Callbacks callbacks;
        callbacks.progress = [&](double) {
            for (const pid_t id : test::threadIds()) {
                cpu_set_t allowed;
                CPU_ZERO(&allowed);
                // The query also fails for a thread that ended after the ids were listed; such a
                // thread is passed over.
                if (before.count(id) || sched_getaffinity(id, sizeof allowed, &allowed) != 0)
                    continue;
                seen.insert(id);
                cpu_set_t within;
                // The thread's mask lies within the given set exactly when intersecting the two
                // leaves it unchanged. With {0, 1} given, a thread allowed {0, 1, 2} is reduced to
                // {0, 1} and therefore reported.
                CPU_AND(&within, &allowed, &given);
                if (!CPU_EQUAL(&within, &allowed))
                    outside.append(QStringLiteral("%1 on %2 processors").arg(id).arg(CPU_COUNT(&allowed)));
            }
        };
        OnlineExportSettings settings;
        settings.videoBitRate = 400'000;
        settings.multiPass = multiPass;
        const QString out = m_folder + QStringLiteral("/given-processors.mp4");
        Expected<void> done;
        bool narrowed = false;
        // The mask is narrowed on a thread of its own because on Linux it belongs to a thread and
        // is inherited by the threads that one starts. The test's thread keeps its full set, and
        // the second round starts from the same conditions.
        std::thread exporting([&] {
            narrowed = sched_setaffinity(0, sizeof given, &given) == 0;
            if (narrowed)
                done = ExportPasses::attempt(m_take, out, settings, std::nullopt, callbacks, nullptr);
        });
        // The results are written on other threads and may be read only after the join. The
        // assertions also wait until here, since a fatal one inside the lambda would end just the
        // lambda.
        exporting.join();
        // Comes before the result, which was never assigned if the narrowing failed.
        ASSERT_TRUE(narrowed);
        ASSERT_TRUE(done) << done.error().message.toStdString();
        EXPECT_FALSE(seen.empty()) << "the export started no thread";
        // A stray thread is noted again at each progress report, so repeats are dropped for a
        // readable message.
        outside.removeDuplicates();
        EXPECT_TRUE(outside.isEmpty()) << outside.join(QStringLiteral(", ")).toStdString() << " of " << CPU_COUNT(&given) << " given";
        const QList<QJsonObject> video = test::exportStreams(test::probeExport(out), "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0].value("codec_name").toString(), "hevc");
    }
}

// The value of one setting in the settings message x265 writes into the
// stream ("name=value"), or an empty string.
QString exportX265Setting(const QString& movie, const QString& name)
{
    QFile file(movie);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The run of printable characters keeps the match inside the one text message, between binary
    // data. The space before the name stops a short name from matching the tail of a longer one,
    // as "threads" would in "frame-threads=3".
    const QRegularExpression setting(QStringLiteral("options: [ -~]* %1=([0-9]+)").arg(QRegularExpression::escape(name)));
    // Latin-1 maps each byte to one character, so the binary parts of the movie cannot upset the
    // conversion.
    const auto match = setting.match(QString::fromLatin1(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// An export given fewer processors than the machine has gets a pool of x265
// workers of that size, and codes its pictures as one given them all: as
// many frames in flight as x265 chooses for the whole machine.
TEST_F(ExportPassesPeer, AnExportGivenFewerProcessorsHasAPoolOfThemAndTheMachinesFramesInFlight)
{
    cpu_set_t given;
    ASSERT_NO_FATAL_FAILURE(firstHalfOfTheTestsProcessors(given));
    if (IsSkipped())
        return;
    OnlineExportSettings settings;
    settings.videoBitRate = 400'000;
    // x265's own choice, in the ffmpeg tool, which leaves it every processor.
    const QString theirs = m_folder + QStringLiteral("/ffmpeg.mp4");
    // Runs from the test's own thread, because a child process inherits the affinity mask. Two
    // pictures are enough, as the settings message stands at the start of the stream.
    test::runExportTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", m_take, "-map", "0:v", "-frames:v", "2",
                                                   "-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                                                   "bframes=0:log-level=error", theirs});
    const QString frames = exportX265Setting(theirs, QStringLiteral("frame-threads"));
    // Also catches a failed ffmpeg run, which leaves no file to read; two empty strings would
    // otherwise compare equal at the end.
    ASSERT_FALSE(frames.isEmpty()) << "no settings message in ffmpeg's HEVC";
    const QString fewer = m_folder + QStringLiteral("/fewer-processors.mp4");
    Expected<void> narrow;
    bool narrowed = false;
    std::thread exporting([&] {
        narrowed = sched_setaffinity(0, sizeof given, &given) == 0;
        if (narrowed)
            narrow = ExportPasses::attempt(m_take, fewer, settings, std::nullopt, {}, nullptr);
    });
    exporting.join();
    ASSERT_TRUE(narrowed);
    ASSERT_TRUE(narrow) << narrow.error().message.toStdString();
    // With 8 processors for the test, 4 are given and the pool setting must read "4".
    EXPECT_EQ(exportX265Setting(fewer, QStringLiteral("numa-pools")), QString::number(CPU_COUNT(&given)));
    // Compared with ffmpeg's value and not with a fixed number, since x265 derives it from the
    // processors of the machine.
    EXPECT_EQ(exportX265Setting(fewer, QStringLiteral("frame-threads")), frames);
}

}  // namespace

}  // namespace ExportPassesPeerTest_cpp
