/*
 * Drives the export sheet's model without a window or a real movie: a helper builds the model,
 * hands it made-up facts about the source, and the tests then edit it as a user would. Most tests
 * read back what follows from those edits, such as the range, the size estimate, the file name,
 * the warnings and the settings for the writer. The model has to be loaded before any edit,
 * because clamping and estimates rest on the duration and byte count. Watermark edits are also
 * recorded, which shows when the model asks for them to be stored.
 */
#include "export/ExportSheetModel.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ExportSheetModelTest_cpp {

using namespace corvallet;

namespace {

// Members are destroyed in reverse order, so the model goes before the defaults it was built on.
// Keep the defaults declared first.
struct SheetRig {
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ExportSheetModel> model;
    QList<ExportWatermarkSetting> stored;
};

// Returns a model that has finished loading. A duration of 0 stands for a source that could not be
// read.
std::unique_ptr<SheetRig> makeSheet(ExportRequest request, double duration, std::int64_t bytes = 1'000'000'000,
                                    int tracks = 2, const std::optional<ExportWatermarkSetting>& project = std::nullopt)
{
    auto rig = std::make_unique<SheetRig>();
    // A new folder for each sheet keeps choices stored by one test from becoming the starting
    // values of another.
    rig->defaults = std::make_unique<UserDefaults>(test::makeTempDir(QStringLiteral("export-sheet"))
                                                   + QStringLiteral("/defaults.json"));
    // The file need not exist, since the facts below are given by hand, but its base name shows up
    // in the suggested export names.
    if (request.source.isEmpty())
        request.source = QUrl::fromLocalFile(QStringLiteral("/takes/Take1.mov"));
    rig->model = std::make_unique<ExportSheetModel>(request, *rig->defaults);
    // The rig lives on the heap, so this pointer stays good after the unique_ptr is moved out to
    // the caller. A reference to the local variable would not.
    SheetRig* raw = rig.get();
    // Connected before the loading step, so a store wrongly asked for while restoring the
    // project's watermark would be recorded as well.
    QObject::connect(rig->model.get(), &ExportSheetModel::watermarkEdited, [raw](const ExportWatermarkSetting& s) { raw->stored.append(s); });
    ExportSheetModel::SourceFacts facts;
    facts.duration = duration;
    facts.sourceBytes = bytes;
    facts.audioTrackCount = tracks;
    rig->model->applyLoaded(facts, project);
    return rig;
}

// No wall-clock time is set. A test about the cue's own clock must fill it in.
CueEvent cueAt(double time, double number, CueSource source = CueSource::grandMA3)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    cue.source = source;
    return cue;
}

}  // namespace

// ---- Typed times ---------------------------------------------------------------------------

struct TimeTextCase {
    const char* text;
    // No value means the text must be refused, which is not the same as zero seconds.
    std::optional<double> seconds;
};

class ExportSheetTimeText : public ::testing::TestWithParam<TimeTextCase> {};

TEST_P(ExportSheetTimeText, ParsesStrictlyInTheCLocale)
{
    const TimeTextCase& c = GetParam();
    // The table holds a no-break space and an em space, so the bytes must be read as UTF-8.
    const std::optional<double> parsed = ExportSheetModel::parseTimeText(QString::fromUtf8(c.text));
    // Stops here on a mismatch, because the comparison below reads the parsed value.
    ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
    if (c.seconds) {
        EXPECT_DOUBLE_EQ(*parsed, *c.seconds) << c.text;
    }
}

// Blanks around the text are trimmed, but a line break is not. Between colons, a field that is no
// plain number is dropped: "1:x:30" is read as 1:30, and "1: 30" is refused because one field is
// left. Seconds may pass 59, so "1:75" is 60 + 75 = 135. In the last row 153722867280912930 * 60
// ends 7 short of the largest 64-bit integer and is accepted, while 2562047788015216 * 3600 goes
// past it and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportSheetTimeText,
    ::testing::Values(TimeTextCase{"90", 90.0}, TimeTextCase{"12.5", 12.5}, TimeTextCase{"  90\t", 90.0},
                      TimeTextCase{"\u00a090\u2003", 90.0}, TimeTextCase{"-3", -3.0}, TimeTextCase{"+4", 4.0},
                      TimeTextCase{".5", 0.5}, TimeTextCase{"1e2", 100.0}, TimeTextCase{"1:30", 90.0},
                      TimeTextCase{"1:75", 135.0}, TimeTextCase{"1:2:3", 3723.0}, TimeTextCase{":5:7", 307.0},
                      TimeTextCase{"1:x:30", 90.0}, TimeTextCase{"1:2:3:4", std::nullopt},
                      TimeTextCase{"1: 30", std::nullopt}, TimeTextCase{"abc", std::nullopt},
                      TimeTextCase{"", std::nullopt}, TimeTextCase{"nan", std::nullopt},
                      TimeTextCase{"inf", std::nullopt}, TimeTextCase{"-infinity", std::nullopt},
                      TimeTextCase{"0x1A", std::nullopt}, TimeTextCase{"0x1p3", std::nullopt},
                      TimeTextCase{"1e400", std::nullopt}, TimeTextCase{"12,5", std::nullopt},
                      TimeTextCase{"90\n", std::nullopt},
                      // Past 64-bit seconds: the fields alone and the total.
                      TimeTextCase{"99999999999999999999:0", std::nullopt},
                      TimeTextCase{"9223372036854775807:0", std::nullopt},
                      TimeTextCase{"2562047788015216:0:0", std::nullopt},
                      TimeTextCase{"153722867280912930:0", 153722867280912930.0 * 60}));

