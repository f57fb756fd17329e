/*
 * Runs the export sheet on small movies made with ffmpeg and judges the files it writes with
 * ffprobe, ffmpeg and libltc. A test makes a take, opens a sheet through SheetFixture, sets the
 * model and exports with runExport or startExport. The fixture replaces the shared file panels
 * with scripted ones, so an answer has to be queued before the step that opens a panel. Loading,
 * decoding and exporting finish later, so their results are awaited with time limits. Two tests
 * pass in an engine of their own to see or steer what happens while an export runs.
 */
#include "export/ExportSheetModel.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/BackgroundWork.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/exportsheets/ExportTimelineView.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <ltc.h>

#include <atomic>
#include <cmath>
#include <QThreadPool>
#include <memory>

namespace ExportSheetPeerTest_cpp {

using namespace corvallet;

namespace {

// A program that can't start or needs over two minutes gives an empty array. Further on that reads
// as an empty object in exportSheetProbe, a duration of 0 in probedDuration and no channels in
// audioLayout.
QByteArray exportSheetTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return process.readAllStandardOutput();
}

QJsonObject exportSheetProbe(const QString& path)
{
    return QJsonDocument::fromJson(exportSheetTool(QStringLiteral("ffprobe"),
                                                   {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}))
        .object();
}

double probedDuration(const QString& path)
{
    return exportSheetProbe(path).value("format").toObject().value("duration").toString().toDouble();
}

// The channel count of each audio stream, in file order.
QList<int> audioLayout(const QString& path)
{
    QList<int> channels;
    for (const QJsonValue& stream : exportSheetProbe(path).value("streams").toArray()) {
        // The list also holds the picture stream, so the type is checked. Unlike the duration,
        // channels is a JSON number.
        if (stream.toObject().value("codec_type").toString() == QLatin1String("audio"))
            channels.append(stream.toObject().value("channels").toInt());
    }
    return channels;
}

// A black picture (so a watermark shows plainly), programme sound and an LTC
// track from 10:00:00:00.
struct ExportTake {
    // Call make before using path: until then the folder exists but the movie does not. folder is
    // declared first because path is built from it.
    QString folder = test::makeTempDir(QStringLiteral("export-sheet-take"));
    QString path = folder + QStringLiteral("/Take1.mov");
    bool make(double seconds = 3)
    {
        const QString ltc = folder + QStringLiteral("/ltc.wav");
        LTCSection run;
        run.startTime = 0;
        run.endTime = seconds;
        run.startLTC = QStringLiteral("10:00:00:00");
        run.endLTC = QStringLiteral("10:00:03:00");
        if (!test::writeLTCWav(ltc, {run}, 25, seconds))
            return false;
        const QString d = QString::number(seconds);
        // Input 0 is the picture, 1 the tone and 2 the LTC. The maps keep that order, which makes
        // Programme audio track 0 and LTC audio track 1, as requestFor names them. The LTC is
        // stored as PCM, so its waveform is not altered by lossy coding in the take. A -g of 25 at
        // 25 fps puts key frames no more than a second apart.
        return test::runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x180:r=25:d=" + d, "-f", "lavfi", "-i",
                                "sine=f=440:r=48000:d=" + d, "-i", ltc, "-map", "0:v", "-map", "1:a", "-map", "2:a",
                                "-c:v", "mpeg4", "-g", "25", "-c:a:0", "aac", "-c:a:1", "pcm_s16le",
                                "-metadata:s:a:0", "handler_name=Programme", "-metadata:s:a:1", "handler_name=LTC",
                                path});
    }
};

