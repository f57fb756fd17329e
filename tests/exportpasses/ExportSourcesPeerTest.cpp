// Exports of takes as they come from cameras and recorders other than the
// tidy test pattern: turned, cut short, in 4:2:2 10-bit ProRes and RGB
// pictures; the destination under another name; a sound reader that fails;
// and what an export looks like against its source (SSIM, rate, colour).
#include "export/ExportPasses.h"
#include "export/NotesReelExporter.h"
#include "export/OnlineExport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "playback/SectionClipWriter.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ExportPeerTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

namespace ExportSourcesPeerTest_cpp {

using namespace corvallet;

namespace {

// Runs real exports of generated takes through the re-encode, the copied section and the notes
// reel, then measures the results: streams, rotation, key frames, SSIM and the mean luma of a
// chosen rectangle. Each test works in a temporary folder, so a listing with hidden files included
// shows what a run left behind. Failures and cancels are set off from inside a run, through the
// services' hooks for opening the source and for each new writer, or through the progress
// callback. Takes from makeTake carry these three tracks, which audioTrackIndices picks by
// position from 0.
const QList<test::TestTakeTrack> kThreeTracks{{QStringLiteral("Program"), QStringLiteral("sine=f=440:r=48000")},
                                              {QStringLiteral("Audience"), QStringLiteral("sine=f=660:r=48000")},
                                              {QStringLiteral("LTC"), QStringLiteral("sine=f=1000:r=48000")}};

// Gives back the take's path, or an empty string when the take could not be made, so a caller has
// to assert that the result is not empty before it exports. The codec and the fragmented flag
// matter only to the tests that look at how a take is stored.
QString makeTake(const QString& folder, const QString& name, double seconds, int width, int height,
                 const QString& codec = QStringLiteral("libx264"), bool fragmented = false)
{
    test::TestTakeOptions options;
    options.seconds = seconds;
    options.width = width;
    options.height = height;
    options.videoCodec = codec;
    options.tracks = {kThreeTracks.begin(), kThreeTracks.end()};
    options.fragmented = fragmented;
    const QString path = folder + QLatin1Char('/') + name;
    return test::makeTestTake(path, options) ? path : QString();
}

// The mark is fully opaque and wide because the tests average the luma over its whole rectangle,
// the gaps between the letters included. A faint or small mark could change that average by less
// than the 8.0 they ask for.
ExportWatermark cornerMark(ExportWatermark::Position position)
{
    ExportWatermark mark;
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("REHEARSAL"));
    mark.position = position;
    mark.opacity = 1;
    mark.widthFraction = 0.4;
    return mark;
}

// The mark's rectangle in a shown frame of width × height, cut to the frame.
QRect markRect(const ExportWatermark& mark, int width, int height)
{
    // The mark is laid out by the same call for the frame size given, so the rectangle follows the
    // real drawing. With no overlay the result is an empty rectangle, which the callers assert
    // against before they measure.
    const std::optional<ExportWatermark::Overlay> overlay = mark.overlayImage(width, height);
    if (!overlay)
        return {};
    // rasterTop is given the frame height to place the overlay in picture rows counted from the
    // top, as QRect and the luma crop count them. The cut keeps the crop from reaching outside the
    // picture.
    return QRect(overlay->rasterLeft(), overlay->rasterTop(height), overlay->image.width(), overlay->image.height())
        .intersected(QRect(0, 0, width, height));
}

TEST(ExportSourcesPeer, AnExportMatchesItsSourceAndAppearsOnlyWhenComplete)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-quality"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 5, 640, 360);
    ASSERT_FALSE(take.isEmpty());
    OnlineExportSettings settings;
    settings.videoBitRate = 1'000'000;
    // The range is a start and a length, not a start and an end: 1 s in, 3 s long, so it covers 1
    // s to 4 s of the 5 s take. The 75 frames expected below are those 3 s at 25 frames a second.
    settings.timeRange = OnlineExportSettings::TimeRange{1, 3};
    const QString out = folder + QStringLiteral("/clip.mp4");
    // Its temporary beside it: ".tmp_clip.mp4" and the write's own suffix.
    const auto besideNow = [&] {
        // The name begins with a dot, which makes it hidden on Unix. Without QDir::Hidden the list
        // would stay empty and writtenBeside would turn false on the first look.
        return QDir(folder).entryList({QStringLiteral(".tmp_clip.mp4.*")}, QDir::Files | QDir::Hidden);
    };
    int checks = 0;
    bool shownEarly = false;
    bool writtenBeside = true;
    ExportPasses::Callbacks callbacks;
    // Looks at the folder while the export is still running, the only time at which an early
    // destination could be seen. The first half is passed over, so the test does not depend on how
    // soon the temporary appears. Both flags latch: one bad look is enough to fail the test,
    // whatever later looks find.
    callbacks.progress = [&](double fraction) {
        if (fraction < 0.5)
            return;
        ++checks;
        shownEarly = shownEarly || QFileInfo::exists(out);
        writtenBeside = writtenBeside && besideNow().size() == 1;
    };
    const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, callbacks, nullptr);
    ASSERT_TRUE(done) << done.error().message.toStdString();
    // Without a single look in the second half both flags would keep their starting values and the
    // two expectations below would pass without having tested anything.
    ASSERT_GT(checks, 0);
    EXPECT_FALSE(shownEarly);
    EXPECT_TRUE(writtenBeside);
    EXPECT_TRUE(besideNow().isEmpty());

    const QJsonObject probed = test::probeExport(out);
    const QList<QJsonObject> video = test::exportStreams(probed, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("color_primaries").toString(), "bt709");
    EXPECT_EQ(video[0].value("color_transfer").toString(), "bt709");
    EXPECT_EQ(video[0].value("color_space").toString(), "bt709");
    EXPECT_EQ(video[0].value("color_range").toString(), "tv");
    // An exact count: one frame too many or too few at either edge of the range fails here, where
    // a duration with a tolerance could hide it.
    EXPECT_EQ(video[0].value("nb_frames").toString().toInt(), 75);
    // A single pass at an average rate lands near it (CRF or a wrong unit
    // would miss by several times).
    EXPECT_NEAR(video[0].value("bit_rate").toString().toDouble(), 1'000'000, 250'000);
    EXPECT_EQ(test::exportStreams(probed, "audio").size(), 3);  // every track, kept separate
    // The picture is the source's from the range start on.
    EXPECT_GT(test::exportSsim(out, take, 1), 0.95);
    // The same comparison without the 1 s offset has to score lower. This shows that the score
    // does tell the moments of the moving test pattern apart, so the high value above means the
    // range start was kept.
    EXPECT_LT(test::exportSsim(out, take, 0), test::exportSsim(out, take, 1));
}

