// The running-cues widget's list (running cues, cues lingering 3 s after
// they stopped, the cap and its "+n more") and one pill's texts, colours and
// layers.
#include "overlays/QLabRunningCuePillView.h"
#include "overlays/QLabRunningCuesModel.h"
#include "overlays/QLabRunningCuesPainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace corvallet {
namespace QLabRunningCuesTest_cpp {


namespace {

const QDateTime kT0 = QDateTime(QDate(2026, 5, 13), QTime(20, 0, 0));

QDateTime at(double seconds)
{
    return kT0.addMSecs(qint64(seconds * 1000));
}

QLabRunningCue cue(const QString& id, const QString& number = {}, const QString& name = {})
{
    QLabRunningCue c;
    c.id = id;
    c.number = number.isEmpty() ? id : number;
    c.name = name.isEmpty() ? QStringLiteral("Cue ") + id : name;
    c.startedAt = kT0;
    return c;
}

QList<QLabRunningCue> cues(const QStringList& ids)
{
    QList<QLabRunningCue> out;
    for (const QString& id : ids)
        out.append(cue(id));
    return out;
}

// "A B ~C": running A and B, then C finishing.
QString rows(const QLabRunningCuesModel& model, const QDateTime& now)
{
    QStringList out;
    for (const QLabRunningCuesModel::RenderItem& item : model.renderItems(now))
        out << (item.finishing ? QStringLiteral("~") : QString()) + item.cue.id;
    return out.join(QLatin1Char(' '));
}

}  // namespace

TEST(QLabRunningCuesModel, StepsThroughShowingStoppingRestartingAndExpiring)
{
    struct Step {
        double t;
        QStringList running;
        QString expected;
        QString overflow;
    };
    // maxCues 3 throughout.
    const QList<Step> steps = {
        // Shown with A and B: B stopping at the first change vanishes at once.
        {0, {"A", "B"}, "A B", ""},
        {1, {"A"}, "A", ""},
        // The list has changed once: a later stop lingers, dimmed.
        {2, {"A", "C"}, "A C", ""},
        {3, {"C"}, "C ~A", ""},
        {4.9, {"C"}, "C ~A", ""},
        // 3 s after the stop A is gone at the next drawing.
        {6.0, {"C"}, "C", ""},
        // Stopped and started again within 3 s: drawn once, running.
        {7, {"C", "D"}, "C D", ""},
        {8, {"C"}, "C ~D", ""},
        {9, {"C", "D"}, "C D", ""},
        // Stopped again: the old entry keeps its first time (t 8), so D
        // lingers only until t 11.
        {10, {"C"}, "C ~D", ""},
        {11.1, {"C"}, "C", ""},
        // Two stops: the earlier stop first, after the running cues.
        {12, {"C", "E", "F"}, "C E F", ""},
        {12.5, {"C", "F"}, "C F ~E", ""},
        {13, {"C"}, "C ~E ~F", ""},
        // The cap drops finishing rows first, and counts them.
        {13.5, {"C", "G", "H"}, "C G H", "+2 more"},
        {16.6, {"C", "G", "H"}, "C G H", ""},
        // Five running, three shown.
        {17, {"C", "G", "H", "I", "J"}, "C G H", "+2 more"},
    };
    QLabRunningCuesModel model;
    model.setMaxCues(3);
    for (const Step& step : steps) {
        model.setCues(cues(step.running), at(step.t));
        EXPECT_EQ(rows(model, at(step.t)), step.expected) << "t " << step.t;
        EXPECT_EQ(model.overflowText(at(step.t)), step.overflow) << "t " << step.t;
    }
}

TEST(QLabRunningCuesModel, ATimeChangeAloneDoesNotReconcileAndOldEntriesArePrunedAtTheNextChange)
{
    QLabRunningCuesModel model;
    model.setCues({}, at(0));
    model.setCues(cues({"A", "B"}), at(1));
    model.setCues(cues({"A"}), at(2));
    EXPECT_EQ(model.finishing().size(), 1);
    QList<QLabRunningCue> later = cues({"A"});
    later.first().elapsed = 40;
    EXPECT_FALSE(model.setCues(later, at(9)));
    // Expired but kept until the list changes.
    EXPECT_EQ(model.finishing().size(), 1);
    EXPECT_EQ(rows(model, at(9)), QStringLiteral("A"));
    EXPECT_TRUE(model.setCues({}, at(10)));
    // A stopped now and lingers; B's old entry is pruned.
    ASSERT_EQ(model.finishing().size(), 1);
    EXPECT_TRUE(model.finishing().contains(QStringLiteral("A")));
}

TEST(QLabRunningCuesModel, KeepsTheFirstOfEqualIdsAndBringsMaxCuesIntoOneToEight)
{
    QLabRunningCuesModel model;
    model.setCues({}, at(0));
    QList<QLabRunningCue> twins = {cue("A", "1", "First"), cue("A", "2", "Second")};
    model.setCues(twins, at(1));
    EXPECT_EQ(model.lastById().value(QStringLiteral("A")).name, QStringLiteral("First"));

    // Ten running, and A lingering.
    const QList<QLabRunningCue> many = cues({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    model.setCues(many, at(2));
    for (const auto& [maxCues, shown] : std::vector<std::pair<int, int>>{{-5, 1}, {0, 1}, {3, 3}, {8, 8}, {1000000000, 8}}) {
        model.setMaxCues(maxCues);
        EXPECT_EQ(model.renderItems(at(2)).size(), shown) << maxCues;
        EXPECT_EQ(model.overflowCount(at(2)), 11 - shown) << maxCues;
    }
}

TEST(QLabRunningCuesModel, ThePreviewShowsTheTwoSampleCuesAndTracksNothing)
{
    QLabRunningCuesModel model(true);
    model.setCues(cues({"X"}), at(0));
    model.setCues({}, at(1));
    EXPECT_TRUE(model.finishing().isEmpty());
    const QList<QLabRunningCuesModel::RenderItem> items = model.renderItems(at(1));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).cue.number, QStringLiteral("17.5"));
    EXPECT_EQ(items.at(0).cue.name, QStringLiteral("Opening Music"));
    EXPECT_EQ(items.at(1).cue.number, QStringLiteral("3"));
    EXPECT_EQ(items.at(1).cue.name, QStringLiteral("Video Roll"));
    // Built once: the same start times every time.
    EXPECT_EQ(&QLabRunningCuesModel::sampleCues(), &QLabRunningCuesModel::sampleCues());
    const QDateTime first = QLabRunningCuesModel::sampleCues().first().startedAt;
    EXPECT_NEAR(double(first.msecsTo(QDateTime::currentDateTime())) / 1000.0, 45, 30);
}

TEST(QLabRunningCuePillView, LabelPartsDropIdsAndUuidsAndMoveAWordNumberToTheName)
{
    struct Case {
        QString id, number, name;
        QString shownNumber, shownName;
    };
    const QString uuid = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    const QList<Case> table = {
        {"x1", "12", "Sound 1", "12", "Sound 1"},
        {"abc", "12", "ABC", "12", ""},
        {"x2", "12", uuid, "12", ""},
        {"x3", "A", "", "", "A"},
        {"x4", "3.5", "", "3.5", ""},
        {"x5", "3.5.1", "", "", "3.5.1"},
        {"x6", "", "", "", "Unnamed/Unnumbered Cue"},
        {uuid, uuid, uuid.toLower(), "", "Unnamed/Unnumbered Cue"},
        {"x7", "  7  ", "\n Walk-in \t", "7", "Walk-in"},
    };
    for (const Case& c : table) {
        QLabRunningCue cue;
        cue.id = c.id;
        cue.number = c.number;
        cue.name = c.name;
        const QLabRunningCuePillView::LabelParts parts = QLabRunningCuePillView::labelParts(cue);
        EXPECT_EQ(parts.number, c.shownNumber) << c.id.toStdString();
        EXPECT_EQ(parts.name, c.shownName) << c.id.toStdString();
    }
}

TEST(QLabRunningCuePillView, TimeTextAndAccentFollowTheTimeRunAndTheDuration)
{
    struct Case {
        double duration;
        double run;       // seconds since start
        double elapsed;   // reported
        bool remaining;
        QString text;
        QColor accent;
    };
    const QColor qlab = QLabRunningCuePillView::sourceTint(CueSource::qlab);
    const QList<Case> table = {
        {60, 45, 0, true, "-0:15", qlab},
        {60, 75, 0, true, "-0:00", overlaySystemRed()},
        {0, 45, 0, true, "0:45", qlab},
        {100, 92, 0, false, "1:32", overlaySystemYellow()},
        {100, 96, 0, false, "1:36", overlaySystemRed()},
        // The reported elapsed wins when larger.
        {0, 10, 3725, false, "62:05", qlab},
    };
    for (const Case& c : table) {
        QLabRunningCue cue;
        cue.id = QStringLiteral("c");
        cue.duration = c.duration;
        cue.elapsed = c.elapsed;
        cue.startedAt = kT0;
        EXPECT_EQ(QLabRunningCuePillView::timeText(cue, at(c.run), c.remaining), c.text) << c.text.toStdString();
        EXPECT_EQ(QLabRunningCuePillView::accentColor(cue, at(c.run), false), c.accent) << c.text.toStdString();
        EXPECT_EQ(QLabRunningCuePillView::accentColor(cue, at(c.run), true), overlaySystemGrey());
    }
    QLabRunningCue millumin;
    millumin.source = CueSource::millumin;
    millumin.duration = 10;
    millumin.startedAt = kT0;
    EXPECT_EQ(QLabRunningCuePillView::accentColor(millumin, at(5), false), QColor::fromRgbF(0.1f, 0.63f, 1.0f));
    // The bar: full past the end, the reported share without a duration,
    // nothing for a share that is not a number.
    EXPECT_EQ(QLabRunningCuePillView::barShare(millumin, at(30)), 1.0);
    millumin.duration = 0;
    millumin.percentElapsed = 0.25;
    EXPECT_EQ(QLabRunningCuePillView::barShare(millumin, at(30)), 0.25);
    millumin.percentElapsed = std::nan("");
    EXPECT_EQ(QLabRunningCuePillView::barShare(millumin, at(30)), 0.0);
}

TEST(QLabRunningCuePillView, ThePanicLayerTurnsThePillRedAndFinishingHalvesIt)
{
    const auto paintPill = [](double panic, bool finishing) {
        QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        QLabRunningCuePillView::Input in;
        in.cue.id = QStringLiteral("a");
        in.cue.number = QStringLiteral("1");
        in.cue.name = QStringLiteral("Pre-show");
        in.cue.source = CueSource::disguise;
        in.now = kT0;
        in.canvasHeight = 1080;
        in.panicLevel = panic;
        in.isFinishing = finishing;
        in.opacity = finishing ? 0.5 : 1.0;
        QLabRunningCuePillView::paint(p, QRectF(0, 0, 400, 60), in);
        p.end();
        // A spot of the body away from the text.
        return QColor(image.pixel(300, 12));
    };
    const QColor calm = paintPill(0, false);
    const QColor panic = paintPill(1, false);
    // Black at 60 % with a white tint at 10 % over black: a dark grey.
    EXPECT_NEAR(calm.red(), 26, 4);
    EXPECT_EQ(calm.red(), calm.blue());
    // Red at 50 % on top.
    EXPECT_GT(panic.red(), 120);
    EXPECT_LT(panic.green(), 50);
    EXPECT_LT(paintPill(0, true).red(), calm.red());
}

TEST(QLabRunningCuesPainter, TheColumnSitsOnTheFramesBottomWithTheOverflowLineAbove)
{
    QLabRunningCuesPainter::Input in;
    in.canvasHeight = 1080;
    in.items = {{cue("A"), false}, {cue("B"), true}};
    in.overflowText = QStringLiteral("+2 more");
    const QRectF frame(100, 100, 400, 500);
    QRectF overflow;
    const QList<QLabRunningCuesPainter::Row> laid = QLabRunningCuesPainter::layout(frame, in, &overflow);
    ASSERT_EQ(laid.size(), 2);
    EXPECT_DOUBLE_EQ(laid.last().rect.bottom(), frame.bottom());
    EXPECT_DOUBLE_EQ(laid.first().rect.bottom() + 3, laid.last().rect.top());
    EXPECT_DOUBLE_EQ(laid.first().rect.width(), 400);
    EXPECT_TRUE(laid.last().finishing);
    EXPECT_LE(overflow.bottom(), laid.first().rect.top());
    EXPECT_DOUBLE_EQ(overflow.left(), 104);
}


}  // namespace QLabRunningCuesTest_cpp
}  // namespace corvallet
