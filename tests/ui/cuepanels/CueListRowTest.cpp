#include "foundation/Clock.h"
#include "support/WidgetGrab.h"
#include "ui/cuepanels/CannonButton.h"
#include "ui/cuepanels/CueListDecorations.h"
#include "ui/cuepanels/CueListRow.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace CueListRowTest_cpp {

namespace {

using namespace std::chrono_literals;

CueListRowModel::Inputs rowInputs(CueSource source, const QString& label = QStringLiteral("Warm wash"))
{
    CueListRowModel::Inputs in;
    in.cue.id = QUuid::createUuid();
    in.cue.source = source;
    in.cue.cueNumber = 12;
    in.cue.videoTimestamp = 100;
    in.cue.cueLabel = label;
    in.cue.ltcTimecode = QStringLiteral("01:02:03:04");
    return in;
}

TEST(CueListRowTest, ActivationFlashesForNinetyMillisecondsAndRestartsOnReactivation)
{
    ManualScheduler scheduler;
    CueListRow row(&scheduler);
    auto in = rowInputs(CueSource::eos);
    row.setRow(in, {});
    EXPECT_FALSE(row.flashHighlight());
    in.isActive = true;
    row.setRow(in, {});
    EXPECT_TRUE(row.flashHighlight());
    EXPECT_EQ(row.backgroundColor(), Palette::withOpacity(Palette::accentBlue(), 0.34));
    scheduler.advance(60ms);
    in.isActive = false;
    row.setRow(in, {});
    EXPECT_FALSE(row.flashHighlight());
    in.isActive = true;
    row.setRow(in, {});
    scheduler.advance(60ms);
    EXPECT_TRUE(row.flashHighlight());  // the first flash's end no longer applies
    scheduler.advance(31ms);
    EXPECT_FALSE(row.flashHighlight());
    scheduler.advance(200ms);
    EXPECT_EQ(row.backgroundColor(), Palette::withOpacity(Palette::accentBlue(), 0.12));
}

TEST(CueListRowTest, FireBackRunsItsCallbackAndEachBallLivesSevenHundredMilliseconds)
{
    ManualScheduler scheduler;
    CueListRow row(&scheduler);
    row.resize(360, CueListRow::kRowHeight);
    int fired = 0;
    auto in = rowInputs(CueSource::qlab);
    in.targets.qlab = true;
    in.targets.console = true;
    in.isActive = true;
    CueListRow::Callbacks callbacks;
    callbacks.onFireQLabCue = [&fired] { ++fired; };
    row.setRow(in, callbacks);
    const QList<QToolButton*> buttons = row.actionButtons();
    ASSERT_EQ(buttons.size(), 2);  // QLab cues never offer the console button
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Fire QLab cue"));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Jump to this cue"));
    // The fire-back button is a cannon in the source's colour; the jump button is not.
    const auto* cannon = dynamic_cast<const CannonButton*>(buttons[0]);
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->color(), CueListDecorations::qlabViolet());
    EXPECT_EQ(cannon->iconSize(), QSize(18, 18));
    EXPECT_EQ(dynamic_cast<const CannonButton*>(buttons[1]), nullptr);
    buttons[0]->click();
    scheduler.advance(300ms);
    buttons[0]->click();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(row.cannonBallCount(), 2);
    scheduler.advance(400ms);
    EXPECT_EQ(row.cannonBallCount(), 1);
    scheduler.advance(300ms);
    EXPECT_EQ(row.cannonBallCount(), 0);
}

TEST(CueListRowTest, FollowShowShootsOnlyWithTheSourcesOwnTarget)
{
    struct Row {
        CueSource source;
        CueListRowModel::FireTargets targets;
        int balls;
    };
    const Row rows[] = {
        {CueSource::psn, {true, false, false, false, false}, 1},
        {CueSource::automation, {}, 0},
        {CueSource::pixera, {true, false, false, false, false}, 0},
        {CueSource::pixera, {false, false, false, true, false}, 1},
    };
    for (const Row& r : rows) {
        ManualScheduler scheduler;
        CueListRow row(&scheduler);
        auto in = rowInputs(r.source);
        in.targets = r.targets;
        in.isFollowingShow = true;
        row.setRow(in, {});
        in.isActive = true;
        row.setRow(in, {});
        scheduler.advance(60ms);
        EXPECT_EQ(row.cannonBallCount(), r.balls) << rawValue(r.source).toStdString();
    }
}