TEST(ExportSourcesPeer, ATakeCutShortExportsWhatItHoldsOrFailsLeavingNothing)
{
    // A fragmented take (as the recorder writes) cut short keeps the
    // fragments before the cut; a plain one loses its index with its end.
    struct Case {
        const char* name;
        bool fragmented;
        bool readable;
    };
    for (const Case& c : {Case{"fragmented.mp4", true, true}, Case{"plain.mp4", false, false}}) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the listing at the end of the loop holds only what this
        // case made.
        const QString folder = test::makeTempDir(QStringLiteral("export-truncated"));
        const QString take = makeTake(folder, QString::fromLatin1(c.name), 6, 320, 180, QStringLiteral("libx264"),
                                      c.fragmented);
        ASSERT_FALSE(take.isEmpty());
        QFile file(take);
        // Cuts by bytes, not by time: six tenths of a 6 s take is about 3.6 s, but where the last
        // whole fragment ends depends on how the data is spread. The bounds on the length below, 1
        // s to 5 s, are wide for that reason.
        ASSERT_TRUE(file.resize(file.size() * 6 / 10));
        OnlineExportSettings settings;
        settings.videoBitRate = 500'000;
        // Naming tracks changes the shape of the output: tracks 0 and 2 come out as one stream
        // with two channels, as asserted below. With the indices left unset, as in the quality
        // test, the three tracks stay three streams.
        settings.audioTrackIndices = QList<int>{0, 2};
        const QString out = folder + QStringLiteral("/out.mp4");
        const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr);
        // This can fail in both directions. When an export succeeds that should have failed there
        // is no error to read, so the message is taken only from a result that holds one.
        EXPECT_EQ(bool(done), c.readable) << (done ? std::string() : done.error().message.toStdString());
        if (c.readable) {
            const QJsonObject probed = test::probeExport(out);
            // The probe gives its times as text with a decimal point, which the C locale reads the
            // same way whatever the machine's own locale is.
            const double seconds = QLocale::c().toDouble(probed.value("format").toObject().value("duration").toString());
            EXPECT_NEAR(QLocale::c().toDouble(probed.value("format").toObject().value("start_time").toString()), 0.0,
                        0.001);
            EXPECT_GT(seconds, 1.0);
            EXPECT_LT(seconds, 5.0);
            ASSERT_EQ(test::exportStreams(probed, "audio").size(), 1);
            EXPECT_EQ(test::exportStreams(probed, "audio")[0].value("channels").toInt(), 2);
            const QList<double> keys = test::exportKeyFrameTimes(out);
            ASSERT_FALSE(keys.isEmpty());
            // The source's first picture comes 0.08 s in (its B-frame delay,
            // no edit list): the export starts with it, and its sound with
            // the sound from there on, in step.
            EXPECT_NEAR(keys.first(), 0.0, 0.001);
            EXPECT_NEAR(QLocale::c().toDouble(test::exportStreams(probed, "audio")[0].value("start_time").toString()),
                        keys.first(), 0.001);
            QStringList keyText;
            for (const double key : keys)
                keyText << QString::number(key);
            // Two neighbouring key frames may be at most 2 s apart. The extra 1e-6 takes up the
            // rounding of times that were read from text, so a gap of exactly 2 s passes.
            for (qsizetype i = 1; i < keys.size(); ++i)
                EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6) << keyText.join(' ').toStdString();
        } else {
            // The kind of error matters as well: a take without its index is a failure to read the
            // source, not to write the destination.
            EXPECT_TRUE(OnlineExportError::is(done.error(), OnlineExportError::readerFailed));
        }
        // The names are listed in the order of the sorted folder: fragmented.mp4 comes before
        // out.mp4, and plain.mp4 stands alone. A temporary left by the failed export would show up
        // as an extra name, because hidden files are listed too.
        QStringList expected{QString::fromLatin1(c.name)};
        if (c.readable)
            expected.append(QStringLiteral("out.mp4"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' '), expected.join(' '));
    }
}