// A sheet opened here holds a pointer to defaults and a callback that counts in closes, so it must
// be gone before the fixture; the tests get that by declaring the fixture first. The destructor
// clears the shared panels, so the next test does not meet this one's.
struct SheetFixture {
    QString folder = test::makeTempDir(QStringLiteral("export-sheet-ui"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    int closes = 0;
    SheetFixture() { FilePanels::setShared(panels); }
    ~SheetFixture() { FilePanels::setShared(nullptr); }

    // Returns once the source is loaded, since the track count and duration are known from then
    // on. The wait uses EXPECT because ASSERT can't be used in a function that returns a value, so
    // a sheet that failed to load is still handed back.
    std::unique_ptr<ExportSheet> open(const ExportRequest& request, ProjectManager* project = nullptr,
                                      ExportSheetEngine::Run engine = {})
    {
        ExportSheet::Links links;
        links.engine = std::move(engine);
        links.defaults = &defaults;
        links.project = project;
        links.onClose = [this] { ++closes; };
        auto sheet = std::make_unique<ExportSheet>(request, links);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isLoaded(); }, 20000));
        return sheet;
    }
};

// The names are those of ExportTake's two sound tracks, in file order. The metadata is filled in
// here, so a test can change it through the optional without checking it first.
ExportRequest requestFor(const QString& path)
{
    ExportRequest request;
    request.id = QUuid::createUuid();
    request.source = QUrl::fromLocalFile(path);
    request.title = QStringLiteral("Export Video");
    SidecarData sidecar;
    sidecar.audioTracks = QStringList{QStringLiteral("Programme"), QStringLiteral("LTC")};
    request.metadata = sidecar;
    return request;
}

// Exports to `name` in the fixture's folder and waits for the finished card or the error.
QString runExport(SheetFixture& fixture, ExportSheet& sheet, const QString& name)
{
    const QString destination = fixture.folder + QLatin1Char('/') + name;
    // Queued first, because startExport asks the panel before it returns. With no answer waiting,
    // it goes on as if the panel had been cancelled.
    fixture.panels->answerSave(destination);
    sheet.startExport();
    // An export that is accepted has exporting set by the time startExport returns, so this wait
    // can't end before the work has begun.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.model().exporting(); }, 60000));
    EXPECT_FALSE(sheet.model().error().has_value()) << sheet.model().error().value_or(QString()).toStdString();
    // This is the name asked for. An export can end under another name if this one gets taken
    // meanwhile, and then finished() on the model holds the real path.
    return destination;
}

// The LTC frames libltc reads from the right channel of a stereo stream.
QStringList decodeRightChannelLTC(const QString& movie, const QString& folder)
{
    const QString raw = folder + QStringLiteral("/right.f32");
    // pan with c0=c1 keeps channel 1, the right one. The output is bare 32-bit floats with no
    // header, so the bytes can be copied into the vector as they are.
    test::runFfmpeg({"-i", movie, "-map", "0:a:0", "-af", "pan=mono|c0=c1", "-f", "f32le", "-ar", "48000", raw});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops an incomplete last sample. The vector gets its full size here because
    // memcpy fills elements that already exist.
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    QStringList frames;
    ::LTCDecoder* decoder = ltc_decoder_create(48000 / 25, 32);
    // In frame-sized pieces: the decoder's queue holds 32 frames.
    for (size_t at = 0; at < samples.size(); at += 1920) {
        // 1920 samples is 48000 / 25, the length of one timecode frame. The last piece may be
        // shorter, so its length is cut to what remains.
        ltc_decoder_write_float(decoder, samples.data() + at, std::min<size_t>(1920, samples.size() - at), ltc_off_t(at));
        LTCFrameExt frame;
        // Read until the queue is empty, as a piece need not complete exactly one frame.
        while (ltc_decoder_read(decoder, &frame)) {
            SMPTETimecode time;
            ltc_frame_to_time(&time, &frame.ltc, 0);
            frames.append(QString::asprintf("%02d:%02d:%02d:%02d", time.hours, time.mins, time.secs, time.frame));
        }
    }
    ltc_decoder_free(decoder);
    return frames;
}

}  // namespace

