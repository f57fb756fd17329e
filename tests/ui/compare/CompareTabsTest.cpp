// The comparison's tabs offscreen: their texts and colours read from the
// widgets, their bars and lines from sampled pixels.
#include "ui/compare/CompareFormat.h"
#include "ui/compare/CompareTabs.h"
#include "ui/compare/CompareViewParts.h"
#include "ui/compare/CompareWorkspace.h"
#include "ui/kit/Palette.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimeZone>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace CompareTabsTest_cpp {

namespace {

// Compares each channel on its own and ignores alpha. The tolerance leaves room for blending and
// rounding in painted pixels.
bool near(const QColor& a, const QColor& b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Reads the colour the label is set to draw with, so no picture is needed and antialiased glyphs
// cannot disturb the check.
QColor textColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// Lays the widget out and paints it without a window on the screen. Checks of widths and bar
// rectangles have to come after this call, since child geometry is settled here. The height is at
// least 200, and RGB32 drops alpha, so samples are opaque.
template <typename W>
QImage render(W& widget, int width = 760)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(width, std::max(widget.sizeHint().height(), 200));
    widget.show();
    test::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour at a point of a child, read from the parent's picture.
QColor sample(const QImage& image, const QWidget* root, const QWidget* child, QPointF at)
{
    // The root must be an ancestor of the child for this mapping. The result is used directly as a
    // pixel position, which fits a picture with one pixel per widget unit.
    const QPoint p = child->mapTo(root, at.toPoint());
    return image.pixelColor(p);
}

// Searches all levels below root and gives null when nothing matches, so tests also use it to show
// that a label was not created.
QLabel* findLabel(const QWidget* root, const QString& name)
{
    return root->findChild<QLabel*>(name);
}

// Builds a segment with an id of its own. Leaving out a or b stands for a segment that one take
// lacks; by default it is an act with no planned time.
TimingSegmentDiff segment(const QString& label, std::optional<double> a, std::optional<double> b,
                          RehearsalRunTimes::Segment::Kind kind = RehearsalRunTimes::Segment::Kind::act,
                          std::optional<double> planned = std::nullopt)
{
    TimingSegmentDiff s;
    s.id = QUuid::createUuid();
    s.label = label;
    s.aSeconds = a;
    s.bSeconds = b;
    s.kind = kind;
    s.plannedSeconds = planned;
    return s;
}

TEST(TimingTab, HeadlineCapsulesFollowSignAndBand)
{
    // Text, arrow and colour follow different rules. A change of 7705 - 7800 = -95 s reads "1:35
    // faster" with a green down arrow. At +0.4 s the text rounds to 0:00 and the colour stays
    // neutral, yet the arrow points up, because it follows the unrounded sign. Only an exact zero
    // gets the equal sign.
    const struct {
        std::optional<double> a, b;
        QString capsule;  // empty: none
        QString symbol;
        QColor color;
    } cases[] = {
        {7800, 7705, "1:35 faster", "arrow.down", CompareFormat::green()},
        {7800, 7800.4, "0:00 longer", "arrow.up", Palette::secondary()},
        {7800, 7800, "0:00 longer", "equal", Palette::secondary()},
        {7800, 7900, "1:40 longer", "arrow.up", CompareFormat::red()},
        {7800, std::nullopt, "", "", QColor()},
    };
    for (const auto& c : cases) {
        TimingDiff diff;
        diff.runningA = c.a;
        diff.runningB = c.b;
        TimingTab tab(diff);
        QWidget* card = tab.findChild<QWidget*>("runningCard");
        ASSERT_NE(card, nullptr);
        // Side A is 7800 s in each case, which is 2:10:00.
        EXPECT_EQ(findLabel(card, "valueA")->text(), "2:10:00");
        auto* capsule = card->findChild<DeltaCapsule*>();
        // With one side missing there is no delta to show, so the value is a dash and the capsule
        // is not created at all.
        if (c.capsule.isEmpty()) {
            EXPECT_EQ(findLabel(card, "valueB")->text(), QString::fromUtf16(u"\u2014"));
            EXPECT_EQ(capsule, nullptr);
            continue;
        }
        ASSERT_NE(capsule, nullptr) << c.capsule.toStdString();
        EXPECT_EQ(capsule->text(), c.capsule);
        EXPECT_EQ(capsule->symbol(), c.symbol);
        EXPECT_EQ(capsule->color(), c.color) << c.capsule.toStdString();
    }
    TimingDiff curtain;
    curtain.ctcA = 8400;
    curtain.ctcB = 8370;
    TimingTab tab(curtain);
    auto* capsule = tab.findChild<QWidget*>("curtainCard")->findChild<DeltaCapsule*>();
    ASSERT_NE(capsule, nullptr);
    // 8370 - 8400 is 30 s less. The curtain card says "tighter" where the running card says
    // "faster".
    EXPECT_EQ(capsule->text(), "0:30 tighter");
    EXPECT_EQ(capsule->color(), CompareFormat::green());
}

TEST(TimingTab, WithoutSegmentsOnlyTheHintUnderTheCaption)
{
    TimingDiff diff;
    // Curtain times alone do not bring up the section: without segments, the net row goes as well.
    diff.ctcA = 8400;
    diff.ctcB = 8370;
    TimingTab tab(diff);
    EXPECT_NE(findLabel(&tab, "noTiming"), nullptr);
    EXPECT_EQ(tab.findChild<QWidget*>("whereTheTimeWent"), nullptr);
    EXPECT_TRUE(tab.findChildren<SegmentBar*>().isEmpty());
}

TEST(TimingTab, ScaleAndBarGeometry)
{
    // An empty list, or one without times, gives 1 and not 0, so dividing a time by the scale
    // stays defined.
    EXPECT_EQ(TimingTab::timingScaleMax({}), 1.0);
    EXPECT_EQ(TimingTab::timingScaleMax({segment("I", std::nullopt, std::nullopt)}), 1.0);
    // Planned times do not count.
    EXPECT_EQ(TimingTab::timingScaleMax({segment("I", 300, 3000, RehearsalRunTimes::Segment::Kind::interval, 9000),
                                         segment("II", 4000, std::nullopt)}),
              4000.0);
    // Of the 584 width, 84 is kept free of the bar, which leaves 500 for the longest time; 2000 of
    // 4000 s then gives 250.
    EXPECT_EQ(SegmentBar::barWidth(584, 4000, 4000), 500.0);
    EXPECT_EQ(SegmentBar::barWidth(584, 2000, 4000), 250.0);
    // A missing time and a zero time both give the 3 wide stub, so the bar's place stays visible.
    EXPECT_EQ(SegmentBar::barWidth(584, std::nullopt, 4000), 3.0);
    EXPECT_EQ(SegmentBar::barWidth(584, 0, 1), 3.0);
    // 480 s fills a half; more is clipped to it; smaller is proportional.
    EXPECT_EQ(DivergingDeltaBar::barRect(400, 12, 600), QRectF(200, 1, 200, 10));
    EXPECT_EQ(DivergingDeltaBar::barRect(400, 12, 480), QRectF(200, 1, 200, 10));
    // Negative deltas grow leftwards from the centre at 200: 30 / 480 * 200 = 12.5, so the bar
    // starts at 187.5. Positive ones start at the centre.
    EXPECT_EQ(DivergingDeltaBar::barRect(400, 12, -30), QRectF(187.5, 1, 12.5, 10));
}

TEST(TimingTab, SegmentsAndWhereTheTimeWentArePainted)
{
    TimingDiff diff;
    diff.ctcA = 8400;
    diff.ctcB = 8370;
    // Act 2 also carries a planned time but is not an interval, so it tests that the kind decides
    // about the planned line.
    diff.segments = {segment("Act 1", 3600, 3000), segment("Interval", 900, 1000, RehearsalRunTimes::Segment::Kind::interval, 900),
                     segment("Act 2", 3000, std::nullopt, RehearsalRunTimes::Segment::Kind::act, 600)};
    TimingTab tab(diff);
    const QImage picture = render(tab);

    // The planned line only under the interval.
    const QList<QLabel*> planned = tab.findChildren<QLabel*>("planned");
    ASSERT_EQ(planned.size(), 1);
    EXPECT_EQ(planned[0]->text(), "planned 15:00");

    const QList<SegmentBar*> bars = tab.findChildren<SegmentBar*>();
    // Three segments with two bars each, A before B, so segment n has bars 2n and 2n + 1. Index 5
    // is side B of Act 2.
    ASSERT_EQ(bars.size(), 6);
    // Act 1's A bar spans the full room; its B bar 3000/3600 of it; Act 2's B is a stub.
    const double room = bars[0]->width() - 84;
    // Act 1's 3600 s is the longest time on either side and sets the scale for all six bars.
    EXPECT_NEAR(bars[0]->barRect().width(), room, 0.01);
    EXPECT_NEAR(bars[1]->barRect().width(), room * 3000 / 3600, 0.01);
    EXPECT_EQ(bars[5]->barRect().width(), 3.0);
    EXPECT_EQ(bars[5]->timeText(), QString::fromUtf16(u"\u2014"));
    const QRectF aBar = bars[0]->barRect();
    // The sample lies 3 in from the bar's left edge and 7 down, to land in the fill and not on its
    // edge.
    EXPECT_TRUE(near(sample(picture, &tab, bars[0], aBar.topLeft() + QPointF(3, 7)), CompareFormat::sideAColor(), 14));
    const QRectF bBar = bars[1]->barRect();
    EXPECT_TRUE(near(sample(picture, &tab, bars[1], bBar.topLeft() + QPointF(3, 7)), CompareFormat::sideBColor(), 14));
    // Past the end of the shorter B bar there is no amber.
    EXPECT_FALSE(near(sample(picture, &tab, bars[1], QPointF(bBar.right() + 30, 7)), CompareFormat::sideBColor(), 40));

    // Act 2 lacks side B: a dash in its delta column and no row under "Where the time went".
    EXPECT_EQ(tab.findChildren<QLabel*>("noDelta").size(), 1);
    QWidget* went = tab.findChild<QWidget*>("whereTheTimeWent");
    ASSERT_NE(went, nullptr);
    const QList<QWidget*> rows = went->findChildren<QWidget*>("wentRow");
    // Only Act 1 and the interval have times on both sides.
    ASSERT_EQ(rows.size(), 2);
    // Deltas are B minus A: 3000 - 3600 = -600 s, and for the interval 1000 - 900 = +100 s. The
    // minus is the character U+2212, not a hyphen, so a plain "-" would not match.
    EXPECT_EQ(findLabel(rows[0], "wentDelta")->text(), QString::fromUtf16(u"\u221210:00"));
    EXPECT_EQ(textColor(findLabel(rows[0], "wentDelta")), CompareFormat::green());
    EXPECT_EQ(findLabel(rows[1], "wentDelta")->text(), "+1:40");

    // Act 1 lost 600 s: a green bar fills the whole leading half.
    auto* diverging = rows[0]->findChild<DivergingDeltaBar*>();
    const QRectF left = diverging->barRect();
    // 600 s is more than the 480 s that fill a half, so the bar is cut off at the widget's left
    // edge.
    EXPECT_NEAR(left.width(), diverging->width() / 2.0, 0.01);
    EXPECT_TRUE(near(sample(picture, &tab, diverging, QPointF(left.left() + 5, 6)), CompareFormat::green(), 14));
    EXPECT_FALSE(near(sample(picture, &tab, diverging, QPointF(diverging->width() * 0.75, 6)), CompareFormat::green(), 40));

    // The net row: 30 s tighter, a short green bar left of the centre line.
    QWidget* net = went->findChild<QWidget*>("netRow");
    ASSERT_NE(net, nullptr);
    // The net comes from the curtain times, 8370 - 8400, and not from adding up the rows, which
    // would give -500 s.
    EXPECT_EQ(findLabel(net, "wentDelta")->text(), QString::fromUtf16(u"\u22120:30"));
    auto* netBar = net->findChild<DivergingDeltaBar*>();
    const QRectF netRect = netBar->barRect();
    // 30 of 480 s is a sixteenth of the half width, and the right end stays on the centre line.
    EXPECT_NEAR(netRect.width(), 30.0 / 480 * netBar->width() / 2, 0.01);
    EXPECT_NEAR(netRect.right(), netBar->width() / 2.0, 0.01);
    EXPECT_TRUE(near(sample(picture, &tab, netBar, netRect.center()), CompareFormat::green(), 20));
}

// Builds a row whose change is given by the caller and not worked out from the times, so the two
// can be tested apart. The source is fixed, which is why the rows below show "EOS".
CueDiffRow cueRow(const QString& number, std::optional<double> a, std::optional<double> b, CueChange change)
{
    CueDiffRow r;
    r.id = QUuid::createUuid();
    r.number = number;
    r.source = CueSource::eos;
    r.aRel = a;
    r.bRel = b;
    r.change = change;
    return r;
}

TEST(CuesTab, ShiftTextAndColour)
{
    // The word and the colour start beyond 5 s, measured before rounding: 5.0 s stays plain, while
    // 5.4 s shows the same 0:05 but adds "later" in red. The sign also comes from the unrounded
    // shift, so -0.4 s reads as minus 0:00. If either time is missing, a dot stands in for the
    // shift.
    const struct {
        std::optional<double> a, b;
        const char16_t* text;
        QColor color;
    } cases[] = {
        {10, 13.2, u"+0:03", Palette::secondary()},
        {20, 8, u"\u22120:12 earlier", CompareFormat::green()},
        {0, 75, u"+1:15 later", CompareFormat::red()},
        {0, 5.4, u"+0:05 later", CompareFormat::red()},
        {0, 5.0, u"+0:05", Palette::secondary()},
        {5.0, 0, u"\u22120:05", Palette::secondary()},
        {1, 0.6, u"\u22120:00", Palette::secondary()},
        {7, 7, u"+0:00", Palette::secondary()},
        {std::nullopt, 7, u"\u00B7", Palette::secondary()},
        {7, std::nullopt, u"\u00B7", Palette::secondary()},
    };
    for (const auto& c : cases) {
        // Each case is marked as moved, even those without a shift, so the results here depend on
        // the times alone.
        const CueDiffRow r = cueRow("1", c.a, c.b, CueChange::moved);
        EXPECT_EQ(CuesTab::shiftText(r), QString::fromUtf16(c.text));
        EXPECT_EQ(CuesTab::shiftColor(r), c.color) << QString::fromUtf16(c.text).toStdString();
    }
    // A time before the start is shown as zero and not with a minus sign.
    EXPECT_EQ(CuesTab::timeText(-4), "0:00");
    EXPECT_EQ(CuesTab::timeText(3723), "1:02:03");
}

TEST(CuesTab, TableRowsWithBadgesAndLabels)
{
    RehearsalComparison empty;
    CuesTab none(empty);
    EXPECT_EQ(findLabel(&none, "summary")->text(), "0 changed of 0 cues");
    // The header stays when there are no cues; only the rows are absent.
    EXPECT_NE(none.findChild<QWidget*>("cueHeader"), nullptr);
    EXPECT_TRUE(none.findChildren<QWidget*>("cueRow").isEmpty());

    RehearsalComparison c;
    c.cues = {cueRow("LX 1", 10, 11, CueChange::inTolerance), cueRow("LX 2", std::nullopt, 40, CueChange::added),
              cueRow("LX 3", 50, std::nullopt, CueChange::dropped), cueRow("LX 4", 60, 80, CueChange::moved)};
    CuesTab tab(c);
    const QImage picture = render(tab);
    // A cue within tolerance counts towards the total but not as changed, so four cues give three
    // changes.
    EXPECT_EQ(findLabel(&tab, "summary")->text(), "3 changed of 4 cues");
    const QList<QWidget*> rows = tab.findChildren<QWidget*>("cueRow");
    ASSERT_EQ(rows.size(), 4);
    // One entry per row, in the order of the cues above. A moved cue has a neutral change label,
    // while green and red mark added and dropped cues.
    const struct {
        const char16_t* a;
        const char16_t* b;
        const char16_t* shift;
        const char* change;
        QColor changeColor;
    } expected[] = {
        {u"0:10", u"0:11", u"+0:01", "IN TOLERANCE", Palette::withOpacity(Palette::secondary(), 0.55)},
        {u"\u2014", u"0:40", u"\u00B7", "ADDED IN B", CompareFormat::green()},
        {u"0:50", u"\u2014", u"\u00B7", "DROPPED IN B", CompareFormat::red()},
        {u"1:00", u"1:20", u"+0:20 later", "MOVED", Palette::secondary()},
    };
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(findLabel(rows[i], "cue.a")->text(), QString::fromUtf16(expected[i].a));
        EXPECT_EQ(findLabel(rows[i], "cue.b")->text(), QString::fromUtf16(expected[i].b));
        EXPECT_EQ(findLabel(rows[i], "cue.shift")->text(), QString::fromUtf16(expected[i].shift));
        EXPECT_EQ(findLabel(rows[i], "cue.change")->text(), expected[i].change);
        EXPECT_EQ(textColor(findLabel(rows[i], "cue.change")), expected[i].changeColor);
        EXPECT_EQ(findLabel(rows[i], "cue.sourceText")->text(), "EOS");
    }
    // The dash for a missing time is drawn fainter than a real time in the same row.
    EXPECT_EQ(textColor(findLabel(rows[1], "cue.a")), Palette::tertiary());
    EXPECT_EQ(textColor(findLabel(rows[1], "cue.b")), Palette::secondary());
    // Columns line up: every row's B cell starts where the header's B title does.
    EXPECT_EQ(findLabel(rows[0], "cue.shift")->parentWidget()->width(), 96);
    // The label sits in a cell of fixed width, so the parent is measured; the label's own width
    // may depend on its text.
    EXPECT_EQ(findLabel(rows[0], "cue.number")->parentWidget()->width(), 64);
    // The source capsule is painted with the badge's colour behind the text.
    auto* capsule = rows[0]->findChild<CompareBox*>("cue.source");
    ASSERT_NE(capsule, nullptr);
    // Halfway across and 1.5 from the top, the sample is meant to hit the capsule's fill above the
    // letters.
    const QColor behind = sample(picture, &tab, capsule, QPointF(capsule->width() / 2.0, 1.5));
    // The capsule is compared with a spot near the table's top edge. One channel differing by more
    // than 2 is enough, so even a weak tint counts.
    EXPECT_FALSE(near(behind, picture.pixelColor(tab.findChild<QWidget*>("cueTable")->mapTo(&tab, QPoint(30, 3))), 2));
}

DiffNote note(NoteCategory category, const QString& text)
{
    return DiffNote{QUuid::createUuid(), category, text};
}

TEST(NotesTab, ThreeColumnsCardsAndStrikes)
{
    NotesTab empty(NotesDiff{}, {});
    // An empty column keeps its place, with a count of 0 and a label saying there is nothing in
    // it.
    for (const char* column : {"stillOpen", "cleared", "newInB"}) {
        QWidget* c = empty.findChild<QWidget*>(column);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(findLabel(c, "columnCount")->text(), "0");
        EXPECT_NE(findLabel(c, "none"), nullptr);
    }

    // Recurring notes go to "stillOpen", resolved ones to "cleared" and fresh ones to "newInB".
    NotesDiff diff;
    diff.recurring = {note(NoteCategory::lighting, "LX 14 late"), note(NoteCategory::sound, "Mic 3 low")};
    diff.resolved = {note(NoteCategory::lighting, "Spot too bright on the stairs, left side, every night")};
    diff.fresh = {note(NoteCategory::wardrobe, "Quick change slow")};
    // One readable colour and one that is not, so a single tab shows both the custom colour and
    // the fallback.
    const QMap<QString, QString> colours{{"lighting", "#ff0000"}, {"wardrobe", "not a colour"}};
    NotesTab tab(diff, colours);
    const QImage picture = render(tab);
    QWidget* open = tab.findChild<QWidget*>("stillOpen");
    EXPECT_EQ(findLabel(open, "columnCount")->text(), "2");
    EXPECT_EQ(findLabel(open, "none"), nullptr);
    const QList<CompareBox*> cards = open->findChildren<CompareBox*>("noteCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(findLabel(cards[0], "noteDepartment")->text(), displayName(NoteCategory::lighting).toUpper());
    EXPECT_EQ(cards[0]->leadingBar(), QColor(255, 0, 0));
    // One unit in from the left at half height lies within the leading bar and away from the
    // card's corners.
    EXPECT_TRUE(near(sample(picture, &tab, cards[0], QPointF(1, cards[0]->height() / 2.0)), QColor(255, 0, 0)));
    // A colour text that does not read falls back to the palette's department colour.
    QWidget* fresh = tab.findChild<QWidget*>("newInB");
    EXPECT_EQ(fresh->findChild<CompareBox*>("noteCard")->leadingBar(),
              CompareFormat::departmentColor(NoteCategory::wardrobe, {}));
    // Only the cleared column strikes its text, with a green line over secondary text.
    EXPECT_EQ(open->findChildren<StruckLabel*>().size(), 0);
    auto* struck = tab.findChild<QWidget*>("cleared")->findChild<StruckLabel*>();
    ASSERT_NE(struck, nullptr);
    EXPECT_EQ(textColor(struck), Palette::secondary());
    const QImage strike = struck->grab().toImage();
    // Counts pixels instead of sampling one, since the line's exact height depends on the font.
    // Grey text has nearly equal channels and fails the margin of 40, so only the green line adds
    // to the count.
    int greenish = 0;
    for (int y = 0; y < strike.height(); ++y)
        for (int x = 0; x < std::min(strike.width(), 40); ++x) {
            const QColor px = strike.pixelColor(x, y);
            if (px.green() > px.red() + 40 && px.green() > px.blue() + 40)
                ++greenish;
        }
    EXPECT_GT(greenish, 20);
}

TEST(IncidentsTab, CountsRowsAndCleanRun)
{
    EXPECT_EQ(IncidentsTab::countSubtitle(0), "Clean run");
    EXPECT_EQ(IncidentsTab::countSubtitle(1), "1 incident");
    EXPECT_EQ(IncidentsTab::countSubtitle(2), "2 incidents");

    RehearsalComparison clean;
    // Without incidents the clean run message takes the place of the list, and both counts turn
    // green.
    IncidentsTab cleanTab(clean);
    EXPECT_NE(cleanTab.findChild<QWidget*>("cleanRun"), nullptr);
    EXPECT_EQ(cleanTab.findChild<QWidget*>("incidentList"), nullptr);
    for (const char* card : {"countA", "countB"}) {
        QWidget* c = cleanTab.findChild<QWidget*>(card);
        EXPECT_EQ(findLabel(c, "count")->text(), "0");
        EXPECT_EQ(textColor(findLabel(c, "count")), CompareFormat::green());
        EXPECT_EQ(findLabel(c, "subtitle")->text(), "Clean run");
    }
    EXPECT_EQ(findLabel(cleanTab.findChild<QWidget*>("countA"), "sideLabel")->text(), QString::fromUtf16(u"A \u00B7 \u2014"));

    RehearsalComparison c;
    // The last value marks the incident as weak, and the empty text before it is the detail. The
    // second row has the opposite of both.
    IncidentRow weakA{QUuid::createUuid(), ComparisonSide::a, QDateTime(QDate(2025, 3, 4), QTime(21, 5, 9), Qt::LocalTime),
                      "Camera 2 weak", "", true};
    IncidentRow lostB{QUuid::createUuid(), ComparisonSide::b, QDateTime(QDate(2025, 3, 5), QTime(20, 1, 0), Qt::LocalTime),
                      "Timecode lost", "LTC input", false};
    c.incidents.rows = {weakA, lostB};
    // The counts are fields apart from the rows, so the test has to keep them in step by hand.
    c.incidents.countA = 1;
    c.incidents.countB = 1;
    c.a.recording.filename = QStringLiteral("Dress_run-A.mov");
    c.b.recording.filename = QStringLiteral("Dress_run-B.mov");
    IncidentsTab tab(c);
    const QImage picture = render(tab);
    // Each card names its own take, as the library does.
    EXPECT_EQ(findLabel(tab.findChild<QWidget*>("countA"), "sideLabel")->text(), QString::fromUtf16(u"A \u00B7 Dress run A"));
    EXPECT_EQ(findLabel(tab.findChild<QWidget*>("countB"), "sideLabel")->text(), QString::fromUtf16(u"B \u00B7 Dress run B"));
    EXPECT_EQ(findLabel(tab.findChild<QWidget*>("countA"), "subtitle")->text(), "1 incident");
    // Green is kept for a count of zero; with one incident the number takes the primary text
    // colour.
    EXPECT_EQ(textColor(findLabel(tab.findChild<QWidget*>("countA"), "count")), Palette::primary());
    const QList<QWidget*> rows = tab.findChildren<QWidget*>("incidentRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(findLabel(rows[0], "incidentTime")->text(), "21:05:09");
    // An empty detail creates no label, so the row has no blank line.
    EXPECT_EQ(findLabel(rows[0], "incidentDetail"), nullptr);
    EXPECT_EQ(findLabel(rows[1], "incidentDetail")->text(), "LTC input");
    EXPECT_EQ(textColor(findLabel(rows[0], "incidentSide")), CompareFormat::sideAColor());
    EXPECT_EQ(textColor(findLabel(rows[1], "incidentSide")), CompareFormat::sideBColor());
    // The dot: amber for the weak incident of A, red for B's loss.
    QWidget* dotA = rows[0]->findChild<QWidget*>("incidentDot");
    QWidget* dotB = rows[1]->findChild<QWidget*>("incidentDot");
    // The amber for a weak incident is the same colour as side B's, which is why it is expected
    // here on a row of side A.
    EXPECT_TRUE(near(sample(picture, &tab, dotA, QPointF(4, 4)), CompareFormat::sideBColor(), 20));
    EXPECT_TRUE(near(sample(picture, &tab, dotB, QPointF(4, 4)), CompareFormat::red(), 20));
}

TEST(CompareWorkspace, BadgeOnlyOnCuesAndTheUnderlineFollowsTheTab)
{
    RehearsalComparison none;
    none.cues = {cueRow("1", 1, 1, CueChange::inTolerance)};
    // With every cue within tolerance the badge text is empty and not "0".
    EXPECT_EQ(CompareWorkspace::cuesBadgeText(none), QString());
    RehearsalComparison c;
    c.cues = {cueRow("1", 1, 20, CueChange::moved), cueRow("2", std::nullopt, 2, CueChange::added),
              cueRow("3", 3, std::nullopt, CueChange::dropped), cueRow("4", 4, 4, CueChange::inTolerance)};
    // Moved, added and dropped cues each count once; the fourth is within tolerance.
    EXPECT_EQ(CompareWorkspace::cuesBadgeText(c), QString::fromUtf16(u"3 \u0394"));

    int closed = 0;
    int picked = 0;
    // The first callback is for picking again and the second for closing. Separate counters show
    // at the end that the button calls only the first.
    CompareWorkspace workspace(c, [&] { ++picked; }, [&] { ++closed; });
    workspace.setAttribute(Qt::WA_DontShowOnScreen);
    workspace.resize(900, 640);
    workspace.show();
    test::processEvents();
    EXPECT_EQ(workspace.tabButton(CompareTab::cues)->badge(), QString::fromUtf16(u"3 \u0394"));
    EXPECT_TRUE(workspace.tabButton(CompareTab::timing)->badge().isEmpty());
    EXPECT_NE(qobject_cast<TimingTab*>(workspace.tabView()), nullptr);

    // Reads the middle pixel of the button's bottom row. The workspace is grabbed anew on each
    // call, because an earlier picture would still show the previous tab.
    const auto underline = [&](CompareTab tab) {
        QWidget* button = workspace.tabButton(tab);
        const QImage image = workspace.grab().toImage();
        return image.pixelColor(button->mapTo(&workspace, QPoint(button->width() / 2, button->height() - 1)));
    };
    EXPECT_TRUE(near(underline(CompareTab::timing), CompareFormat::sideAColor(), 14));
    EXPECT_FALSE(near(underline(CompareTab::cues), CompareFormat::sideAColor(), 40));
    QTest::mouseClick(workspace.tabButton(CompareTab::cues), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(workspace.tab(), CompareTab::cues);
    EXPECT_NE(qobject_cast<CuesTab*>(workspace.tabView()), nullptr);
    EXPECT_TRUE(near(underline(CompareTab::cues), CompareFormat::sideAColor(), 14));
    EXPECT_FALSE(near(underline(CompareTab::timing), CompareFormat::sideAColor(), 40));
    // Pressing the current tab again keeps it current.
    QTest::mouseClick(workspace.tabButton(CompareTab::cues), Qt::LeftButton);
    // A checkable button on its own would be switched off by a second click, which would leave no
    // tab marked as current.
    EXPECT_TRUE(workspace.tabButton(CompareTab::cues)->isChecked());

    for (CompareTab tab : {CompareTab::notes, CompareTab::incidents, CompareTab::sideBySide}) {
        QTest::mouseClick(workspace.tabButton(tab), Qt::LeftButton);
        test::processEvents();
        EXPECT_EQ(workspace.tab(), tab);
    }
    EXPECT_NE(qobject_cast<SideBySidePlaceholder*>(workspace.tabView()), nullptr);
    // Only the current tab's view exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A view replaced on a tab change may still be waiting for its deferred deletion, so those
    // events are sent first; otherwise the old view could still be found.
    EXPECT_EQ(workspace.findChildren<CuesTab*>().size(), 0);
    QTest::mouseClick(workspace.pickAgainButton(), Qt::LeftButton);
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(closed, 0);
    // Picking again only calls back. The workspace keeps its tab, and replacing it is left to the
    // owner.
    EXPECT_EQ(workspace.tab(), CompareTab::sideBySide);
}

}  // namespace

}  // namespace CompareTabsTest_cpp
}  // namespace corvallet