// ---- Loading -------------------------------------------------------------------------------

TEST(ExportSheetModel, OpensOnTheRequestedRangeWithThePlayheadWhereItBelongs)
{
    struct Case {
        ExportRequest::Range range;
        double duration;
        double in, out, playhead;
        bool whole;
    };
    // A range around 30 with 10 before and 5 after is 20 to 35, and the playhead stands on the
    // moment itself rather than at the in point. Around 200 in a take of 120 s nothing is left, so
    // the last half second is offered. Reversed ends are put in order.
    const Case cases[] = {
        {ExportRequest::Range::whole(), 90, 0, 90, 0, true},
        {ExportRequest::Range::around(30, 10, 5), 120, 20, 35, 30, false},
        {ExportRequest::Range::around(200, 10, 5), 120, 119.5, 120, 120, false},
        {ExportRequest::Range::between(50, 20), 120, 20, 50, 20, false},
        {ExportRequest::Range::whole(), 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        ExportRequest request;
        request.range = c.range;
        auto rig = makeSheet(request, c.duration);
        const ExportSheetModel& m = *rig->model;
        EXPECT_DOUBLE_EQ(m.inPoint(), c.in);
        EXPECT_DOUBLE_EQ(m.outPoint(), c.out);
        EXPECT_DOUBLE_EQ(m.playhead(), c.playhead);
        EXPECT_EQ(m.isWholeRange(), c.whole);
        EXPECT_FALSE(m.loadingAudio());
        EXPECT_DOUBLE_EQ(m.window().first, 0.0);
        // Without a duration the visible window still gets a small width, so that placing things
        // in it never divides by zero.
        EXPECT_DOUBLE_EQ(m.window().second, c.duration > 0 ? c.duration : 0.001);
    }
}

TEST(ExportSheetModel, RestoresTheWatermarkWithoutStoringIt)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-sheet-logo"));
    const QString logo = folder + QStringLiteral("/logo.png");
    // A real picture is written because the image watermark counts as usable only while its file
    // can be found; the end of this test removes it.
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(logo));

    ExportWatermarkSetting project;
    project.enabled = true;
    project.isImage = true;
    project.text = QStringLiteral("DRAFT");
    // The bookmark is simply the path as UTF-8 bytes.
    project.imageBookmark = logo.toUtf8();
    project.position = QStringLiteral("sideways");  // names no place
    project.opacity = 1.7;                          // kept as stored
    project.size = 0.3;

    // No caption: the project's watermark, unknown position read as top centre.
    auto plain = makeSheet({}, 60, 1'000'000, 1, project);
    EXPECT_TRUE(plain->model->watermarkOn());
    EXPECT_TRUE(plain->model->watermarkIsImage());
    EXPECT_EQ(plain->model->watermarkImage(), logo);
    EXPECT_EQ(plain->model->watermarkPosition(), ExportWatermark::Position::topCenter);
    EXPECT_DOUBLE_EQ(plain->model->watermarkOpacity(), 1.7);
    EXPECT_TRUE(plain->model->currentWatermark().has_value());
    // Loading sets the same values that a user's edit would, but must not report them as edits.
    EXPECT_TRUE(plain->stored.isEmpty());

    // A caption: on, bottom centre, 0.9 and 0.5; edits never stored.
    ExportRequest captioned;
    captioned.caption = QStringLiteral("LIGHTING  ·  Late cue");
    auto note = makeSheet(captioned, 60, 1'000'000, 1, project);
    EXPECT_TRUE(note->model->watermarkOn());
    EXPECT_FALSE(note->model->watermarkIsImage());
    EXPECT_EQ(note->model->watermarkText(), QStringLiteral("LIGHTING  ·  Late cue"));
    EXPECT_EQ(note->model->watermarkPosition(), ExportWatermark::Position::bottomCenter);
    EXPECT_DOUBLE_EQ(note->model->watermarkOpacity(), 0.9);
    EXPECT_DOUBLE_EQ(note->model->watermarkSize(), 0.5);
    // With a caption the watermark belongs to this one export, so changing it must leave the
    // project's setting alone.
    note->model->setWatermarkOpacity(0.3);
    EXPECT_TRUE(note->stored.isEmpty());

    // An empty caption: defaults, the project's watermark neither read nor written.
    ExportRequest blank;
    // A caption that is present but empty differs from no caption: the first sheet above had none
    // and took over the project's watermark.
    blank.caption = QString();
    auto empty = makeSheet(blank, 60, 1'000'000, 1, project);
    EXPECT_FALSE(empty->model->watermarkOn());
    EXPECT_EQ(empty->model->watermarkPosition(), ExportWatermark::Position::topCenter);
    empty->model->setWatermarkOn(true);
    EXPECT_TRUE(empty->stored.isEmpty());

    // A moved logo: no image, nothing usable, Export refused while on.
    QFile::remove(logo);
    auto moved = makeSheet({}, 60, 1'000'000, 1, project);
    EXPECT_FALSE(moved->model->watermarkImage().has_value());
    // The bookmark stays although the file is gone, so the stored setting is not wiped merely
    // because the logo was out of reach.
    EXPECT_EQ(moved->model->watermarkBookmark(), project.imageBookmark);
    EXPECT_FALSE(moved->model->currentWatermark().has_value());
    EXPECT_FALSE(moved->model->canExport());
}