TEST(ExportSheetPeer, CopiesAndReencodesTheChosenRangeWithEachAudioRouting)
{
    ExportTake take;
    ASSERT_TRUE(take.make(3));
    SheetFixture fixture;

    struct Case {
        ExportAudioRouting::Choice routing;
        double mbps;
        double in, out;
        QList<int> layout;
    };
    // The layout is the channel count of each audio stream: the first two routings give one stereo
    // stream, program alone one mono stream, and all tracks keeps two mono streams apart. The
    // ranges that start at 0.5 and 1 test cutting along with routing.
    const Case cases[] = {
        {ExportAudioRouting::Choice::programDualMono, 0, 0, 3, {2}},
        {ExportAudioRouting::Choice::programAndTimecode, 0, 0.5, 2.5, {2}},
        {ExportAudioRouting::Choice::program, 1, 1, 2.5, {1}},
        {ExportAudioRouting::Choice::allTracks, 0, 0, 3, {1, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The sheet is new for each case but the fixture's defaults are shared, so bitrate,
        // routing and range are set below and not left to what an earlier sheet may have stored.
        auto sheet = fixture.open(requestFor(take.path));
        EXPECT_EQ(sheet->model().audioTrackCount(), 2);
        sheet->model().setMbps(c.mbps);
        sheet->model().setAudioRouting(c.routing);
        sheet->model().setRange(c.in, c.out);
        const QString out = runExport(fixture, *sheet, QStringLiteral("clip%1.mp4").arg(n++));
        ASSERT_TRUE(sheet->model().finished().has_value());
        // 0.15 s is a little under four frames at 25 fps.
        EXPECT_NEAR(probedDuration(out), c.out - c.in, 0.15) << int(c.routing);
        EXPECT_EQ(audioLayout(out), c.layout) << int(c.routing);
        EXPECT_TRUE(sheet->finishedDetail()->text().contains(QStringLiteral(" · ")));
        // Only the finished file is left: nothing written beside it.
        EXPECT_EQ(QDir(fixture.folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden).size(), 0);
        if (c.routing == ExportAudioRouting::Choice::programAndTimecode) {
            const QStringList frames = decodeRightChannelLTC(out, fixture.folder);
            // Two seconds at 25 fps hold 50 frames. The limit of 40 leaves slack for frames cut in
            // half at the ends, and the assert keeps first() and last() off an empty list.
            ASSERT_GT(frames.size(), 40);
            // The clip starts half a second in: its first whole frame is 10:00:00:12 or :13 at 25 fps.
            EXPECT_TRUE(frames.first() == QStringLiteral("10:00:00:12") || frames.first() == QStringLiteral("10:00:00:13"))
                << frames.first().toStdString();
            EXPECT_TRUE(frames.last().startsWith(QStringLiteral("10:00:02:"))) << frames.last().toStdString();
        }
    }
}

// A take recorded on a computer without a sound device: picture only.
TEST(ExportSheetPeer, SoundAskedOfATakeWithoutSoundIsSilenceOfTheClipsLength)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-sheet-mute"));
    const QString take = folder + QStringLiteral("/Take1.mov");
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=25:d=3", "-c:v", "mpeg4", "-g", "25", take}));
    SheetFixture fixture;

    struct Case {
        ExportAudioRouting::Choice routing;
        double mbps;  // 0: copied, else re-encoded
        double in, out;
        QList<int> layout;
    };
    // Silence takes the shape the routing asks for, one stream of two channels or of one, and both
    // the copied and the re-encoded path have to add it.
    const Case cases[] = {
        {ExportAudioRouting::Choice::programDualMono, 0, 0.5, 2.5, {2}},
        {ExportAudioRouting::Choice::programDualMono, 1, 0.5, 2.5, {2}},
        {ExportAudioRouting::Choice::programAndTimecode, 0, 0, 3, {2}},
        {ExportAudioRouting::Choice::program, 0, 1, 2.5, {1}},
        {ExportAudioRouting::Choice::program, 1, 0, 2, {1}},
        // Every track of a take without any is none.
        {ExportAudioRouting::Choice::allTracks, 0, 0, 3, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The trace keeps the number n has now, before it is raised for the file name.
        SCOPED_TRACE(n);
        ExportRequest request = requestFor(take);
        // The take has no tracks to name, so the names requestFor put in are removed.
        request.metadata->audioTracks.reset();
        auto sheet = fixture.open(request);
        EXPECT_EQ(sheet->model().audioTrackCount(), 0);
        sheet->model().setMbps(c.mbps);
        sheet->model().setAudioRouting(c.routing);
        sheet->model().setRange(c.in, c.out);
        const QString out = runExport(fixture, *sheet, QStringLiteral("mute%1.mp4").arg(n++));
        ASSERT_TRUE(sheet->model().finished().has_value());
        EXPECT_EQ(audioLayout(out), c.layout);
        for (const QJsonValue& stream : exportSheetProbe(out).value("streams").toArray()) {
            if (stream.toObject().value("codec_type").toString() == QLatin1String("audio")) {
                // The stream's own duration is read, because the container's would look right from
                // the picture alone even if the silence were too short.
                EXPECT_NEAR(stream.toObject().value("duration").toString().toDouble(), c.out - c.in, 0.1);
            }
        }
    }
}

TEST(ExportSheetPeer, TheWatermarkIsBurnedWhereItBelongs)
{
    ExportTake take;
    ASSERT_TRUE(take.make(2));
    SheetFixture fixture;
    auto sheet = fixture.open(requestFor(take.path));
    // A rate above 0 re-encodes the picture, which burning needs: copied video can't be drawn on.
    sheet->model().setMbps(2);
    sheet->model().setWatermarkOn(true);
    sheet->model().setWatermarkText(QStringLiteral("PROOF"));
    sheet->model().setWatermarkPosition(ExportWatermark::Position::topLeft);
    sheet->model().setWatermarkOpacity(1.0);
    sheet->model().setWatermarkSize(0.6);
    EXPECT_EQ(sheet->model().defaultExportFileName(), QStringLiteral("Take1-online.mp4"));
    const QString out = runExport(fixture, *sheet, QStringLiteral("Take1-online.mp4"));
    const QString frame = fixture.folder + QStringLiteral("/frame.png");
    // One second in is the middle of the clip, and PNG keeps the pixels as decoded.
    ASSERT_TRUE(test::runFfmpeg({"-ss", "1", "-i", out, "-frames:v", "1", frame}));
    const QImage picture(frame);
    ASSERT_EQ(picture.size(), QSize(320, 180));
    // Counts pixels with a grey value over 180 of 255. QRect's bottom and right are the last row
    // and column inside the area, so both loops include them.
    const auto bright = [&](QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qGray(picture.pixel(x, y)) > 180;
        return count;
    };
    // Top left holds white letters; the other corners stay black.
    EXPECT_GT(bright(QRect(0, 0, 160, 60)), 150);
    EXPECT_EQ(bright(QRect(200, 120, 120, 60)), 0);
    EXPECT_EQ(bright(QRect(200, 0, 120, 40)), 0);
    EXPECT_TRUE(sheet->finishedDetail()->text().endsWith(QStringLiteral(" · watermarked")));
}

TEST(ExportSheetPeer, ATiffLogoIsOfferedChosenAndBurned)
{
    // Qt reads and writes TIFF through a plugin, and both are needed: writing to make the logo
    // here, reading to load it again for the burn.
    if (!QImageReader::supportedImageFormats().contains("tiff") || !QImageWriter::supportedImageFormats().contains("tiff"))
        CORVALLET_MISSING() << "Qt's TIFF image plugin (qt6-image-formats-plugins) is not installed";
    ExportTake take;
    ASSERT_TRUE(take.make(2));
    SheetFixture fixture;
    // A red logo written by Qt's own TIFF writer.
    const QString logo = fixture.folder + QStringLiteral("/logo.tif");
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QImageWriter writer(logo, "tiff");
    ASSERT_TRUE(writer.write(red)) << writer.errorString().toStdString();
    EXPECT_TRUE(ExportWatermark::logoFileExtensions().contains(QStringLiteral("tif")));
    EXPECT_TRUE(ExportWatermark::logoFileExtensions().contains(QStringLiteral("tiff")));

    auto sheet = fixture.open(requestFor(take.path));
    sheet->model().setMbps(2);
    sheet->model().setWatermarkOn(true);
    sheet->model().setWatermarkIsImage(true);
    sheet->model().setWatermarkPosition(ExportWatermark::Position::topLeft);
    sheet->model().setWatermarkOpacity(1.0);
    sheet->model().setWatermarkSize(0.3);
    // Found by its object name, so renaming the button in the sheet breaks this test at the assert
    // below.
    auto* choose = sheet->findChild<QPushButton*>(QStringLiteral("exportChooseLogo"));
    ASSERT_NE(choose, nullptr);
    // The logo's row shows once the sheet follows the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return choose->isVisible(); }, 20000));
    fixture.panels->answerOpen(QStringList{logo});
    ASSERT_TRUE(choose->isEnabled());
    choose->click();
    ASSERT_FALSE(fixture.panels->openPanels().isEmpty());
    // The scripted panels keep the requests they were opened with, which shows the file types the
    // sheet asked for.
    const QStringList offered = fixture.panels->openPanels().last().allowedExtensions;
    EXPECT_TRUE(offered.contains(QStringLiteral("tiff")) && offered.contains(QStringLiteral("tif")))
        << offered.join(' ').toStdString();
    EXPECT_EQ(sheet->model().watermarkImage(), logo);
    ASSERT_TRUE(sheet->model().currentWatermark().has_value());

    const QString out = runExport(fixture, *sheet, QStringLiteral("Take1-logo.mp4"));
    const QString frame = fixture.folder + QStringLiteral("/logo-frame.png");
    ASSERT_TRUE(test::runFfmpeg({"-ss", "1", "-i", out, "-frames:v", "1", frame}));
    const QImage picture(frame);
    ASSERT_EQ(picture.size(), QSize(320, 180));
    // The limits are wide because video coding shifts colours: the logo's 255, 0, 0 does not come
    // back exactly.
    const auto reds = [&](QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            }
        return count;
    };
    // The red square sits top left; the other corners stay black.
    EXPECT_GT(reds(QRect(0, 0, 160, 90)), 1500);
    EXPECT_EQ(reds(QRect(200, 100, 120, 80)), 0);
    EXPECT_EQ(reds(QRect(200, 0, 120, 60)), 0);
}

TEST(ExportSheetPeer, RefusesToWriteOverItsOwnTakeAndKeepsIt)
{
    ExportTake take;
    ASSERT_TRUE(take.make(2));
    const qint64 size = QFileInfo(take.path).size();
    SheetFixture fixture;
    auto sheet = fixture.open(requestFor(take.path));
    sheet->model().setMbps(0);
    // A name that reaches the take through the parent folder.
    fixture.panels->answerSave(take.folder + QStringLiteral("/../") + QFileInfo(take.folder).fileName() + QStringLiteral("/Take1.mov.mp4"));
    // The panel's answer ends in a link to the take and gets there by a detour through the parent
    // folder. Neither the name nor the text of the path equals the take's, so the sheet has to
    // find out which file it leads to. The link must exist before startExport.
    QFile::link(take.path, take.path + QStringLiteral(".mp4"));
    sheet->startExport();
    // Checked without a wait: the refusal is there when startExport returns.
    EXPECT_FALSE(sheet->model().exporting());
    ASSERT_TRUE(sheet->model().error().has_value());
    EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet.get()));
    // A take opened for writing would have been cut to nothing, and the size would show it.
    EXPECT_EQ(QFileInfo(take.path).size(), size);
    // The next Export… clears the red line at once.
    fixture.panels->answerSave(fixture.folder + QStringLiteral("/fine.mp4"));
    sheet->startExport();
    EXPECT_FALSE(sheet->errorLabel()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->model().exporting(); }, 60000));
    // A cancelled save panel changes nothing.
    const QString before = sheet->progressLabel()->text();
    // No answer was queued this time, which the scripted panel takes as a cancel.
    sheet->startExport();
    EXPECT_EQ(sheet->progressLabel()->text(), before);
}