TEST(ExportSourcesPeer, ATurnedTakeStaysTurnedWithMarkAndCardsWhereTheyAreShown)
{
    // 320 x 180 stored, shown upright at 180 x 320.
    const QString folder = test::makeTempDir(QStringLiteral("export-turned"));
    const QString stored = makeTake(folder, QStringLiteral("stored.mp4"), 2, 320, 180);
    ASSERT_FALSE(stored.isEmpty());
    const QString take = folder + QStringLiteral("/turned.mp4");
    // The streams are copied, so the pictures stay 320 x 180 as stored and only the rotation noted
    // beside them changes. Mapping all of input 0 keeps the three sound tracks, of which the reel
    // below uses the first.
    ASSERT_TRUE(test::runFfmpeg({"-i", stored, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", take}));
    const QList<QJsonObject> source = test::exportStreams(test::probeExport(take), "video");
    ASSERT_EQ(source.size(), 1);
    const int turn = test::exportStreamRotation(source[0]);
    // If the rotation were not taken over, the later comparisons would be made between unturned
    // pictures. The value itself is not fixed here, because its sign depends on how the rotation
    // is expressed; what counts is that the outputs carry the same one.
    ASSERT_NE(turn, 0) << "ffmpeg did not turn the take";

    OnlineExportSettings plain;
    plain.videoBitRate = 1'000'000;
    OnlineExportSettings marked = plain;
    const ExportWatermark mark = cornerMark(ExportWatermark::Position::bottomRight);
    marked.watermark = mark;
    const QString plainOut = folder + QStringLiteral("/plain.mp4");
    const QString markedOut = folder + QStringLiteral("/marked.mp4");
    QList<QSize> previews;
    ExportPasses::Callbacks callbacks;
    // Previews reach the user as they are shown, so their width has to be less than their height
    // although the stored pictures are wider than high.
    callbacks.preview = [&](const QImage& picture) { previews.append(picture.size()); };
    ASSERT_TRUE(ExportPasses::attempt(take, plainOut, plain, std::nullopt, callbacks, nullptr));
    ASSERT_TRUE(ExportPasses::attempt(take, markedOut, marked, std::nullopt, {}, nullptr));
    ASSERT_FALSE(previews.isEmpty());
    EXPECT_LT(previews.first().width(), previews.first().height());  // upright

    // An export keeps the stored size and passes the rotation on rather than turning the pixels.
    // Anything drawn on the picture therefore has to be turned from the shown layout into the
    // stored one, or it would land in another corner.
    for (const QString& out : {plainOut, markedOut}) {
        const QList<QJsonObject> video = test::exportStreams(test::probeExport(out), "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0].value("width").toInt(), 320);
        EXPECT_EQ(video[0].value("height").toInt(), 180);
        EXPECT_EQ(test::exportStreamRotation(video[0]), turn);
    }
    // As shown, the export is the source.
    EXPECT_GT(test::exportSsim(plainOut, take), 0.95);
    // The mark sits in the shown bottom-right corner and nowhere else.
    const QRect inside = markRect(mark, 180, 320);
    ASSERT_FALSE(inside.isEmpty());
    const auto luma = [](const QString& path, const QRect& r) {
        return test::exportMeanLuma(path, 1.0, r.x(), r.y(), r.width(), r.height(), 180, 320);
    };
    // Only the size of the change counts, since the mark can lighten or darken what is under it,
    // depending on the test pattern at that spot.
    EXPECT_GT(std::abs(luma(markedOut, inside) - luma(plainOut, inside)), 8.0);
    const QRect topLeft(0, 0, 90, 120);
    // A mean luma is never below zero, so a negative value is no measurement. Two such values
    // would be equal and would pass the comparison on the next line.
    ASSERT_GE(luma(plainOut, topLeft), 0);
    // The two files are separate encodes of the same pictures and so differ slightly even where
    // nothing was drawn. The 2.0 allows for that and stays well below the 8.0 asked for inside the
    // mark.
    EXPECT_NEAR(luma(markedOut, topLeft), luma(plainOut, topLeft), 2.0);

    // The reel of one note: turned as well, its card at the shown bottom.
    NotesReelEntry entry;
    entry.time = 1.0;
    entry.text = QStringLiteral("Follow spot late");
    entry.department = QStringLiteral("Lighting");
    entry.colour = QColor(QStringLiteral("#ffd60a"));
    entry.timeLabel = QStringLiteral("10:00:01:00");
    NotesReelExporter::Request request;
    request.source = take;
    request.entries = {entry};
    request.audioTrackIndices = QList<int>{0};
    request.destination = folder + QStringLiteral("/reel.mp4");
    // Half a second on each side of the note at 1.0 s gives a reel of 0.5 s to 1.5 s of the take.
    // The moment 0.5 s in the reel is thus 1.0 s in the take, which is why the two luma readings
    // below use different times.
    request.before = 0.5;
    request.after = 0.5;
    NotesReelExporter::Services services;
    services.log = [](const QString&, const QString&, const QString&) {};
    const Expected<int> reel = NotesReelExporter::write(request, services, {}, nullptr);
    ASSERT_TRUE(reel) << reel.error().message.toStdString();
    const QList<QJsonObject> reelVideo = test::exportStreams(test::probeExport(request.destination), "video");
    ASSERT_EQ(reelVideo.size(), 1);
    EXPECT_EQ(test::exportStreamRotation(reelVideo[0]), turn);
    // The card, dark, where the overlay drawn for the shown frame has it.
    const QImage overlay = NotesReelExporter::clipOverlay(entry, 180, 320, services);
    QRect card;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x)
            if (qAlpha(overlay.pixel(x, y)) > 200)
                card |= QRect(x, y, 1, 1);
    ASSERT_FALSE(card.isEmpty());
    // 240 is three quarters of the way down the 320 rows: a card laid out for the stored picture
    // would not reach that far, as it has only 180 rows.
    EXPECT_GT(card.center().y(), 240);
    const double reelLuma = test::exportMeanLuma(request.destination, 0.5, card.x(), card.y(), card.width(),
                                                 card.height(), 180, 320);
    const double sourceLuma = test::exportMeanLuma(take, 1.0, card.x(), card.y(), card.width(), card.height(), 180, 320);
    // Has to stand before the comparison: a negative value from a failed reading would count as
    // darker than the source and let the test pass.
    ASSERT_GE(reelLuma, 0);
    EXPECT_LT(reelLuma, sourceLuma - 20);
}

TEST(ExportSourcesPeer, TheMarkIsDrawnOnPicturesOfEveryPixelFormat)
{
    // ProRes decodes to 4:2:2 10-bit, PNG to RGB: the mark is drawn on both.
    struct Case {
        const char* name;
        const char* codec;
    };
    const QString folder = test::makeTempDir(QStringLiteral("export-formats"));
    for (const Case& c : {Case{"prores.mov", "prores_ks"}, Case{"rgb.mov", "png"}}) {
        SCOPED_TRACE(c.name);
        const QString take = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        // These takes have a picture and no sound at all, so the loop also shows that an export
        // goes through without a sound track.
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-c:v",
                                     QString::fromLatin1(c.codec), take}));
        OnlineExportSettings plain;
        plain.videoBitRate = 1'000'000;
        OnlineExportSettings marked = plain;
        const ExportWatermark mark = cornerMark(ExportWatermark::Position::topLeft);
        marked.watermark = mark;
        // Both cases use the same two output names. The second case therefore replaces the files
        // of the first, which have been measured by then.
        const QString plainOut = folder + QStringLiteral("/plain.mp4");
        const QString markedOut = folder + QStringLiteral("/marked.mp4");
        ASSERT_TRUE(ExportPasses::attempt(take, plainOut, plain, std::nullopt, {}, nullptr));
        ASSERT_TRUE(ExportPasses::attempt(take, markedOut, marked, std::nullopt, {}, nullptr));
        const QList<QJsonObject> video = test::exportStreams(test::probeExport(markedOut), "video");
        ASSERT_EQ(video.size(), 1);
        // Whatever the source decodes to, the export is written as 8-bit 4:2:0.
        EXPECT_EQ(video[0].value("pix_fmt").toString(), "yuv420p");
        const QRect inside = markRect(mark, 320, 180);
        ASSERT_FALSE(inside.isEmpty());
        const auto luma = [](const QString& path, const QRect& r) {
            return test::exportMeanLuma(path, 1.0, r.x(), r.y(), r.width(), r.height(), 320, 180);
        };
        EXPECT_GT(std::abs(luma(markedOut, inside) - luma(plainOut, inside)), 8.0);
        // The corner opposite the mark, columns 220 to 319 and rows 120 to 179. Nothing may change
        // there beyond the noise between two encodes.
        const QRect farCorner(220, 120, 100, 60);
        EXPECT_NEAR(luma(markedOut, farCorner), luma(plainOut, farCorner), 2.0);
        EXPECT_GT(test::exportSsim(plainOut, take), 0.95);
    }
}

