// OverlayHost and AnimatedVisibility.
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/SurfaceWidget.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace OverlayTest_cpp {

using namespace corvallet;

namespace {

// Turns motion on for one scope. The destructor also runs when an ASSERT leaves the test early, so
// later tests that expect instant changes still find motion off. It always sets false rather than
// restoring an earlier value.
struct MotionOn {
    MotionOn() { Motion::setEnabled(true); }
    ~MotionOn() { Motion::setEnabled(false); }
};

// The caller owns the host. It is shown because a child counts as visible only while its parents
// are, and the checks below rely on isVisible().
QWidget* makeHost()
{
    auto* host = new QWidget;
    host->resize(800, 600);
    host->setAttribute(Qt::WA_DontShowOnScreen);
    host->show();
    return host;
}

// The card starts without a parent. Adding it as an overlay makes it a child of the host, which
// then deletes it.
SurfaceWidget* makeCard(const QString& text)
{
    auto* card = new SurfaceWidget(Surface::card());
    auto* l = new QVBoxLayout(card);
    l->addWidget(new QLabel(text));
    return card;
}

}  // namespace

TEST(OverlayHost, PlacesCardsByTheirShapeAndFollowsTheHostSize)
{
    // Declared before the overlay host, so it is destroyed after it and stays valid throughout the
    // overlay host's life.
    std::unique_ptr<QWidget> host(makeHost());
    OverlayHost overlays(host.get());
    SurfaceWidget* card = makeCard(QStringLiteral("Port in use"));
    OverlayHost::Placement top;
    top.alignment = Qt::AlignTop | Qt::AlignLeft;
    top.edgeDistance = 28;
    top.sideDistance = 20;
    top.width = 420;
    overlays.addOverlay(card, top);
    EXPECT_EQ(card->parentWidget(), host.get());
    EXPECT_TRUE(card->isHidden());
    overlays.present(card);
    EXPECT_TRUE(card->isVisible());
    // The painted shape, not the widget with its shadow room, sits 28 from the top.
    const QRectF shape = card->surfaceRect().translated(card->pos());
    // The shape is measured in the host's coordinates, after adding the card's position, and
    // rounded since it is a floating-point rectangle.
    EXPECT_EQ(qRound(shape.top()), 28);
    EXPECT_EQ(qRound(shape.left()), 20);
    EXPECT_EQ(qRound(shape.width()), 420);

    auto* toast = new QLabel(QStringLiteral("Outputs are disarmed"));
    OverlayHost::Placement bottom;
    bottom.alignment = Qt::AlignBottom | Qt::AlignHCenter;
    bottom.edgeDistance = 76;
    overlays.addOverlay(toast, bottom);
    overlays.present(toast);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge, hence the + 1.
    // The edge belongs at 600 - 76 = 524, and at 624 after the resize below.
    EXPECT_EQ(toast->geometry().bottom() + 1, 600 - 76);
    EXPECT_NEAR(toast->geometry().center().x(), 400, 1);

    host->resize(1000, 700);
    test::processEvents();
    EXPECT_EQ(toast->geometry().bottom() + 1, 700 - 76);
    EXPECT_NEAR(toast->geometry().center().x(), 500, 1);
}

TEST(OverlayHost, LaterOverlaysDrawAboveEarlierOnesAndAboveLaterContent)
{
    std::unique_ptr<QWidget> host(makeHost());
    OverlayHost overlays(host.get());
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    // Equal sizes and one placement make the labels overlap fully, so childAt() at a shared point
    // tells which is on top.
    first->setFixedSize(200, 100);
    second->setFixedSize(200, 100);
    OverlayHost::Placement p;
    p.alignment = Qt::AlignTop | Qt::AlignHCenter;
    overlays.addOverlay(first, p);
    overlays.addOverlay(second, p);
    overlays.present(second);
    overlays.present(first);  // shown later, still drawn below
    EXPECT_EQ(host->childAt(400, 50), second);
    // Qt stacks a new child above its siblings, so the overlays have to be raised again once this
    // label is added.
    auto* content = new QLabel(QStringLiteral("content"), host.get());
    content->setGeometry(0, 0, 800, 600);
    content->show();
    test::processEvents();
    EXPECT_EQ(host->childAt(400, 50), second);
}

TEST(OverlayHost, DismissHidesAndReportsThroughTheVisibility)
{
    std::unique_ptr<QWidget> host(makeHost());
    OverlayHost overlays(host.get());
    auto* banner = new QLabel(QStringLiteral("banner"));
    AnimatedVisibility* vis = overlays.addOverlay(banner, {});
    int hidden = 0;
    // Connected before anything is presented, so the count includes every hide. With motion off,
    // dismiss() has already reported when it returns.
    QObject::connect(vis, &AnimatedVisibility::hidden, [&] { ++hidden; });
    overlays.present(banner);
    EXPECT_TRUE(overlays.isPresented(banner));
    overlays.dismiss(banner);
    EXPECT_FALSE(overlays.isPresented(banner));
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(hidden, 1);
    // Removing an overlay does not delete it, so the test still has a valid pointer and frees the
    // label itself.
    overlays.removeOverlay(banner);
    EXPECT_FALSE(overlays.contains(banner));
    delete banner;
}

TEST(AnimatedVisibility, WithMotionOffShowAndHideAreImmediate)
{
    std::unique_ptr<QWidget> host(makeHost());
    auto* w = new QLabel(QStringLiteral("x"), host.get());
    w->move(100, 50);
    w->hide();
    AnimatedVisibility vis(w, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top));
    int shown = 0;
    QObject::connect(&vis, &AnimatedVisibility::shown, [&] { ++shown; });
    vis.show();
    EXPECT_EQ(shown, 1);  // before show() returned
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(100, 50));
    // Fading needs a graphics effect, and one left behind would keep sending the widget's painting
    // through an extra pixmap.
    EXPECT_EQ(w->graphicsEffect(), nullptr);
    vis.hide();
    EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(vis.isAnimating());
}

TEST(AnimatedVisibility, MoveInFromTheTopEndsAtRestWithoutAnEffect)
{
    MotionOn motion;
    std::unique_ptr<QWidget> host(makeHost());
    auto* w = new QLabel(QStringLiteral("card"), host.get());
    w->setFixedSize(200, 60);
    w->hide();
    AnimatedVisibility vis(w, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top), Motion::easeInOut012());
    vis.setRestingPos(QPoint(300, 28));
    bool done = false;
    QObject::connect(&vis, &AnimatedVisibility::shown, [&] { done = true; });
    vis.show();
    // No events have run since show(), so the start position and the effect must be applied inside
    // the call, or the widget would flash at rest first.
    EXPECT_TRUE(vis.isAnimating());
    EXPECT_LT(w->y(), 28);  // starts above its resting place, off the top edge
    EXPECT_NE(w->graphicsEffect(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(w->pos(), QPoint(300, 28));
    EXPECT_EQ(w->graphicsEffect(), nullptr);

    // Hiding halfway back and showing again reverses from where it is.
    bool hidden = false;
    QObject::connect(&vis, &AnimatedVisibility::hidden, [&] { hidden = true; });
    vis.hide();
    // The widget stays visible while it leaves. Showing it again at once must cancel the hide, so
    // the hidden signal never comes and the position returns to (300, 28).
    EXPECT_TRUE(w->isVisible());
    vis.show();
    ASSERT_TRUE(test::waitUntil([&] { return !vis.isAnimating(); }));
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(300, 28));
}

}  // namespace OverlayTest_cpp