TEST(ExportSheetModel, EveryUserEditOfTheWatermarkStoresTheWholeSetting)
{
    auto rig = makeSheet({}, 60);
    ExportSheetModel& m = *rig->model;
    m.setWatermarkOn(true);
    // Typed letter by letter, as in a text field, so each letter is an edit of its own.
    for (const QChar c : QStringLiteral("Rehearsal"))
        m.setWatermarkText(m.watermarkText() + c);
    m.setWatermarkPosition(ExportWatermark::Position::bottomRight);
    m.setWatermarkSize(0.6);
    // One store for switching on, nine for the letters, and one each for position and size.
    ASSERT_EQ(rig->stored.size(), 1 + 9 + 2);
    const ExportWatermarkSetting& last = rig->stored.last();
    EXPECT_TRUE(last.enabled);
    EXPECT_EQ(last.text, QStringLiteral("Rehearsal"));
    EXPECT_EQ(last.position, QStringLiteral("bottomRight"));
    EXPECT_DOUBLE_EQ(last.size, 0.6);
    // Entry 0 is the switching on, so the first letter is entry 1.
    EXPECT_EQ(rig->stored[1].text, QStringLiteral("R"));

    // No file exists at this path; choosing it still stores the name and the path.
    m.chooseWatermarkImage(QStringLiteral("/logos/mark.png"));
    EXPECT_EQ(rig->stored.last().imageName, QStringLiteral("mark.png"));
    EXPECT_EQ(rig->stored.last().imageBookmark, QByteArray("/logos/mark.png"));
}

// ---- Derived values ------------------------------------------------------------------------