TEST(ExportSheetPeer, CancelClosesAtOnceAndLeavesNoFile)
{
    ExportTake take;
    ASSERT_TRUE(take.make(4));
    SheetFixture fixture;
    // The real engine, telling the test when its worker has returned.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    const ExportSheetEngine::Run real = ExportSheetEngine::standard();
    auto sheet = fixture.open(requestFor(take.path), nullptr,
                              [real, returned](const QString& source, const QString& destination,
                                               const OnlineExportSettings& settings,
                                               const std::optional<SidecarData>& metadata,
                                               const ExportPasses::Callbacks& callbacks,
                                               std::shared_ptr<ExportCancel> cancel) {
                                  const Expected<void> result =
                                      real(source, destination, settings, metadata, callbacks, std::move(cancel));
                                  // Set after the real engine has returned, so the engine's own
                                  // clean-up is over by the time the test sees it.
                                  returned->store(true);
                                  return result;
                              });
    // A re-encode takes longer than a copy, so the worker still has something to do when the
    // cancel comes.
    sheet->model().setMbps(8);
    sheet->model().setMaxHeight(0);
    fixture.panels->answerSave(fixture.folder + QStringLiteral("/cancelled.mp4"));
    sheet->startExport();
    ASSERT_TRUE(sheet->model().exporting());
    sheet->cancelButton()->click();
    // Closing does not wait for the worker: the count has gone up as soon as click returns.
    EXPECT_EQ(fixture.closes, 1);
    // The sheet is destroyed while the worker may still be running, so this also tests that the
    // worker gets along without it.
    sheet.reset();
    // The worker notices the cancel and removes what it wrote.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned->load(); }, 30000));
    // The flag goes up just before the engine lambda returns; whatever background work follows it
    // is waited for here.
    ASSERT_TRUE(test::waitForBackgroundWork());
    // Hidden files are listed too, so an unfinished file with a dot in front of this name would be
    // found.
    EXPECT_TRUE(QDir(fixture.folder).entryList({QStringLiteral("*cancelled*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ExportSheetPeer, KeysIAndOYieldToAFocusedField)
{
    ExportTake take;
    ASSERT_TRUE(take.make(3));
    SheetFixture fixture;
    auto sheet = fixture.open(requestFor(take.path));
    sheet->activateWindow();
    sheet->model().setWatermarkOn(true);
    QApplication::processEvents();
    sheet->watermarkTextField()->setFocus();
    // With the playhead at 1.0, a letter taken as a shortcut would show: an O in PROOF would move
    // the out point from 3.0 to 1.0.
    sheet->model().setPlayhead(1.0);
    QTest::keyClicks(sheet->watermarkTextField(), QStringLiteral("PROOF"));
    EXPECT_EQ(sheet->model().watermarkText(), QStringLiteral("PROOF"));
    EXPECT_DOUBLE_EQ(sheet->model().inPoint(), 0.0);
    EXPECT_DOUBLE_EQ(sheet->model().outPoint(), 3.0);
    // With no field focused the keys set the points at the playhead.
    sheet->exportButton()->setFocus();
    QTest::keyClick(sheet->exportButton(), Qt::Key_I);
    EXPECT_DOUBLE_EQ(sheet->model().inPoint(), 1.0);
    // Moved on from 1.0, so the out point lands after the in point just set and the two can be
    // told apart.
    sheet->model().setPlayhead(2.0);
    QTest::keyClick(sheet->exportButton(), Qt::Key_O);
    EXPECT_DOUBLE_EQ(sheet->model().outPoint(), 2.0);
    // A typed time commits when the field loses focus.
    sheet->inField()->setFocus();
    sheet->inField()->selectAll();
    QTest::keyClicks(sheet->inField(), QStringLiteral("0:01.5x"));
    sheet->exportButton()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(sheet->inField()->text(), QStringLiteral("0:01"));
}

// A cue number typed into "at cue" applies when the field is left by Tab,
// as a typed time does, not only on Return.
TEST(ExportSheetPeer, ACueNumberTypedAtCueAppliesWhenTheFieldIsLeft)
{
    ExportTake take;
    ASSERT_TRUE(take.make(3));
    SheetFixture fixture;
    ExportRequest request = requestFor(take.path);
    // Cue 4 lies at 0.5 s and cue 5 at 2.0 s, so the 5 typed below gives an in point of 2.0 only
    // if it is looked up as a cue number.
    for (const auto& [number, at] : {std::pair{4.0, 0.5}, std::pair{5.0, 2.0}}) {
        CueEvent cue;
        cue.source = CueSource::eos;
        cue.cueNumber = number;
        cue.videoTimestamp = at;
        request.metadata->cues.append(cue);
    }
    auto sheet = fixture.open(request);
    sheet->activateWindow();
    QApplication::processEvents();
    // Starting from 0.0 shows that the later move to 2.0 comes from the field.
    ASSERT_DOUBLE_EQ(sheet->model().inPoint(), 0.0);
    sheet->inCueField()->setFocus();
    QTest::keyClicks(sheet->inCueField(), QStringLiteral("5"));
    QTest::keyClick(sheet->inCueField(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(sheet->inCueField()->hasFocus());
    EXPECT_DOUBLE_EQ(sheet->model().inPoint(), 2.0);
}

TEST(ExportSheetPeer, OpeningRestoresTheProjectWatermarkWithoutMakingItDirty)
{
    ExportTake take;
    ASSERT_TRUE(take.make(2));
    SheetFixture fixture;
    SecretStore secrets;
    // Declared before the sheet, which gets a pointer to it, so the project outlives the sheet.
    ProjectManager project{fixture.defaults, secrets};
    ExportWatermarkSetting stored;
    stored.enabled = true;
    stored.text = QStringLiteral("DRAFT");
    stored.position = QStringLiteral("bottomRight");
    project.setExportWatermark(stored.toJson());
    // Cleared after the watermark is stored, so a dirty flag seen later comes from what the sheet
    // did.
    project.setIsDirty(false);
    auto sheet = fixture.open(requestFor(take.path), &project);
    EXPECT_TRUE(sheet->model().watermarkOn());
    EXPECT_EQ(sheet->model().watermarkText(), QStringLiteral("DRAFT"));
    EXPECT_TRUE(sheet->watermarkToggle()->isChecked());
    EXPECT_EQ(sheet->watermarkTextField()->text(), QStringLiteral("DRAFT"));
    EXPECT_FALSE(project.isDirty());
    // A keystroke stores the whole watermark and dirties the project.
    sheet->watermarkTextField()->setFocus();
    // The cursor stands at the end of the restored text, so one key turns DRAFT into DRAFT!.
    QTest::keyClicks(sheet->watermarkTextField(), QStringLiteral("!"));
    EXPECT_TRUE(project.isDirty());
    const auto saved = ExportWatermarkSetting::fromJson(*project.exportWatermark());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->text, QStringLiteral("DRAFT!"));
    EXPECT_EQ(saved->position, QStringLiteral("bottomRight"));
}

TEST(ExportSheetPeer, ThePreviewAndStripShowFramesAndTheWatermark)
{
    ExportTake take;
    ASSERT_TRUE(take.make(3));
    SheetFixture fixture;
    auto sheet = fixture.open(requestFor(take.path));
    // Loaded does not mean decoded: the preview frame and the strip's frames may come later, so
    // both are awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->rawFrame().isNull(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->stripFrames().size() >= 10; }, 20000));
    EXPECT_FALSE(sheet->previewBadge()->isVisibleTo(sheet.get()));
    sheet->model().setWatermarkOn(true);
    sheet->model().setWatermarkText(QStringLiteral("PROOF"));
    sheet->model().setWatermarkOpacity(1.0);
    sheet->model().setWatermarkPosition(ExportWatermark::Position::center);
    EXPECT_TRUE(sheet->previewBadge()->isVisibleTo(sheet.get()));
    // Taken with no turn of the event loop in between, so the model's setters must have brought
    // the shown frame up to date already.
    const QImage shown = sheet->shownFrame();
    ASSERT_FALSE(shown.isNull());
    int bright = 0;
    // The middle row is enough, since the mark is centred and the take is black.
    for (int x = 0; x < shown.width(); ++x)
        bright += qGray(shown.pixel(x, shown.height() / 2)) > 180;
    EXPECT_GT(bright, 5);
    // The mark must be drawn on a copy: the raw frame is what the sheet goes back to when the
    // watermark is switched off.
    EXPECT_EQ(qGray(sheet->rawFrame().pixel(sheet->rawFrame().width() / 2, sheet->rawFrame().height() / 2)) > 180, false);
    // Off again: the raw frame at once, without decoding.
    sheet->model().setWatermarkOn(false);
    EXPECT_EQ(sheet->shownFrame(), sheet->rawFrame());
}

// The save panel's answer approves replacing the file that stood at the
// chosen name then; a file that appears there while the export runs is kept
// and the export takes the next free name, which the finished card names.
TEST(ExportSheetPeer, ReplacesOnlyTheFileThePanelApproved)
{
    ExportTake take;
    ASSERT_TRUE(take.make(2));
    SheetFixture fixture;
    // Shared with the engine lambda, which holds a copy of the pointer. It is empty for the first
    // export; set before the second, it makes the same engine create a file at that path.
    auto appearWhileRunning = std::make_shared<std::optional<QString>>();
    // Stands in for the encoder and writes one short word, so the contents at a path tell who
    // wrote the file.
    const ExportSheetEngine::Run writesBytes = [appearWhileRunning](const QString&, const QString& destination,
                                                                   const OnlineExportSettings&,
                                                                   const std::optional<SidecarData>&,
                                                                   const ExportPasses::Callbacks&,
                                                                   std::shared_ptr<ExportCancel>) -> Expected<void> {
        if (*appearWhileRunning) {
            // Written at the chosen name before the engine's own output, as another program might
            // do during an export. Both texts survive because the destination passed in is not the
            // chosen name.
            QFile other(**appearWhileRunning);
            if (other.open(QIODevice::WriteOnly))
                other.write("someone else's");
        }
        QFile out(destination);
        if (!out.open(QIODevice::WriteOnly))
            return OnlineExportError::make(OnlineExportError::writerFailed, QStringLiteral("cannot write"));
        out.write("export");
        return {};
    };
    const auto contents = [](const QString& path) {
        QFile file(path);
        // A file that can't be opened gives a text of its own, so it can't be mistaken for an
        // empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };

    // Chosen over an existing file: the panel asked, so it is replaced.
    const QString approved = fixture.folder + QStringLiteral("/approved.mp4");
    {
        // The inner block closes the file at its end, so the old bytes are on disk before the
        // export starts.
        QFile old(approved);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old export");
    }
    auto sheet = fixture.open(requestFor(take.path), nullptr, writesBytes);
    fixture.panels->answerSave(approved);
    sheet->startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().finished().has_value(); }, 30000));
    EXPECT_EQ(*sheet->model().finished(), approved);
    EXPECT_EQ(contents(approved), QByteArray("export"));

    // A free name chosen; a file appears there while the export runs.
    const QString chosen = fixture.folder + QStringLiteral("/fresh.mp4");
    *appearWhileRunning = chosen;
    auto second = fixture.open(requestFor(take.path), nullptr, writesBytes);
    fixture.panels->answerSave(chosen);
    second->startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->model().finished().has_value(); }, 30000));
    // The next free name is the chosen one with a space and a 2 before the ending. finished()
    // holds that path and not the one the panel gave.
    EXPECT_EQ(*second->model().finished(), fixture.folder + QStringLiteral("/fresh 2.mp4"));
    EXPECT_EQ(contents(chosen), QByteArray("someone else's"));
    EXPECT_EQ(contents(fixture.folder + QStringLiteral("/fresh 2.mp4")), QByteArray("export"));
    EXPECT_TRUE(QDir(fixture.folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace ExportSheetPeerTest_cpp
