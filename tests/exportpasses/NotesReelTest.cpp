/*
 * Checks the planning, caption cards and writing of a movie made of short clips cut around timed
 * notes in a recording. The first test calls the planning functions with plain numbers. The others
 * synthesise a take, write a real reel and read it back through ffprobe, so they need the ffmpeg
 * tools installed, and each works in its own temporary folder. The last one also exports the same
 * take as a single clip and holds the reel's sound to that result.
 */
#include "export/ExportPasses.h"
#include "export/ExportSheetModel.h"
#include "export/NotesReelExporter.h"
#include "ExportPeerTools.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ui/notes/AnnotationDrawing.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

namespace NotesReelTest_cpp {

using namespace corvallet;

namespace {

// Only the time, in seconds from the take's start, and the text vary. The time label is fixed and
// does not follow the time.
NotesReelEntry reelEntry(double time, const QString& text = QStringLiteral("Late"))
{
    NotesReelEntry entry;
    entry.time = time;
    entry.text = text;
    entry.department = QStringLiteral("Lighting");
    entry.colour = QColor(QStringLiteral("#ffd60a"));
    entry.timeLabel = QStringLiteral("10:00:01:00");
    return entry;
}

TEST(NotesReelPlan, ClipsFrameRatesAndCards)
{
    // The notes are out of order, and the one at 70 lies past the 60-second end. With 5 seconds
    // either side the windows are 0–7 (cut from -3), 25–35, 27–37 and 54–60 (cut from 64). The
    // window 65–75 holds no footage and is dropped, which leaves four clips.
    QList<NotesReelEntry> entries{reelEntry(30), reelEntry(2), reelEntry(59), reelEntry(70), reelEntry(32)};
    const auto clips = NotesReelExporter::placeClips(entries, 60, 5, 5);
    ASSERT_EQ(clips.size(), 4);
    // The caller's own list is put in time order, so its first entry is now the note at 2.
    EXPECT_EQ(entries[0].time, 2);
    EXPECT_DOUBLE_EQ(clips[0].start, 0);
    EXPECT_DOUBLE_EQ(clips[0].duration, 7);
    // Close notes each get their full clip: the footage plays twice.
    EXPECT_DOUBLE_EQ(clips[1].start, 25);
    EXPECT_DOUBLE_EQ(clips[2].start, 27);
    // outputStart is a position in the reel, not in the take: the durations of the clips before
    // it, 7 + 10 = 17, although this footage begins at 27.
    EXPECT_DOUBLE_EQ(clips[2].outputStart, 17);
    EXPECT_DOUBLE_EQ(clips[3].start + clips[3].duration, 60);
    // With no time before or after, the window runs from 10 to 10. Such an empty clip is left out,
    // not placed with a duration of zero.
    QList<NotesReelEntry> none{reelEntry(10)};
    EXPECT_TRUE(NotesReelExporter::placeClips(none, 60, 0, 0).isEmpty());

    // Fractional rates become the whole rate beside them and 50 is kept, but 12 gives 24, so a
    // slow source does not pass its own rate on to the reel.
    EXPECT_EQ(NotesReelExporter::reelFrameRate(23.976), 24);
    EXPECT_EQ(NotesReelExporter::reelFrameRate(29.97), 30);
    EXPECT_EQ(NotesReelExporter::reelFrameRate(50), 50);
    EXPECT_EQ(NotesReelExporter::reelFrameRate(12), 24);

    // Every card measure doubles at 3840 wide.
    const QImage wide = NotesReelExporter::captionCard(reelEntry(1), 3840);
    const QImage base = NotesReelExporter::captionCard(reelEntry(1), 1920);
    // Heights are whole pixels, so rounding can leave the ratio slightly off 2.
    EXPECT_NEAR(double(wide.height()) / base.height(), 2.0, 0.05);
    EXPECT_FALSE(NotesReelExporter::captionCard(reelEntry(1, QString()), 1920).isNull());
}

// Waits up to a minute for ffprobe. If it cannot start or prints no valid JSON, the result is an
// empty object. Nothing is asserted here, so such a failure shows up in the callers as missing
// streams or a duration of 0.
QJsonObject reelProbe(const QString& path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    process.waitForFinished(60000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST(ExportPassesPeerReel, OnePassOverEveryClipWithCardsAndSound)
{
    const QString folder = test::makeTempDir(QStringLiteral("reel"));
    test::TestTakeOptions options;
    options.seconds = 4;
    options.tracks = {{QStringLiteral("Program"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("LTC"), QStringLiteral("sine=f=1000:r=48000")}};
    const QString take = folder + QStringLiteral("/take.mp4");
    ASSERT_TRUE(test::makeTestTake(take, options));

    NotesReelEntry drawn = reelEntry(1.0, QStringLiteral("Spot late"));
    drawn.annotation = {AnnotationShape::line({0.1, 0.1}, {0.9, 0.9})};
    NotesReelExporter::Request request;
    request.source = take;
    // With one second either side, the note at 3 takes 2–4, the drawn one at 1 takes 0–2, and the
    // one at 9 would take 8–10, beyond the 4-second take. That gives the 2 notes and 4 seconds
    // expected below in the return value, the log line and the probed duration.
    request.entries = {reelEntry(3.0), drawn, reelEntry(9.0)};
    request.audioTrackIndices = QList<int>{0};
    request.dualMono = true;
    request.destination = folder + QStringLiteral("/reel.mp4");
    request.before = 1;
    request.after = 1;
    NotesReelExporter::Services services;
    services.annotationPath = [](const QList<AnnotationShape>& shapes, const QRectF& target, double width) {
        return annotationPath(shapes, target, width);
    };
    QStringList lines;
    // Collects whole lines by reference. The list is later compared as a whole, so a second log
    // line from the same export would fail the test as well as a wrong one.
    services.log = [&](const QString& level, const QString& category, const QString& message) {
        lines << level + " " + category + " " + message;
    };
    QList<double> progress;
    const Expected<int> written = NotesReelExporter::write(request, services, [&](double v) { progress.append(v); }, nullptr);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(*written, 2);
    // The line says what the reel holds of sound: the track asked for, on
    // both channels of one track.
    const QString sound = ExportSheetModel::writtenSoundText(request.destination);
    EXPECT_EQ(sound, QStringLiteral("sound: 1 track (stereo)"));
    EXPECT_EQ(lines, QStringList{QString::fromUtf8("INFO reel Notes reel exported, 2 notes, 4s \u2192 reel.mp4, ") + sound});
    const QJsonObject probed = reelProbe(request.destination);
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), 4.0, 0.15);
    int audio = 0;
    for (const QJsonValue& stream : probed.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == "audio")
            ++audio;
    // Dual mono with one carried track: one track of two channels.
    EXPECT_EQ(audio, 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_GT(progress.last(), 0.9);

    // No clip at all: the third error.
    request.entries = {reelEntry(20)};
    // A note at 20 has the window 19–21, past the end of the take. Having nothing to write is an
    // error with a message, not a success that counts 0 notes.
    const Expected<int> none = NotesReelExporter::write(request, services, {}, nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "No notes fall inside the recording.");
}

// A take without pictures for a quarter of a second (the pictures its writer
// lost on a busy computer) at the end of a reel's clip, or at its start: the
// clip shows the last picture before them there, and its picture runs as
// long as its second of sound.
TEST(ExportPassesPeerReel, AClipWhoseTakeLacksPicturesAtEitherEndRunsAsLongAsItsSound)
{
    const QString folder = test::makeTempDir(QStringLiteral("reel-hole"));
    test::TestTakeOptions options;
    options.seconds = 3;
    options.tracks = {{QStringLiteral("Program"), QStringLiteral("sine=f=440:r=48000")}};
    const QString whole = folder + QStringLiteral("/whole.mp4");
    ASSERT_TRUE(test::makeTestTake(whole, options));
    // The clip is 1.0–2.0 in both cases. The first gap opens inside it and lasts almost to its
    // end. The second opens just before 1.0, so the picture to show at the start has to come from
    // before the clip itself.
    const struct {
        const char* name;
        const char* missing;  // the take seconds without pictures
    } cases[] = {{"at the clip's end", "between(t,1.75,1.99)"}, {"at the clip's start", "between(t,0.99,1.23)"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString take = folder + QStringLiteral("/take%1.mp4").arg(n);
        QProcess ffmpeg;
        // The select filter drops the pictures inside the gap, and passthrough keeps the rest at
        // their own times instead of letting ffmpeg repeat pictures to even out the rate, which
        // would close the gap. The sound is copied, so it has no hole.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", whole, "-map", "0", "-vf",
                                                QStringLiteral("select='not(%1)'").arg(QLatin1String(c.missing)),
                                                "-fps_mode", "passthrough", "-c:v", "libx264", "-c:a", "copy", take});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
        NotesReelExporter::Request request;
        request.source = take;
        request.entries = {reelEntry(1.5)};
        request.audioTrackIndices = QList<int>{0};
        // The counter moves on only here, after the take's name has used it, so the take and reel
        // of one case share a number.
        request.destination = folder + QStringLiteral("/reel%1.mp4").arg(n++);
        request.before = 0.5;
        request.after = 0.5;
        const Expected<int> written = NotesReelExporter::write(request, {}, {}, nullptr);
        ASSERT_TRUE(written) << written.error().message.toStdString();
        // Keyed by stream type, which is enough with one picture and one sound track. The check
        // with contains comes before the lookups because operator[] would quietly insert 0 for a
        // missing type.
        QMap<QString, double> seconds;
        for (const QJsonValue& stream : reelProbe(request.destination).value("streams").toArray())
            seconds[stream.toObject().value("codec_type").toString()] =
                stream.toObject().value("duration").toString().toDouble();
        ASSERT_TRUE(seconds.contains("video") && seconds.contains("audio"));
        EXPECT_NEAR(seconds["audio"], 1.0, 0.05);
        EXPECT_NEAR(seconds["video"], seconds["audio"], 0.05);
    }
}

// Each sound track of a movie as a listener meets it: its channels and name.
std::string soundLayout(const QString& path)
{
    // Tracks are listed in file order, for example 1 ch "Program"; 1 ch "LTC", so a changed order
    // fails the comparison too.
    QStringList layout;
    for (const QJsonValue& value : reelProbe(path).value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value("codec_type").toString() == "audio")
            layout << QStringLiteral("%1 ch \"%2\"")
                          .arg(stream.value("channels").toInt())
                          .arg(stream.value("tags").toObject().value("handler_name").toString());
    }
    return layout.join(QStringLiteral("; ")).toStdString();
}

TEST(ExportPassesPeerReel, TheReelLaysOutItsSoundAsTheClipDoes)
{
    const QString folder = test::makeTempDir(QStringLiteral("reel-sound"));
    test::TestTakeOptions options;
    options.seconds = 3;
    // The second tone is amplified, so the two tracks differ in level and swapped channels show up
    // in the level check below.
    options.tracks = {{QStringLiteral("Program"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("LTC"), QStringLiteral("sine=f=1000:r=48000,volume=4")}};
    const QString take = folder + QStringLiteral("/take.mp4");
    ASSERT_TRUE(test::makeTestTake(take, options));
    struct Case {
        // No value means no choice of tracks, and the last case expects both to come through, each
        // on its own. An expected layout has one string per sound track.
        std::optional<QList<int>> tracks;
        bool dualMono;
        QStringList layout;
    };
    const Case cases[] = {
        // The programme written twice: one track, both channels.
        {QList<int>{0}, true, {QStringLiteral("2 ch \"Program\"")}},
        // A chosen pair: one stereo track, left and right, under the
        // writer's own name.
        {QList<int>{0, 1}, false, {QStringLiteral("2 ch \"SoundHandler\"")}},
        {QList<int>{0}, false, {QStringLiteral("1 ch \"Program\"")}},
        {std::nullopt, false, {QStringLiteral("1 ch \"Program\""), QStringLiteral("1 ch \"LTC\"")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        OnlineExportSettings settings;
        settings.videoBitRate = 2'000'000;
        settings.audioTrackIndices = c.tracks;
        settings.audioDualMono = c.dualMono;
        const QString clip = folder + QStringLiteral("/clip%1.mp4").arg(n);
        const Expected<void> exported = ExportPasses::attempt(take, clip, settings, std::nullopt, {}, nullptr);
        ASSERT_TRUE(exported) << exported.error().message.toStdString();

        NotesReelExporter::Request request;
        request.source = take;
        // The window 0.5–2.5 lies inside the 3-second take. The tones are steady, so levels can be
        // compared whatever part of the take is heard.
        request.entries = {reelEntry(1.5)};
        request.audioTrackIndices = c.tracks;
        request.dualMono = c.dualMono;
        request.destination = folder + QStringLiteral("/reel%1.mp4").arg(n++);
        request.before = 1;
        request.after = 1;
        NotesReelExporter::Services services;
        services.log = [](const QString&, const QString&, const QString&) {};
        const Expected<int> written = NotesReelExporter::write(request, services, {}, nullptr);
        ASSERT_TRUE(written) << written.error().message.toStdString();

        EXPECT_EQ(soundLayout(clip), c.layout.join(QStringLiteral("; ")).toStdString());
        EXPECT_EQ(soundLayout(request.destination), soundLayout(clip));
        // The same sound on each channel: the quiet programme and the loud
        // timecode where the clip has them.
        for (int stream = 0; stream < int(c.layout.size()); ++stream) {
            // The layout's size bounds the stream index. The channel counts must match before the
            // loop below, which indexes both lists by the clip's channels.
            const QList<double> heard = test::exportChannelLevels(clip, stream);
            const QList<double> reel = test::exportChannelLevels(request.destination, stream);
            ASSERT_EQ(reel.size(), heard.size());
            for (qsizetype channel = 0; channel < heard.size(); ++channel)
                EXPECT_NEAR(reel[channel], heard[channel], 1.5) << "track " << stream << " channel " << channel;
        }
    }
}

}  // namespace

}  // namespace NotesReelTest_cpp