TEST(ExportSheetModel, ReencodingSizesAndWarningsFollowTheChoices)
{
    auto rig = makeSheet(ExportRequest{}, 100, 1'000'000'000);
    ExportSheetModel& m = *rig->model;
    // First use: 2 Mbit/s, 1080 lines, re-encode.
    EXPECT_DOUBLE_EQ(m.mbps(), 2.0);
    EXPECT_EQ(m.maxHeight(), 1080);
    EXPECT_EQ(m.selectedVideoBitRate(), 2'000'000);
    EXPECT_TRUE(m.mustReencode());
    // 100 s at 2,000,000 bits of video and 128,000 of sound a second, over 8, is 26,600,000 bytes.
    EXPECT_EQ(m.estimatedOutputBytes(), std::int64_t(100 * (2'000'000 + 128'000) / 8));

    // Original with 720 lines and no watermark: a proportional copy.
    m.setMbps(0);
    m.setMaxHeight(720);
    m.setRange(10, 35);
    // A rate of 0 keeps the source's video. A height limit does not force an encode by itself,
    // though it is still passed on in the settings.
    EXPECT_FALSE(m.mustReencode());
    // 25 of 100 seconds is a quarter of the 1,000,000,000 source bytes.
    EXPECT_EQ(m.estimatedOutputBytes(), 250'000'000);
    EXPECT_EQ(m.exportSettings().maxHeight, 720);
    EXPECT_FALSE(m.exportSettings().videoBitRate.has_value());

    // Watermark on with blank text: not usable, so mbps alone decides.
    m.setWatermarkOn(true);
    m.setWatermarkText(QStringLiteral(" \n"));
    EXPECT_FALSE(m.currentWatermark().has_value());
    EXPECT_FALSE(m.mustReencode());
    // Export is refused even though a copy would need no encode: the watermark is on but has
    // nothing to draw.
    EXPECT_FALSE(m.canExport());
    m.setWatermarkText(QStringLiteral("PROOF"));
    EXPECT_TRUE(m.mustReencode());
    // Watermark only: the source's average rate (80 Mbit/s here).
    EXPECT_EQ(m.estimatedOutputBytes(), std::int64_t(25.0 * (80'000'000 + 128'000) / 8));

    // A stored rate that matches no segment still counts.
    m.setMbps(3);
    EXPECT_EQ(m.exportSettings().videoBitRate, 3'000'000);
    m.setMaxHeight(2160);
    EXPECT_EQ(m.exportSettings().maxHeight, 2160);
    m.setMaxHeight(0);
    EXPECT_FALSE(m.exportSettings().maxHeight.has_value());

    // Free space 1.2 GB against an 800 MB estimate.
    auto big = makeSheet(ExportRequest{}, 100, 8'000'000'000);
    big->model->setMbps(0);
    big->model->setRange(0, 10);
    EXPECT_EQ(big->model->estimatedOutputBytes(), 800'000'000);
    // As long as the free space is unknown, no warning is given.
    EXPECT_FALSE(big->model->spaceWarning().has_value());
    big->model->setSourceFreeBytes(1'200'000'000);
    // The message asks for 1.3 GB where the estimate is 0.8 GB, so a margin is included. That is
    // why 1.2 GB free is too little.
    EXPECT_EQ(big->model->spaceWarning(),
              QStringLiteral("Not enough space: this needs about 1.3 GB and the disk has 1.2 GB free."));
    big->model->beginRun();
    // The warning is dropped once the run has begun.
    EXPECT_FALSE(big->model->spaceWarning().has_value());
}

TEST(ExportSheetModel, SizesSignatureAndRoutingNames)
{
    EXPECT_EQ(ExportSheetModel::formatExportSize(1'000'000'000), QStringLiteral("1.0 GB"));
    // The unit is chosen before rounding, so one byte under a gigabyte reads 1000 MB and not 1.0
    // GB.
    EXPECT_EQ(ExportSheetModel::formatExportSize(999'999'999), QStringLiteral("1000 MB"));
    EXPECT_EQ(ExportSheetModel::formatExportSize(12'400'000), QStringLiteral("12 MB"));
    EXPECT_EQ(ExportSheetModel::routingFromRaw(QStringLiteral("custom")), ExportAudioRouting::Choice::custom);
    EXPECT_FALSE(ExportSheetModel::routingFromRaw(QStringLiteral("Custom")).has_value());

    auto rig = makeSheet({}, 60);
    // The replace leaves three bars in a row, which enclose two empty fields between the image
    // flag and the position.
    EXPECT_EQ(rig->model->watermarkSignature(), QStringLiteral("false|false||||topCenter|0.4|0.2").replace(
                                                    QStringLiteral("||||"), QStringLiteral("|||")));
    rig->model->setWatermarkOpacity(0.1 + 0.2);
    // 0.1 + 0.2 is not the double nearest 0.3. The signature writes enough digits to tell the two
    // apart, so even the smallest change of opacity gives a different signature.
    EXPECT_TRUE(rig->model->watermarkSignature().endsWith(QStringLiteral("|0.30000000000000004|0.2")));
}

// ---- Range operations ----------------------------------------------------------------------

TEST(ExportSheetModel, TypedTimesClampAndSnapBack)
{
    auto rig = makeSheet(ExportRequest{}, 120);
    ExportSheetModel& m = *rig->model;
    m.setRange(0, 60);
    m.commitTimeText(QStringLiteral("1:30"), true);
    // 1:30 is past the out point at 60, so the in point stops half a second before it. The field
    // shows whole seconds, cut and not rounded, hence 0:59 for 59.5.
    EXPECT_DOUBLE_EQ(m.inPoint(), 59.5);
    EXPECT_EQ(m.inText(), QStringLiteral("0:59"));
    m.setInText(QStringLiteral("abc"));
    m.timeFieldLostFocus(ExportSheetModel::TimeField::inTime);
    // Unreadable text leaves the point alone and the field returns to the current value.
    EXPECT_EQ(m.inText(), QStringLiteral("0:59"));
    m.commitTimeText(QStringLiteral("-5"), true);
    EXPECT_DOUBLE_EQ(m.inPoint(), 0.0);
    m.commitTimeText(QStringLiteral("500"), false);
    EXPECT_DOUBLE_EQ(m.outPoint(), 120.0);
    // Unchanged text still commits on focus loss (rewritten canonically).
    m.setOutText(QStringLiteral("2:00.0"));
    m.timeFieldLostFocus(ExportSheetModel::TimeField::outTime);
    EXPECT_EQ(m.outText(), QStringLiteral("2:00"));
    m.commitTimeText(QStringLiteral("nan"), false);
    EXPECT_DOUBLE_EQ(m.outPoint(), 120.0);
}

TEST(ExportSheetModel, PlayheadButtonsRangeMenuAndWindow)
{
    auto rig = makeSheet(ExportRequest{}, 100);
    ExportSheetModel& m = *rig->model;
    // Ends given in reverse are swapped, not refused.
    m.setRange(30, 10);
    EXPECT_DOUBLE_EQ(m.inPoint(), 10);
    EXPECT_DOUBLE_EQ(m.outPoint(), 30);
    m.setRange(5, 5.2);
    // A range under half a second is widened by moving its out point.
    EXPECT_DOUBLE_EQ(m.outPoint(), 5.5);
    m.setRange(20, 40);
    m.setPlayhead(5);
    m.setOutAtPlayhead();
    // The playhead is before the in point, so the out point goes as near as it may: 20 + 0.5. The
    // in point does not give way.
    EXPECT_DOUBLE_EQ(m.outPoint(), 20.5);
    m.setPlayhead(90);
    m.setInAtPlayhead();
    EXPECT_DOUBLE_EQ(m.inPoint(), 20.0);
    // These two setters take their values as they are, which is how a range of 0.2 s comes about.
    // Setting the in point at the playhead then aims for 0.3 - 0.5 = -0.2 and must stop at 0.
    m.setInPoint(0.1);
    m.setOutPoint(0.3);
    m.setPlayhead(3);
    m.setInAtPlayhead();
    EXPECT_DOUBLE_EQ(m.inPoint(), 0.0);

    m.setPlayhead(0.4);
    m.stepPlayhead(-1);
    EXPECT_DOUBLE_EQ(m.playhead(), 0.0);
    m.setPlayhead(99.7);
    m.stepPlayhead(1);
    EXPECT_DOUBLE_EQ(m.playhead(), 100.0);

    m.setRange(10, 12);
    // The window adds 5 s on each side of the range. In the next case 1 - 5 would be negative, so
    // it starts at 0.
    EXPECT_EQ(m.zoomWindowForRange(), std::make_pair(5.0, 17.0));
    m.setRange(1, 3);
    EXPECT_EQ(m.zoomWindowForRange(), std::make_pair(0.0, 8.0));

    auto tiny = makeSheet(ExportRequest{}, 0.3);
    tiny->model->setRange(0, 0.3);
    // This take is shorter than the half-second minimum, so the range is the whole take and does
    // not run past its end.
    EXPECT_DOUBLE_EQ(tiny->model->inPoint(), 0.0);
    EXPECT_DOUBLE_EQ(tiny->model->outPoint(), 0.3);
}

TEST(ExportSheetModel, AtCueTakesTheFirstLightingCueAtOrAboveTheNumber)
{
    SidecarData sidecar;
    // Listed neither by time nor by number: cue 10 comes twice, and cue 5 is later than the first
    // cue 10.
    sidecar.cues = {cueAt(10, 1), cueAt(20, 2), cueAt(30, 3), cueAt(40, 10), cueAt(50, 5),
                    cueAt(25, 4, CueSource::qlab), cueAt(45, 10)};
    ExportRequest request;
    request.metadata = sidecar;
    auto rig = makeSheet(request, 100);
    ExportSheetModel& m = *rig->model;
    EXPECT_EQ(m.lightingCues().size(), 6);
    m.commitCueText(QStringLiteral(" 5 "), false);
    // The earliest cue in time numbered 5 or more wins, which is cue 10 at 40 s and not the exact
    // match at 50 s.
    EXPECT_DOUBLE_EQ(m.outPoint(), 40.0);
    m.commitCueText(QStringLiteral("2.5"), true);
    // Cue 4 at 25 s is earlier and high enough, but it comes from QLab and is not a lighting cue,
    // so cue 3 at 30 s is taken.
    EXPECT_DOUBLE_EQ(m.inPoint(), 30.0);
    // No cue is numbered 11 or more; the other texts are not plain numbers. In all these cases the
    // point stays where it was.
    for (const char* refused : {"11", "abc", "nan", "inf", "0x5", ""}) {
        m.commitCueText(QString::fromLatin1(refused), true);
        EXPECT_DOUBLE_EQ(m.inPoint(), 30.0) << refused;
    }
}

// An in or out point put at a cue says the cue's own clock, as the reports
// do, not the take's start (kept to the whole second) with the cue's moment
// added, which reads up to a second early; between cues the take's clock.
TEST(ExportSheetModel, APointAtACueSaysTheCuesClock)
{
    // A default-constructed QLocale is the current default, kept here to be put back at the end.
    // The C locale fixes how times are written, which the expected texts depend on.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    SidecarData sidecar;
    // Started at 19:30:00.8, kept as 19:30:00; the cue came at 19:30:41.5.
    sidecar.recordingDate = QDateTime(QDate(2027, 1, 3), QTime(19, 30, 0), Qt::LocalTime);
    CueEvent cue = cueAt(40.7, 5);
    cue.wallClockTime = QDateTime(QDate(2027, 1, 3), QTime(19, 30, 41), Qt::LocalTime);
    sidecar.cues = {cueAt(10, 1), cue};
    ExportRequest request;
    request.metadata = sidecar;
    auto rig = makeSheet(request, 100);
    ExportSheetModel& m = *rig->model;
    m.commitCueText(QStringLiteral("5"), false);
    EXPECT_DOUBLE_EQ(m.outPoint(), 40.7);
    // The take's clock would give 19:30:00 + 40.7 s, which reads 19:30:40, so this text can only
    // come from the cue's own time.
    EXPECT_TRUE(m.pointDetailText(m.outPoint()).contains(QStringLiteral("19:30:41")))
        << m.pointDetailText(m.outPoint()).toStdString();
    EXPECT_TRUE(m.pointDetailText(20.4).contains(QStringLiteral("19:30:20"))) << m.pointDetailText(20.4).toStdString();
    // The default locale is shared by the whole process, so leaving it changed would reach later
    // tests.
    QLocale::setDefault(before);
}

TEST(ExportSheetModel, SectionsBandsAndMarkersFromTheSidecar)
{
    SidecarData sidecar;
    CueEvent start = cueAt(5, 1);
    CueEvent intervalStart = cueAt(95, 50);
    CueEvent intervalEnd = cueAt(100, 51);
    CueEvent end = cueAt(900, 99);
    CueEvent media = cueAt(300, 7, CueSource::qlab);
    CueEvent other = cueAt(400, 8, CueSource::automation);
    sidecar.cues = {start, intervalStart, intervalEnd, media, other, end};
    ShowIntervalTiming interval;
    interval.startCue = 50;
    interval.endCue = 51;
    sidecar.showStartCue = 1;
    sidecar.showEndCue = 99;
    sidecar.timingIntervals = QList<ShowIntervalTiming>{interval};
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = 12;
    sidecar.notes = QList<NoteEvent>{note};
    ExportRequest request;
    request.metadata = sidecar;
    auto rig = makeSheet(request, 1000);
    const QList<ExportSheetModel::Section> sections = rig->model->showSections();
    ASSERT_EQ(sections.size(), 2);
    // Act 1 opens at 0 although its cue is at 5, and Act 2 at 95 although the interval ends at
    // 100: both stand 5 s before the cue that ends the wait. Here 95 is also where the interval
    // begins, so Act 1 runs up to it without a gap.
    EXPECT_EQ(sections[0], (ExportSheetModel::Section{QStringLiteral("Act 1"), 0, 95}));
    EXPECT_EQ(sections[1], (ExportSheetModel::Section{QStringLiteral("Act 2"), 95, 900}));
    const QList<ExportSheetModel::Band> bands = rig->model->exportBands();
    ASSERT_EQ(bands.size(), 2);
    // Band ids count from zero, so "a1" belongs to the second act.
    EXPECT_EQ(bands[1].id, QStringLiteral("a1"));

    const QList<ExportSheetModel::Marker> markers = rig->model->exportMarkers();
    // Six cues and one note. The cues come first in their own order and the note follows them,
    // although its time of 12 s is earlier than most.
    ASSERT_EQ(markers.size(), 7);
    EXPECT_EQ(markers[3].kind, ExportSheetModel::Marker::Kind::media);
    EXPECT_EQ(markers[4].kind, ExportSheetModel::Marker::Kind::other);
    EXPECT_EQ(markers[6].kind, ExportSheetModel::Marker::Kind::note);
    EXPECT_EQ(markers[6].id, QStringLiteral("n") + note.id.toString(QUuid::WithoutBraces));

    // No sidecar: no sections, markers or cue fields; a blank detail line.
    auto bare = makeSheet(ExportRequest{}, 1000);
    EXPECT_TRUE(bare->model->showSections().isEmpty());
    EXPECT_TRUE(bare->model->exportMarkers().isEmpty());
    // The text is a single space, not an empty string.
    EXPECT_EQ(bare->model->pointDetailText(12), QStringLiteral(" "));
}

TEST(ExportSheetModel, StripSamplesAndKeys)
{
    const QList<double> times = ExportSheetModel::stripSampleTimes(0, 1400);
    // The span is cut into 14 equal parts, and each is sampled in its middle: parts of 100 s give
    // 50, 150 and so on to 1350.
    ASSERT_EQ(times.size(), 14);
    EXPECT_DOUBLE_EQ(times[0], 50);
    EXPECT_DOUBLE_EQ(times[13], 1350);
    // Keys count quarter seconds, so 50 s is key 200, and times that round to the same quarter
    // share a key.
    EXPECT_EQ(ExportSheetModel::frameKey(50), 200);
    EXPECT_EQ(ExportSheetModel::frameKey(1350), 5400);
    EXPECT_EQ(ExportSheetModel::frameKey(0.125), 1);  // halves away from zero
    // Rounding NaN to an integer has no defined result in C++, so it needs an answer of its own.
    EXPECT_EQ(ExportSheetModel::frameKey(std::nan("")), 0);
}

// ---- The run -------------------------------------------------------------------------------

TEST(ExportSheetModel, SuggestedNamesFollowTheRangeAndTheCaller)
{
    struct Case {
        double in, out;
        double mbps;
        bool watermark;
        const char* suffix;
        const char* name;
    };
    // Ends within 0.04 s of the take's own still count as the whole take, while 0.06 s does not. A
    // partial range is written without colons, minutes first and with the fraction dropped: 65.4 s
    // is 105, 3725.9 s is 10205 and 10.9 s is 010. A suffix from the caller takes the place of the
    // range.
    const Case cases[] = {
        {0, 4000, 0, false, "", "Take1-copy.mp4"},
        {0.04, 3999.96, 0, false, "", "Take1-copy.mp4"},
        {0, 4000, 0, true, "", "Take1-online.mp4"},
        {0.06, 4000, 0, false, "", "Take1-000-10640.mp4"},
        {65.4, 3725.9, 2, false, "", "Take1-105-10205.mp4"},
        {10.9, 11.4, 2, false, "", "Take1-010-011.mp4"},
        {10.9, 11.4, 2, false, "-note", "Take1-note.mp4"},
    };
    for (const Case& c : cases) {
        ExportRequest request;
        request.nameSuffix = QString::fromLatin1(c.suffix);
        auto rig = makeSheet(request, 4000);
        rig->model->setMbps(c.mbps);
        if (c.watermark) {
            rig->model->setWatermarkOn(true);
            // Without text the watermark would not be usable, the export would stay a copy and the
            // name would end in -copy.
            rig->model->setWatermarkText(QStringLiteral("DRAFT"));
        }
        rig->model->setInPoint(c.in);
        rig->model->setOutPoint(c.out);
        EXPECT_EQ(rig->model->defaultExportFileName(), QString::fromLatin1(c.name)) << c.in << " " << c.out;
    }
}

TEST(ExportSheetModel, ProgressTimeLeftAndTheFinishedCard)
{
    auto rig = makeSheet(ExportRequest{}, 100);
    ExportSheetModel& m = *rig->model;
    m.setMbps(0);
    m.beginRun();
    EXPECT_EQ(m.exportProgressText(), QStringLiteral("Exporting… 0%"));
    m.setProgress(0.03);
    // At 3 % done the estimate would swing too much to be useful, so none is shown.
    EXPECT_FALSE(m.exportTimeLeftText(5).has_value());
    m.setProgress(0.5);
    // Half done after 20 s means another 20 s. After 200 s the 200 left are 3.3 minutes and read
    // as 3.
    EXPECT_EQ(m.exportTimeLeftText(20), QStringLiteral("about 20s left"));
    EXPECT_EQ(m.exportTimeLeftText(200), QStringLiteral("about 3 min left"));
    EXPECT_EQ(m.exportTimeLeftText(150), QStringLiteral("about 3 min left"));  // 2.5 rounds away from zero
    // A video rate above zero means encoding, which changes the verb in the progress text.
    m.setMbps(4);
    m.setProgress(0.42);
    EXPECT_EQ(m.exportProgressText(), QStringLiteral("Encoding… 42%"));
    m.runFailed(QStringLiteral("Could not write the export: disk"));
    EXPECT_FALSE(m.exporting());
    EXPECT_EQ(m.error(), QStringLiteral("Could not write the export: disk"));
    m.beginRun();
    // A new run clears the message of the failed one.
    EXPECT_FALSE(m.error().has_value());
    m.runFinished(QStringLiteral("/out/Take1-copy.mp4"));
    EXPECT_TRUE(m.isBusyOrFinished());
    // The length is that of the exported range, here the whole 100 s.
    EXPECT_EQ(m.finishedDetailText(12'400'000), QStringLiteral("12 MB · 1:40"));
}

TEST(ExportSheetModel, ExportNeedsHalfASecondAndALoadedSource)
{
    auto rig = makeSheet(ExportRequest{}, 100);
    rig->model->setInPoint(10);
    // The plain setter accepts a range of 0.4 s, so it is the export check that has to refuse it.
    rig->model->setOutPoint(10.4);
    EXPECT_FALSE(rig->model->canExport());
    rig->model->setOutPoint(10.5);
    EXPECT_TRUE(rig->model->canExport());
    auto unreadable = makeSheet(ExportRequest{}, 0);
    EXPECT_FALSE(unreadable->model->canExport());
}

TEST(ExportSheetModel, SettingsCarryRoutingRangeAndMetadata)
{
    SidecarData sidecar;
    sidecar.audioTracks = QStringList{QStringLiteral("Programme"), QStringLiteral("Audience"), QStringLiteral("LTC")};
    ExportRequest request;
    request.metadata = sidecar;
    request.audio = ExportAudioRouting::Choice::programAndTimecode;
    auto rig = makeSheet(request, 100, 1'000'000, 3);
    ExportSheetModel& m = *rig->model;
    m.setRange(10.0001, 20);
    OnlineExportSettings s = m.exportSettings();
    // The timecode track is found by its name at index 2. With three tracks the fallback to the
    // fourth could not have found it.
    EXPECT_EQ(s.audioTrackIndices, (QList<int>{0, 2}));
    EXPECT_FALSE(s.audioDualMono);
    ASSERT_TRUE(s.timeRange.has_value());
    // The tiny excess of 10.0001 is rounded off before the range reaches the writer, and the
    // duration follows from the rounded start.
    EXPECT_DOUBLE_EQ(s.timeRange->start, 10.0);
    EXPECT_DOUBLE_EQ(s.timeRange->duration, 10.0);
    EXPECT_TRUE(m.exportMetadata().has_value());
    m.setIncludeMetadata(false);
    EXPECT_FALSE(m.exportMetadata().has_value());
    m.setAudioRouting(ExportAudioRouting::Choice::custom);
    // Ticked in the order 2, 1 but exported in track order.
    m.setCustomTrack(2, true);
    m.setCustomTrack(1, true);
    EXPECT_EQ(m.exportSettings().audioTrackIndices, (QList<int>{1, 2}));
    m.setCustomTrack(1, false);
    m.setCustomTrack(2, false);
    // With nothing ticked the export still carries sound: track 0 in dual mono.
    EXPECT_EQ(m.exportSettings().audioTrackIndices, (QList<int>{0}));
    EXPECT_TRUE(m.exportSettings().audioDualMono);
    m.setRange(0, 100);
    // A range covering the whole take is passed as no range at all.
    EXPECT_FALSE(m.exportSettings().timeRange.has_value());
}

TEST(ExportSheetModel, RefusesTheSourceAsItsOwnDestination)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-sheet-dest"));
    const QString take = folder + QStringLiteral("/Take1.mov");
    QFile file(take);
    // The refusal is tried on real files, because links can only be recognised on disk.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("take");
    file.close();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/sub/alias")));
    // A hard link is a second name for the same file, with no target to follow. Comparing resolved
    // paths would miss it; the file's identity has to be compared.
    ASSERT_EQ(::link(QFile::encodeName(take).constData(), QFile::encodeName(folder + QStringLiteral("/hard.mov")).constData()), 0);

    EXPECT_TRUE(ExportSheetModel::destinationRefusal(take, take).has_value());
    EXPECT_TRUE(ExportSheetModel::destinationRefusal(take, folder + QStringLiteral("/sub/../Take1.mov")).has_value());
    EXPECT_TRUE(ExportSheetModel::destinationRefusal(take, folder + QStringLiteral("/sub/alias/Take1.mov")).has_value());
    EXPECT_TRUE(ExportSheetModel::destinationRefusal(take, folder + QStringLiteral("/hard.mov")).has_value());
    // This destination does not exist yet, and a missing file must not count as a match.
    EXPECT_FALSE(ExportSheetModel::destinationRefusal(take, folder + QStringLiteral("/Take1-copy.mp4")).has_value());

    const QString partial = ExportSheetModel::partialPathFor(folder + QStringLiteral("/Take1-copy.mp4"));
    // The partial file sits beside its destination, so moving it to the final name stays on one
    // file system. The leading dot hides it from ordinary Unix listings.
    EXPECT_EQ(QFileInfo(partial).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(partial).fileName().startsWith(QStringLiteral(".Take1-copy.partial-")));
    EXPECT_TRUE(partial.endsWith(QStringLiteral(".mp4")));
}

// A recovered take can hold cues recorded after its last picture: their
// markers stand at the movie's end, and a cue typed as the in or out point
// takes the end, never a time past it.
TEST(ExportSheetModel, CuesPastTheMoviesEndArePlacedAtItsEnd)
{
    SidecarData sidecar;
    sidecar.cues = {cueAt(40, 1), cueAt(75, 2), cueAt(130, 3)};
    // The flag is set by hand and agrees with the times: 130 s lies beyond the 100 s given as the
    // duration below.
    sidecar.cues[2].pastMovieEnd = true;
    ExportRequest request;
    request.metadata = sidecar;
    auto rig = makeSheet(request, 100);
    const QList<ExportSheetModel::Marker> markers = rig->model->exportMarkers();
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers[0].time, 40);
    EXPECT_EQ(markers[1].time, 75);
    // The marker moves from 130 to 100 but is not dropped, so the cue stays visible on the strip.
    EXPECT_EQ(markers[2].time, 100);

    rig->model->commitCueText(QStringLiteral("1"), true);
    EXPECT_EQ(rig->model->inPoint(), 40);
    rig->model->commitCueText(QStringLiteral("3"), false);
    EXPECT_EQ(rig->model->outPoint(), 100);
}

}  // namespace ExportSheetModelTest_cpp