// A take whose sound runs on 0.4 s past its last picture (a stop on a busy
// machine): each way out of it (the re-encode, the copied section, the notes
// reel), asked for the whole take or for more, ends with the picture, every
// track as long as it.
TEST(ExportSourcesPeer, AClipOfATakeWhoseSoundRunsPastItsPictureEndsWithThePicture)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-sound-past"));
    const QString take = folder + QStringLiteral("/take.mp4");
    // The picture lasts 2 s, both tones 2.4 s. Nothing here trims to the shorter stream, so the
    // 0.4 s of extra sound stays in the take.
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-f", "lavfi", "-i",
                                 "sine=f=440:r=48000:d=2.4", "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=2.4", "-map",
                                 "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-c:a", "aac", take}));
    // An assertion that fails in here leaves only this lambda, not the test, so the other ways out
    // are still tried. The trace names the file, because the same expectations serve four outputs.
    const auto expectEndsWithPicture = [](const QString& path, double seconds = 2.0) {
        SCOPED_TRACE(path.toStdString());
        const QJsonObject probed = test::probeExport(path);
        const QList<QJsonObject> video = test::exportStreams(probed, "video");
        const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
        ASSERT_EQ(video.size(), 1);
        ASSERT_FALSE(audio.isEmpty());
        const double picture = QLocale::c().toDouble(video[0].value("duration").toString());
        // The 0.1 s is two and a half frames at 25 a second, far less than the 0.4 s by which the
        // sound runs on.
        EXPECT_NEAR(picture, seconds, 0.1);
        // Sound is coded in blocks, for AAC commonly 1024 samples or about 21 ms at 48 kHz, so a
        // track can seldom end exactly with the picture. The 0.06 s leaves room for nearly three
        // such blocks and still catches the 0.4 s.
        for (const QJsonObject& track : audio)
            EXPECT_NEAR(QLocale::c().toDouble(track.value("duration").toString()), picture, 0.06);
    };
    {
        OnlineExportSettings whole;
        whole.videoBitRate = 500'000;
        whole.audioTrackIndices = QList<int>{0, 1};
        const QString out = folder + QStringLiteral("/whole.mp4");
        ASSERT_TRUE(ExportPasses::attempt(take, out, whole, std::nullopt, {}, nullptr));
        expectEndsWithPicture(out);
        OnlineExportSettings beyond = whole;
        // Start 0.5 s and length 3.0 s ask for sound and picture up to 3.5 s. The picture ends at
        // 2.0 s, so 1.5 s remain, the length expected below.
        beyond.timeRange = OnlineExportSettings::TimeRange{0.5, 3.0};
        const QString ranged = folder + QStringLiteral("/beyond.mp4");
        ASSERT_TRUE(ExportPasses::attempt(take, ranged, beyond, std::nullopt, {}, nullptr));
        expectEndsWithPicture(ranged, 1.5);
    }
    {
        const QString out = folder + QStringLiteral("/section.mp4");
        // Asks for everything up to 10 s of a 2 s take. The section is cut back to what the
        // picture holds and is not refused for reaching past the end.
        const Expected<void> written =
            SectionClipWriter::write(RecordingSectionExport::Request::clip(take, out, 0, 10, QList<int>{0, 1}));
        ASSERT_TRUE(written) << written.error().message.toStdString();
        expectEndsWithPicture(out);
    }
    {
        NotesReelExporter::Request request;
        request.source = take;
        NotesReelEntry entry;
        entry.time = 1.5;
        entry.text = QStringLiteral("Late on the blackout");
        request.entries.append(entry);
        request.destination = folder + QStringLiteral("/reel.mp4");
        // The window around the note at 1.5 s would run from -3.5 s to 6.5 s. It is cut at both
        // ends to the picture, 0 s to 2 s, so the reel is as long as the whole take.
        request.before = 5;
        request.after = 5;
        const Expected<int> written = NotesReelExporter::write(request, {}, {}, nullptr);
        ASSERT_TRUE(written) << written.error().message.toStdString();
        expectEndsWithPicture(request.destination);
    }
}