TEST(CueListRowTest, ClickAnywhereJumpsAndTheClusterShowsWhileHoveredOrActive)
{
    ManualScheduler scheduler;
    CueListRow row(&scheduler);
    row.resize(360, CueListRow::kRowHeight);
    int jumps = 0;
    CueListRow::Callbacks callbacks;
    callbacks.onJump = [&jumps] { ++jumps; };
    row.setRow(rowInputs(CueSource::eos), callbacks);
    EXPECT_FALSE(row.actionsVisible());
    row.setHovering(true);
    EXPECT_TRUE(row.actionsVisible());
    EXPECT_EQ(row.backgroundColor(), Palette::withOpacity(Palette::white(), 0.05));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &press);
    QApplication::sendEvent(&row, &release);
    EXPECT_EQ(jumps, 1);
    row.actionButtons().last()->click();
    EXPECT_EQ(jumps, 2);
}

TEST(CueListRowTest, TextsLinesAndPlainLabels)
{
    ManualScheduler scheduler;
    CueListRow row(&scheduler);
    auto in = rowInputs(CueSource::eos, QStringLiteral("[12] <b>Blackout</b>"));
    in.cue.endVideoTimestamp = 159.5;
    in.isActive = true;
    in.currentTime = 159.9;
    in.sectionName = QStringLiteral("Act 1");
    row.setRow(in, {});
    EXPECT_EQ(row.textLines(), (QStringList{QStringLiteral("LX 12 59s 1:00 Act 1 EOS"),
                                            QStringLiteral("[12] <b>Blackout</b>"), QStringLiteral("Page 12"),
                                            QStringLiteral("01:02:03:04")}));
    EXPECT_EQ(row.toolTip(), QStringLiteral("Click to jump to this cue (LTC 01:02:03:04)"));
    // The accessibility tree reads the drawn lines, markup as text.
    EXPECT_EQ(row.accessibleName(), QStringLiteral("LX 12 59s 1:00 Act 1 EOS, [12] <b>Blackout</b>, Page 12, 01:02:03:04"));
    auto rich = in;
    rich.cue.id = QUuid::createUuid();
    rich.cue.ltcTimecode = QStringLiteral("<b>01</b>");
    row.setRow(rich, {});
    EXPECT_EQ(row.toolTip(), QStringLiteral("<qt>Click to jump to this cue (LTC &lt;b&gt;01&lt;/b&gt;)</qt>"));

    auto qlab = rowInputs(CueSource::qlab, QStringLiteral("Thunder"));
    qlab.cue.qlabInstanceLabel = QStringLiteral("Sound");
    qlab.cue.ltcTimecode = QStringLiteral("--:--:--:--");
    row.setRow(qlab, {});
    EXPECT_EQ(row.textLines(), (QStringList{QStringLiteral("Sound Q12 Thunder QLAB")}));
    auto unknown = rowInputs(CueSource::unknown);
    unknown.cue.ltcTimecode.clear();
    row.setRow(unknown, {});
    EXPECT_EQ(row.textLines(), (QStringList{QStringLiteral("LX 12"), QStringLiteral("Warm wash")}));
}

TEST(CueListRowTest, ActiveRowPaintsItsBarAndRunProgress)
{
    ManualScheduler scheduler;
    CueListRow row(&scheduler);
    auto in = rowInputs(CueSource::eos);
    in.cue.endVideoTimestamp = 110;
    in.isActive = true;
    in.currentTime = 105;
    row.setRow(rowInputs(CueSource::eos), {});
    row.setRow(in, {});
    scheduler.advance(400ms);  // past the flash
    const QImage picture = test::grabToPng(row, QStringLiteral("cue-list-row-active"), QSize(360, CueListRow::kRowHeight));
    // The 3-wide active bar at the leading edge in accent blue.
    EXPECT_GT(test::pixelsNear(picture, QRect(0, 10, 3, 50), Palette::accentBlue(), 30), 40);
    // The run bar is filled half way: accent blue on its first half, not at its far end.
    int filledLeft = 0;
    int filledRight = 0;
    for (int y = 0; y < picture.height(); ++y) {
        filledLeft += test::pixelsNear(picture, QRect(40, y, 40, 1), Palette::accentBlue(), 30) > 35 ? 1 : 0;
        filledRight += test::pixelsNear(picture, QRect(250, y, 40, 1), Palette::accentBlue(), 30) > 35 ? 1 : 0;
    }
    EXPECT_GE(filledLeft, 3);
    EXPECT_EQ(filledRight, 0);
}