TEST(ExportSourcesPeer, TheSourceUnderAnotherNameIsNeverTheDestination)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-same-file"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 1, 320, 180);
    ASSERT_FALSE(take.isEmpty());
    // The bytes are read before any export is tried, and the file is closed again as the lambda
    // returns. They are compared at the end, since a destination that leads to the source would
    // destroy the take when written.
    const QByteArray before = [&] {
        QFile file(take);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString linked = folder + QStringLiteral("/linked.mp4");
    const QString symbolic = folder + QStringLiteral("/symbolic.mp4");
    // The hard link needs the system call, as QFile::link makes symbolic links on Unix. A hard
    // link has a path of its own and does not point anywhere, so neither comparing the paths nor
    // resolving them reveals that it is the take.
    ASSERT_EQ(::link(QFile::encodeName(take).constData(), QFile::encodeName(linked).constData()), 0);
    ASSERT_TRUE(QFile::link(take, symbolic));
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    NotesReelEntry entry;
    entry.time = 0.5;
    // Three ways to reach the same file: a second directory entry, a link that has to be followed,
    // and a path that is the take's once the dot is removed.
    for (const QString& destination : {linked, symbolic, folder + QStringLiteral("/./take.mp4")}) {
        SCOPED_TRACE(destination.toStdString());
        const Expected<void> done = ExportPasses::attempt(take, destination, settings, std::nullopt, {}, nullptr);
        ASSERT_FALSE(done);
        // The refusal counts as a failure to write, since it is the destination that cannot be
        // used; the take itself is readable.
        EXPECT_TRUE(OnlineExportError::is(done.error(), OnlineExportError::writerFailed));
        NotesReelExporter::Request request;
        request.source = take;
        request.entries = {entry};
        request.destination = destination;
        EXPECT_FALSE(NotesReelExporter::write(request, {}, {}, nullptr));
    }
    QFile after(take);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // Only temporaries are looked for, because the take and its two links are meant to remain in
    // the folder.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".tmp_*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ExportSourcesPeer, ASoundReaderThatFailsFailsTheExport)
{
    // The pictures read; the sound's reader cannot open: no export with
    // silent sound is reported as made, and what stood there stays.
    const QString folder = test::makeTempDir(QStringLiteral("export-sound-fails"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 2, 320, 180);
    ASSERT_FALSE(take.isEmpty());
    const QString out = folder + QStringLiteral("/clip.mp4");
    {
        QFile earlier(out);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
    }
    // Counts the openings of the source. It is atomic so that the count holds even when the
    // picture and the sound are opened from different threads.
    std::atomic<int> opens{0};
    ExportPasses::Services services;
    services.openSource = [&](const QString& path) -> Expected<std::unique_ptr<MovieReader>> {
        // The increment gives the value before it: the first opening sees 0 and goes through for
        // the pictures, the second sees 1 and fails for the sound. Later ones would open normally,
        // so a silent second try would show in the count below.
        if (opens++ == 1)
            return makeError(QStringLiteral("test"), 1, QStringLiteral("Input/output error"));
        return MovieReader::open(path);
    };
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr, services);
    ASSERT_FALSE(done);
    EXPECT_TRUE(OnlineExportError::is(done.error(), OnlineExportError::readerFailed));
    // The reader's own words have to survive in the error that the export returns, or the user
    // would learn only that something could not be read.
    EXPECT_TRUE(done.error().message.contains(QStringLiteral("Input/output error"))) << done.error().message.toStdString();
    // Exactly two: one opening for the pictures and one for the sound, and no further try after
    // the failure.
    EXPECT_EQ(opens.load(), 2);
    QFile after(out);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("earlier export"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("clip.mp4"), QStringLiteral("take.mp4")}));
}

TEST(ExportWatermarkPicture, APictureDecodesAtABoundedSize)
{
    const QString folder = test::makeTempDir(QStringLiteral("watermark-picture"));
    struct Case {
        QSize stored;
        QSize decoded;
    };
    // The longer side is held to 4096 and the shape is kept: 6000 x 1500 shrinks to 4096 wide and
    // 1500 * 4096 / 6000 = 1024 high, and 1000 x 8192 is halved to 500 x 4096. A picture within
    // the limit is not enlarged.
    for (const Case& c : {Case{QSize(6000, 1500), QSize(4096, 1024)}, Case{QSize(1000, 8192), QSize(500, 4096)},
                          Case{QSize(640, 480), QSize(640, 480)}}) {
        const QString path = folder + QStringLiteral("/logo-%1x%2.png").arg(c.stored.width()).arg(c.stored.height());
        QImage picture(c.stored, QImage::Format_ARGB32);
        picture.fill(QColor(200, 30, 30, 180));
        ASSERT_TRUE(picture.save(path));
        EXPECT_EQ(ExportWatermark::loadBoundedImage(path).size(), c.decoded) << path.toStdString();
        ExportWatermark mark;
        mark.content = ExportWatermark::Content::ofImage(path);
        EXPECT_TRUE(mark.isUsable());
    }
    // Not a picture: no mark.
    const QString text = folder + QStringLiteral("/notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing writes out what QFile still holds in its buffer. Without it the loader could meet an
    // empty file instead of one with the wrong content.
    file.close();
    EXPECT_TRUE(ExportWatermark::loadBoundedImage(text).isNull());
}

}  // namespace

namespace {

TEST(ExportSourcesPeer, ACancelledReelLeavesNoFileAndKeepsWhatStoodThere)
{
    const QString folder = test::makeTempDir(QStringLiteral("reel-cancel"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 6, 320, 180);
    ASSERT_FALSE(take.isEmpty());
    NotesReelExporter::Request request;
    request.source = take;
    // With 1 s on each side the windows are 0 to 2, 2 to 4 and 4 to 6 s: they touch without
    // overlapping and cover the whole take.
    for (const double time : {1.0, 3.0, 5.0}) {
        NotesReelEntry entry;
        entry.time = time;
        entry.text = QStringLiteral("Cue late");
        request.entries.append(entry);
    }
    request.destination = folder + QStringLiteral("/reel.mp4");
    request.before = 1;
    request.after = 1;
    {
        // The block ends the life of the QFile, which writes and closes it before the reel starts.
        // The content stands for an earlier result that a cancelled run must not touch.
        QFile earlier(request.destination);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier reel");
    }
    auto cancel = std::make_shared<ExportCancel>();
    NotesReelExporter::Services services;
    // A cancel is the user's wish and not a fault, so any log entry during this run fails the
    // test.
    services.log = [](const QString&, const QString&, const QString&) { ADD_FAILURE() << "a cancelled reel was logged"; };
    const Expected<int> written = NotesReelExporter::write(
        request, services,
        [&](double fraction) {
            // The cancel comes from inside the run, with part of the reel already written. The
            // callback may be called again before the writing stops, so cancelling twice has to be
            // harmless.
            if (fraction > 0.4)
                cancel->cancel();
        },
        cancel);
    ASSERT_FALSE(written);
    EXPECT_TRUE(OnlineExportError::is(written.error(), OnlineExportError::cancelled));
    QFile after(request.destination);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("earlier reel"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("reel.mp4"), QStringLiteral("take.mp4")}));
}

}  // namespace