TEST(CueListDecorationsTest, BadgesAndSectionColours)
{
    EXPECT_FALSE(CueSourceBadge::style(CueSource::unknown).has_value());
    EXPECT_EQ(CueSourceBadge::width(CueSource::unknown), 0);
    EXPECT_EQ(CueSourceBadge::style(CueSource::disguise)->text, QStringLiteral("D3"));
    EXPECT_EQ(CueSourceBadge::style(CueSource::grandMA3)->color, CueSourceBadge::style(CueSource::disguise)->color);
    EXPECT_EQ(CueSourceBadge::style(CueSource::audioConsole)->color,
              CueSourceBadge::style(CueSource::theatreMix)->color);
    EXPECT_EQ(CueSourceBadge::style(CueSource::millumin)->text, QStringLiteral("MILY"));
    EXPECT_EQ(CueListDecorations::qlabViolet(), QColor(107, 78, 255));
    EXPECT_EQ(CueListDecorations::sectionColor(QString()), QColor(59, 110, 246));
    EXPECT_EQ(CueListDecorations::sectionColor(QStringLiteral("Act 1")), CueListDecorations::sectionColor(QStringLiteral("ACT 1")));
    // "a": 97 mod 6 = 1, the palette's second colour.
    EXPECT_EQ(CueListDecorations::sectionColor(QStringLiteral("a")), QColor::fromHsvF(0.58f, 0.75f, 0.95f));
    EXPECT_EQ(SectionChip::width(QString(200, QLatin1Char('W'))), 110);
}

TEST(CueListDecorationsTest, DividerDrawsTheWholeLabelAndShrinksItsRules)
{
    QImage image(200, CueListRow::kDividerHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        SectionDivider::paint(painter, QRectF(0, 0, 200, CueListRow::kDividerHeight), QStringLiteral("Act 1"));
    }
    const QColor colour = CueListDecorations::sectionColor(QStringLiteral("Act 1"));
    const QColor rule = test::composited(Palette::withOpacity(colour, 0.45), Qt::black);
    EXPECT_GT(test::pixelsNear(image, QRect(6, 10, 40, 2), rule, 20), 20);
    EXPECT_GT(test::pixelsNear(image, QRect(150, 10, 40, 2), rule, 20), 20);
}

}  // namespace

}  // namespace CueListRowTest_cpp
}  // namespace corvallet

#include "ui/cuepanels/PlayheadLabel.h"

namespace corvallet {
namespace CueListRowTest_cpp {

namespace {

TEST(PlayheadLabelTest, ReadsItsClockFourTimesASecond)
{
    ManualScheduler scheduler;
    double clock = 1.0;
    int reads = 0;
    PlayheadLabel label([&] { ++reads; return clock; }, [](double t) { return QString::number(t, 'f', 2); }, &scheduler);
    EXPECT_EQ(label.text(), QStringLiteral("1.00"));
    // Off screen it reads nothing.
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(reads, 1);
    label.show();
    const int readsAtStart = reads;
    clock = 1.1;
    EXPECT_EQ(label.text(), QStringLiteral("1.00"));  // between ticks the text stays
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(reads - readsAtStart, 4);
    EXPECT_EQ(label.text(), QStringLiteral("1.10"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // 12 points, semibold, monospaced, secondary: the design's points are
    // device-independent pixels, which the kit's fonts are sized in.
    EXPECT_EQ(label.font().pixelSize(), 12);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    EXPECT_TRUE(QFontInfo(label.font()).fixedPitch());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Palette::secondary());
    label.hide();
    const int readsWhenHidden = reads;
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(reads, readsWhenHidden);
}

}  // namespace

}  // namespace CueListRowTest_cpp
}  // namespace corvallet

namespace CueListRowTest_cpp {
using namespace corvallet::CueListRowTest_cpp;

TEST(CueLandingTest, GlowFadesOutAndReduceMotionOnlyFades)
{
    using namespace corvallet;
    CueLanding landing;
    landing.glow = 0.3;
    landing.landed = false;
    EXPECT_DOUBLE_EQ(landing.glowAt(0), 0.3);
    EXPECT_NEAR(landing.glowAt(CueLanding::kDuration / 2), 0.3 * 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(landing.glowAt(CueLanding::kDuration), 0);
    EXPECT_DOUBLE_EQ(landing.glowAt(5), 0);

    QImage image(100, 74, QImage::Format_ARGB32_Premultiplied);
    const QRectF content(0, 0, 100, 74);
    for (const bool reduce : {false, true}) {
        landing.reduceMotion = reduce;
        QPainter painter(&image);
        landing.apply(painter, content, 0.1);
        EXPECT_EQ(painter.transform().isIdentity(), reduce) << reduce;
        EXPECT_LE(painter.opacity(), 1.0);
        if (reduce) {
            EXPECT_DOUBLE_EQ(painter.opacity(), 0.5);  // a plain fade over 0.2 s
        }
    }
}

}  // namespace CueListRowTest_cpp