namespace {

TEST(ExportSourcesPeer, AReelCancelledDuringItsLastSoundOrFinalWriteLeavesNothing)
{
    // Two clips; the cancel comes once the last clip's pictures are all
    // written: as its sound goes in, or as the file is being finished.
    const QString folder = test::makeTempDir(QStringLiteral("reel-late-cancel"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 4, 320, 180);
    ASSERT_FALSE(take.isEmpty());
    struct Case {
        const char* name;
        MovieWriter::FaultPoint point;
    };
    for (const Case& c : {Case{"lastClipSound", MovieWriter::FaultPoint::append},
                          Case{"finalWrite", MovieWriter::FaultPoint::finish}}) {
        SCOPED_TRACE(c.name);
        NotesReelExporter::Request request;
        request.source = take;
        for (const double time : {1.0, 3.0}) {
            NotesReelEntry entry;
            entry.time = time;
            entry.text = QStringLiteral("Cue late");
            request.entries.append(entry);
        }
        request.destination = folder + QStringLiteral("/reel.mp4");
        request.before = 0.5;
        request.after = 0.5;
        {
            QFile earlier(request.destination);
            // Both cases share one folder, so the content is written afresh and does not depend on
            // how the case before it ended.
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write("earlier reel");
        }
        auto cancel = std::make_shared<ExportCancel>();
        int soundAppends = 0;
        NotesReelExporter::Services services;
        services.log = [](const QString&, const QString&, const QString&) { ADD_FAILURE() << "a cancelled reel was logged"; };
        services.writerCreated = [&](MovieWriter& writer) {
            // The injector is kept by the writer and called long after this hook has returned. The
            // counter and the cancel it refers to live in the loop body and so outlast the write;
            // the point is copied.
            writer.setFaultInjector([&, point = c.point](MovieWriter::FaultPoint at, int input) -> std::optional<Error> {
                // Input 0 is the picture; the sound's inputs follow. Each
                // clip appends its sound once per track.
                if (at == MovieWriter::FaultPoint::append && input > 0)
                    ++soundAppends;
                // The take has three tracks, so the first clip brings the count to 3 and the
                // fourth append is the first sound of the second and last clip. The count is
                // raised before this test, so the cancel falls on that very append. For the finish
                // point the count plays no part.
                if (at == point && (point == MovieWriter::FaultPoint::finish || soundAppends > 3))
                    cancel->cancel();
                // No error is handed in at any point. The write can therefore end as cancelled
                // only by noticing the cancel itself, even this late.
                return std::nullopt;
            });
        };
        const Expected<int> written = NotesReelExporter::write(request, services, {}, cancel);
        // Shows that the chosen point was reached at all. If it fails, the cancel was never given,
        // which is a different matter from a cancel that was given and ignored.
        EXPECT_TRUE(cancel->isCancelled());
        ASSERT_FALSE(written);
        EXPECT_TRUE(OnlineExportError::is(written.error(), OnlineExportError::cancelled));
        QFile after(request.destination);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), QByteArray("earlier reel"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({QStringLiteral("reel.mp4"), QStringLiteral("take.mp4")}));
    }
}

TEST(ExportSourcesPeer, AWriterThatFailsAtCloseLeavesNoPartialFile)
{
    // The disk fills as the file is closed (its index written, moved to the
    // front): the export and the reel fail, and what stood there stays.
    const QString folder = test::makeTempDir(QStringLiteral("export-close-fails"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 2, 320, 180);
    ASSERT_FALSE(take.isEmpty());
    // Lets the writing itself go through and fails only the finish, so by then there is a nearly
    // complete temporary to clear away. It captures nothing and fits the hooks of both the export
    // and the reel.
    const auto failAtClose = [](MovieWriter& writer) {
        writer.setFaultInjector([](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point != MovieWriter::FaultPoint::finish)
                return std::nullopt;
            return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::diskFull,
                             QStringLiteral("No space left on device"));
        });
    };
    const QString out = folder + QStringLiteral("/clip.mp4");
    const QString reelOut = folder + QStringLiteral("/reel.mp4");
    for (const QString& path : {out, reelOut}) {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    OnlineExportSettings settings;
    settings.videoBitRate = 500'000;
    ExportPasses::Services services;
    services.writerCreated = failAtClose;
    const Expected<void> done = ExportPasses::attempt(take, out, settings, std::nullopt, {}, nullptr, services);
    ASSERT_FALSE(done);
    // The caller sees the general kind, a failed write, while the text below still carries the
    // reason from the writer.
    EXPECT_TRUE(OnlineExportError::is(done.error(), OnlineExportError::writerFailed));
    EXPECT_TRUE(done.error().message.contains(QStringLiteral("No space left"))) << done.error().message.toStdString();

    NotesReelEntry entry;
    entry.time = 1;
    NotesReelExporter::Request request;
    request.source = take;
    request.entries = {entry};
    request.destination = reelOut;
    NotesReelExporter::Services reelServices;
    reelServices.writerCreated = failAtClose;
    reelServices.log = [](const QString&, const QString&, const QString&) { ADD_FAILURE() << "a failed reel was logged"; };
    EXPECT_FALSE(NotesReelExporter::write(request, reelServices, {}, nullptr));

    for (const QString& path : {out, reelOut}) {
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), QByteArray("earlier"));
    }
    // Besides the take only the two earlier files remain. A temporary of either run would appear
    // here, as hidden files are listed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' '),
              QStringLiteral("clip.mp4 reel.mp4 take.mp4"));
}

TEST(ExportSourcesPeer, AReelOfAnOddSizedTakeCarriesItsCards)
{
    // 322 x 181 RGB pictures: written at 322 x 180, the card drawn on each.
    const QString folder = test::makeTempDir(QStringLiteral("reel-odd"));
    const QString take = folder + QStringLiteral("/odd.mov");
    // PNG stores RGB pictures and allows an odd height. The 4:2:0 output halves the colour in both
    // directions and needs even sides, so 181 rows become 180 while the width of 322 can stay.
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=322x182:r=25:d=2", "-vf", "scale=322:181", "-c:v",
                                 "png", take}));
    NotesReelEntry entry;
    entry.time = 1.0;
    entry.text = QStringLiteral("Follow spot late");
    entry.department = QStringLiteral("Lighting");
    entry.colour = QColor(QStringLiteral("#ffd60a"));
    NotesReelExporter::Request request;
    request.source = take;
    request.entries = {entry};
    request.destination = folder + QStringLiteral("/reel.mp4");
    request.before = 0.5;
    request.after = 0.5;
    NotesReelExporter::Services services;
    services.log = [](const QString&, const QString&, const QString&) {};
    const Expected<int> reel = NotesReelExporter::write(request, services, {}, nullptr);
    ASSERT_TRUE(reel) << reel.error().message.toStdString();
    const QList<QJsonObject> video = test::exportStreams(test::probeExport(request.destination), "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("width").toInt(), 322);
    EXPECT_EQ(video[0].value("height").toInt(), 180);
    // Drawn for the size that is written, 322 x 180. Laid out for the 181 rows of the source, the
    // card could sit a row away from where it is measured.
    const QImage overlay = NotesReelExporter::clipOverlay(entry, 322, 180, services);
    QRect card;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x)
            if (qAlpha(overlay.pixel(x, y)) > 200)
                card |= QRect(x, y, 1, 1);
    ASSERT_FALSE(card.isEmpty());
    const double reelLuma =
        test::exportMeanLuma(request.destination, 0.5, card.x(), card.y(), card.width(), card.height(), 322, 180);
    const QString reference = folder + QStringLiteral("/reference.mp4");
    // One picture from 1 s into the take, scaled as the reel is, so the card's rectangle covers
    // the same part of both. It matches the reel at 0.5 s, because the reel begins at 1.0 - 0.5 =
    // 0.5 s of the take.
    ASSERT_TRUE(test::runFfmpeg({"-ss", "1", "-i", take, "-frames:v", "1", "-vf", "scale=322:180", reference}));
    const double sourceLuma =
        test::exportMeanLuma(reference, 0, card.x(), card.y(), card.width(), card.height(), 322, 180);
    ASSERT_GE(reelLuma, 0);
    // Both readings are needed for the comparison: a negative one for the reel would pass it
    // wrongly, a negative one for the reference would fail it for the wrong reason.
    ASSERT_GE(sourceLuma, 0);
    EXPECT_LT(reelLuma, sourceLuma - 20);
}

}  // namespace

namespace {

TEST(ExportSourcesPeer, AFailedTwoPassExportIsRetriedInOnePassAndACancelStaysCancelled)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-retry"));
    const QString take = makeTake(folder, QStringLiteral("take.mp4"), 3, 320, 180);
    ASSERT_FALSE(take.isEmpty());
    OnlineExportSettings settings;
    settings.videoBitRate = 400'000;
    settings.multiPass = true;
    const QString out = folder + QStringLiteral("/clip.mp4");

    // The first writer fails in its encoder; the retry writes the file.
    int writers = 0;
    QStringList warnings;
    OnlineExport::Services services;
    services.warn = [&](const QString&, const QString& message) { warnings << message; };
    services.writerCreated = [&](MovieWriter& writer) {
        // Only the first writer gets the injector. The second is left alone, so the retry meets no
        // error and can complete the file.
        if (++writers > 1)
            return;
        writer.setFaultInjector([](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point != MovieWriter::FaultPoint::encode)
                return std::nullopt;
            return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::encoderFailed,
                             QStringLiteral("encoder fault"));
        });
    };
    // Goes through OnlineExport rather than ExportPasses::attempt, as the second try in a single
    // pass is made at this level.
    const Expected<void> done =
        OnlineExport::runOnlineExport(take, out, settings, std::nullopt, {}, nullptr, services);
    ASSERT_TRUE(done) << done.error().message.toStdString();
    // One writer for the failed try and one for the retry; a third would mean that the export went
    // on trying.
    EXPECT_EQ(writers, 2);
    ASSERT_EQ(warnings.size(), 1);
    // The start and the end are compared separately, so the encoder's own wording between them may
    // change. The warning has to say both why the first try failed and that a second one follows.
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Multi-pass export failed (Could not write the export: ")))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].endsWith(QStringLiteral("), retrying single-pass."))) << warnings[0].toStdString();
    EXPECT_EQ(test::exportStreams(test::probeExport(out), "video").size(), 1);
    // Clears the finished export away, so that the listing at the end can tell whether the
    // cancelled run wrote anything.
    ASSERT_TRUE(QFile::remove(out));

    // Cancelled in its first pass: the retry stops at once, nothing is written.
    writers = 0;
    warnings.clear();
    // The same services serve the second run. Setting the hook anew drops the injector, so the
    // cancel is the only thing that can stop this run.
    services.writerCreated = [&](MovieWriter&) { ++writers; };
    auto cancel = std::make_shared<ExportCancel>();
    ExportPasses::Callbacks callbacks;
    callbacks.progress = [&](double fraction) {
        if (fraction > 0.3)
            cancel->cancel();
    };
    const Expected<void> cancelled =
        OnlineExport::runOnlineExport(take, out, settings, std::nullopt, callbacks, cancel, services);
    ASSERT_FALSE(cancelled);
    // The retry must not hide the cancel: what comes back is the cancel, not the error of a failed
    // pass.
    EXPECT_TRUE(OnlineExportError::is(cancelled.error(), OnlineExportError::cancelled));
    // An upper limit and not an exact count: whether a writer is created for the retry before the
    // cancel is noticed is left open, but there may be no more than two.
    EXPECT_LE(writers, 2);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' '), QStringLiteral("take.mp4"));
}

}  // namespace

}  // namespace ExportSourcesPeerTest_cpp
