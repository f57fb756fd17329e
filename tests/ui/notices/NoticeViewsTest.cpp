// The notice centre's views: banners in a stack and the card over a window,
// offscreen, with a centre of their own.
#include "log/AlertCenter.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/notices/NoticeBanner.h"
#include "ui/notices/NoticeBannerStack.h"
#include "ui/notices/NoticeButtons.h"
#include "ui/notices/NoticeCardHost.h"
#include "ui/kit/Motion.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace NoticeViewsTest_cpp {

using namespace corvallet;

namespace {

AppNotice noticeWith(const QString& title, int actions = 0, AppNotice::Style style = AppNotice::Style::banner,
                     const QString& message = QString())
{
    AppNotice notice;
    notice.title = title;
    notice.message = message;
    notice.style = style;
    for (int i = 0; i < actions; ++i) {
        AppNotice::Action action;
        action.title = QStringLiteral("Action %1").arg(i + 1);
        action.role = i == 0 ? AppNotice::Action::Role::prominent : AppNotice::Action::Role::normal;
        notice.actions.append(action);
    }
    return notice;
}

QStringList titles(const NoticeBannerStack& stack)
{
    QStringList list;
    for (NoticeBanner* banner : stack.banners())
        list.append(banner->notice().title);
    return list;
}

TEST(NoticeBannerStack, ShowsTheLatestThreeBannersOldestFirstAndTakesNoRoomWhenEmpty)
{
    AlertCenter center;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* stack = new NoticeBannerStack(center, &window);
    column->addWidget(stack);
    column->addStretch();
    test::grabToPng(window, QStringLiteral("notice-banners-empty"), QSize(800, 300));
    EXPECT_FALSE(stack->isVisible());

    for (const char* title : {"One", "Two", "Three", "Four"})
        center.post(noticeWith(QString::fromLatin1(title)));
    test::processEvents();
    EXPECT_TRUE(stack->isVisible());
    EXPECT_EQ(titles(*stack), (QStringList{"Two", "Three", "Four"}));
    const QImage picture = test::grabToPng(window, QStringLiteral("notice-banners-three"), QSize(800, 300));
    const QRect first = test::rectIn(window, *stack->banners().first(), picture);
    const QRect top = stack->banners()[0]->geometry();
    EXPECT_EQ(stack->banners()[1]->y() - (top.y() + top.height()), 6);  // 6 apart
    EXPECT_EQ(top.topLeft(), QPoint(12, 6));                             // inside margins of 12 by 6
    // The accent tint at 12 % inside the strip.
    const QColor fill = test::composited(Palette::withOpacity(Palette::accent(), 0.12), window.palette().color(QPalette::Window));
    EXPECT_GT(test::pixelsNear(picture, first.adjusted(4, 4, -4, -4), fill, 3), first.width());
}

TEST(NoticeBanner, ButtonsBesideTheTextUpToTwoActionsAndUnderItFromThree)
{
    AlertCenter center;
    for (int actions : {0, 1, 2, 3}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* banner = new NoticeBanner(noticeWith(QStringLiteral("Title"), actions), center, &window);
        column->addWidget(banner);
        test::grabToPng(window, QStringLiteral("notice-banner-%1").arg(actions), QSize(700, 160));
        const QList<QPushButton*> buttons = banner->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), std::max(actions, 1)) << actions;
        auto* title = banner->findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("message")), nullptr);  // no empty line
        const QPoint button = buttons.first()->mapTo(banner, QPoint(0, 0));
        const QPoint text = title->mapTo(banner, QPoint(0, 0));
        if (actions < 3) {
            EXPECT_GT(button.x(), text.x() + title->width()) << actions;
        } else {
            EXPECT_GT(button.y(), text.y() + title->height()) << actions;
        }
        // A banner's button never takes the Return key.
        for (QPushButton* b : buttons)
            EXPECT_FALSE(b->isDefault());
    }
}

TEST(NoticeButtons, AnActionRunsThenClosesItsNoticeAndOKJustCloses)
{
    AlertCenter center;
    QStringList order;
    AppNotice notice = noticeWith(QStringLiteral("With action"), 1);
    notice.actions[0].run = [&] {
        order.append(center.banners().isEmpty() ? QStringLiteral("closed") : QStringLiteral("ran"));
    };
    center.post(notice);
    center.post(noticeWith(QStringLiteral("Plain")));
    NoticeBannerStack stack(center);
    ASSERT_EQ(stack.banners().size(), 2);
    stack.banners()[0]->findChild<QPushButton*>(QStringLiteral("Action 1"))->click();
    test::processEvents();
    EXPECT_EQ(order, QStringList{QStringLiteral("ran")});
    ASSERT_EQ(center.banners().size(), 1);
    EXPECT_EQ(center.banners().first().title, QStringLiteral("Plain"));
    stack.banners()[0]->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    test::processEvents();
    EXPECT_TRUE(center.banners().isEmpty());
    EXPECT_TRUE(stack.banners().isEmpty());
}

TEST(NoticeCardHost, OneCardAtATimeOverABackdropThatTakesEveryClick)
{
    AlertCenter center;
    QWidget window;
    auto* content = new QPushButton(QStringLiteral("Under"), &window);
    content->setGeometry(0, 0, 900, 600);
    int underClicks = 0;
    QObject::connect(content, &QPushButton::clicked, [&] { ++underClicks; });
    auto* host = new NoticeCardHost(center, &window);
    test::grabToPng(window, QStringLiteral("notice-card-none"), QSize(900, 600));
    EXPECT_FALSE(host->isVisible());

    center.post(noticeWith(QStringLiteral("First card"), 0, AppNotice::Style::card, QStringLiteral("A message.")));
    center.post(noticeWith(QStringLiteral("Second card"), 2, AppNotice::Style::card));
    test::processEvents();
    const QImage picture = test::grabToPng(window, QStringLiteral("notice-card-first"), QSize(900, 600));
    ASSERT_TRUE(host->isVisible());
    ASSERT_NE(host->panel(), nullptr);
    EXPECT_EQ(host->panel()->width(), 400);
    EXPECT_EQ(host->panel()->geometry().center().x(), host->rect().center().x());
    EXPECT_EQ(host->geometry(), window.rect());
    EXPECT_EQ(host->panel()->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("First card"));
    // The backdrop: black at 45 % over the content.
    const QColor under = picture.pixelColor(5, 5);
    EXPECT_LT(under.lightness(), 80);

    // A click on the backdrop leaves the card up and reaches nothing under it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), host->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &press);
    EXPECT_EQ(underClicks, 0);
    EXPECT_TRUE(center.card().has_value());

    // "OK" is the card's default button; answering it brings the next card.
    auto* ok = host->panel()->findChild<QPushButton*>(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    ok->click();
    test::processEvents();
    ASSERT_NE(host->panel(), nullptr);
    EXPECT_EQ(host->panel()->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Second card"));
    for (QPushButton* b : host->panel()->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault());  // a card with actions has no default button
    host->panel()->findChild<QPushButton*>(QStringLiteral("Action 2"))->click();
    test::processEvents();
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(center.card().has_value());
}


// Buttons that do not fit wrap onto further rows 8 points apart, leading
// aligned; a button wider than the whole width sits alone on its row.
TEST(NoticeButtons, RowsThatDoNotFitWrap)
{
    AlertCenter center;
    AppNotice notice = noticeWith(QStringLiteral("Many"), 4);
    notice.actions[2].title = QStringLiteral("A very long action title that fills a whole row by itself");
    NoticeButtons buttons(notice, center, false);
    QList<QPushButton*> list;
    for (const AppNotice::Action& action : notice.actions)
        list.append(buttons.findChild<QPushButton*>(action.title));
    for (QPushButton* button : list)
        ASSERT_NE(button, nullptr);
    const int narrow = list[0]->sizeHint().width() + 8 + list[1]->sizeHint().width() + 4;
    buttons.resize(narrow, buttons.heightForWidth(narrow));
    buttons.show();
    test::processEvents();
    EXPECT_EQ(list[0]->y(), list[1]->y());  // the first two fit
    EXPECT_EQ(list[0]->x(), 0);
    EXPECT_EQ(list[1]->x(), list[0]->width() + 8);
    EXPECT_EQ(list[2]->x(), 0);  // the wide one alone on its row, not shrunk
    EXPECT_EQ(list[2]->y(), list[0]->y() + list[0]->height() + 8);
    EXPECT_EQ(list[2]->width(), list[2]->sizeHint().width());
    EXPECT_GT(list[3]->y(), list[2]->y());
    EXPECT_EQ(list[3]->x(), 0);
    EXPECT_EQ(buttons.heightForWidth(narrow), list[3]->geometry().bottom() + 1);
}

// Return presses a card's "OK"; on a card with actions it does nothing. The
// keys never reach the content under a card.
TEST(NoticeCardHost, ReturnAnswersAPlainCardOnly)
{
    AlertCenter center;
    QWidget window;
    window.resize(900, 600);
    auto* host = new NoticeCardHost(center, &window);
    window.show();
    center.post(noticeWith(QStringLiteral("Plain"), 0, AppNotice::Style::card));
    center.post(noticeWith(QStringLiteral("Choice"), 2, AppNotice::Style::card));
    test::processEvents();
    ASSERT_TRUE(host->isVisible());
    EXPECT_NE(host->panel()->graphicsEffect(), nullptr);  // the shadow
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &enter);
    test::processEvents();
    ASSERT_TRUE(center.card().has_value());
    EXPECT_EQ(center.card()->title, QStringLiteral("Choice"));
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &again);
    test::processEvents();
    ASSERT_TRUE(center.card().has_value());
    EXPECT_EQ(center.card()->title, QStringLiteral("Choice"));
    EXPECT_TRUE(again.isAccepted());
}

// With motion on the card layer fades in when a card comes and out once the
// last one is answered.
TEST(NoticeCardHost, TheLayerFadesInAndOut)
{
    Motion::setEnabled(true);
    AlertCenter center;
    QWidget window;
    window.resize(900, 600);
    auto* host = new NoticeCardHost(center, &window);
    window.show();
    center.post(noticeWith(QStringLiteral("Fading"), 0, AppNotice::Style::card));
    EXPECT_TRUE(host->isVisible());
    EXPECT_LT(host->layerOpacity(), 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return host->layerOpacity() == 1.0; }));
    QPointer<QWidget> answered = host->findChild<QWidget*>(QStringLiteral("noticeCard"));
    ASSERT_NE(answered, nullptr);
    center.dismiss(center.card()->id);
    EXPECT_TRUE(host->isVisible());  // still fading out, the card with it
    EXPECT_EQ(host->panel(), nullptr);
    EXPECT_TRUE(answered && answered->isVisibleTo(host));
    ASSERT_TRUE(test::waitUntil([&] { return !host->isVisible() && !answered; }));
    Motion::setEnabled(false);
}

// With motion on a new banner fades in over 0.2 s; the banners already up
// keep their widgets and do not fade again; a closed one slides out.
TEST(NoticeBannerStack, BannersFadeInAndSlideOutWithMotion)
{
    Motion::setEnabled(true);
    AlertCenter center;
    NoticeBannerStack stack(center);
    stack.show();
    center.post(noticeWith(QStringLiteral("First")));
    ASSERT_EQ(stack.banners().size(), 1);
    NoticeBanner* first = stack.banners().first();
    ASSERT_NE(first->graphicsEffect(), nullptr);
    auto* fade = first->findChild<QVariantAnimation*>(QStringLiteral("fadeIn"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 200);
    ASSERT_TRUE(test::waitUntil([&] { return first->graphicsEffect() == nullptr; }));
    center.post(noticeWith(QStringLiteral("Second")));
    ASSERT_EQ(stack.banners().size(), 2);
    EXPECT_EQ(stack.banners().first(), first);
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    EXPECT_NE(stack.banners().last()->graphicsEffect(), nullptr);

    // A closed banner slides out to the top as it fades; the others take
    // their places at once; the empty stack goes once the last one is out.
    const QPoint firstAt = first->pos();
    center.dismiss(first->notice().id);
    ASSERT_EQ(stack.banners().size(), 1);
    EXPECT_EQ(stack.leavingCount(), 1);
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return first->pos().y() < firstAt.y(); }));
    ASSERT_TRUE(test::waitUntil([&] { return stack.leavingCount() == 0; }));
    center.dismiss(stack.banners().first()->notice().id);
    EXPECT_TRUE(stack.banners().isEmpty());
    EXPECT_TRUE(stack.isVisible());  // while the last one leaves
    ASSERT_TRUE(test::waitUntil([&] { return !stack.isVisible(); }));
    Motion::setEnabled(false);
}

// Drives an animation of the banner to `ms` (none: it has ended).
void driveTo(NoticeBanner* banner, const char* name, int ms)
{
    auto* animation = banner->findChild<QVariantAnimation*>(QString::fromLatin1(name));
    ASSERT_NE(animation, nullptr) << name;
    animation->setCurrentTime(ms);
}

// The stack at its natural height, as its column gives it, laid out.
void settle(NoticeBannerStack& stack)
{
    stack.layout()->activate();
    stack.resize(600, stack.sizeHint().height());
    stack.layout()->activate();
}

void finishFadeIns(NoticeBannerStack& stack)
{
    for (NoticeBanner* banner : stack.banners())
        if (auto* fade = banner->findChild<QVariantAnimation*>(QStringLiteral("fadeIn")))
            fade->setCurrentTime(fade->duration());
    settle(stack);
}

TEST(NoticeBannerStack, BannersThatStayGlideToTheirNewPlaces)
{
    Motion::setEnabled(true);
    AlertCenter center;
    NoticeBannerStack stack(center);
    stack.resize(600, 10);
    stack.show();
    for (const char* title : {"A", "B", "C"})
        center.post(noticeWith(QString::fromLatin1(title)));
    ASSERT_EQ(titles(stack), (QStringList{"A", "B", "C"}));
    finishFadeIns(stack);
    NoticeBanner* a = stack.banners().at(0);
    NoticeBanner* b = stack.banners().at(1);
    NoticeBanner* c = stack.banners().at(2);
    const QPoint placeA = a->pos(), placeB = b->pos(), placeC = c->pos();
    ASSERT_LT(placeA.y(), placeB.y());
    ASSERT_LT(placeB.y(), placeC.y());

    // The first one goes: the two below glide up from where they showed.
    center.dismiss(a->notice().id);
    settle(stack);
    EXPECT_EQ(b->pos(), placeA);  // laid out at the new place at once
    EXPECT_EQ(c->pos(), placeB);
    EXPECT_EQ(stack.drawnPosition(b), placeB);
    EXPECT_EQ(stack.drawnPosition(c), placeC);
    driveTo(b, "noticeGlide", 100);
    driveTo(c, "noticeGlide", 100);
    EXPECT_GT(stack.drawnPosition(b).y(), placeA.y());
    EXPECT_LT(stack.drawnPosition(b).y(), placeB.y());
    EXPECT_LT(stack.drawnPosition(c).y(), placeC.y());
    driveTo(b, "noticeGlide", 200);
    driveTo(c, "noticeGlide", 200);
    EXPECT_EQ(b->graphicsEffect(), nullptr);
    EXPECT_EQ(stack.drawnPosition(b), placeA);
    EXPECT_EQ(stack.drawnPosition(c), placeB);

    // A banner added below moves nothing above it.
    center.post(noticeWith(QStringLiteral("D")));
    EXPECT_EQ(b->graphicsEffect(), nullptr);
    EXPECT_EQ(c->graphicsEffect(), nullptr);
    finishFadeIns(stack);
    NoticeBanner* d = stack.banners().at(2);
    EXPECT_EQ(d->pos(), placeC);

    // With reduced motion the others take their places at once and the
    // closed one fades where it stood.
    Motion::setReduceMotion(true);
    const QPoint leftFrom = b->pos();
    center.dismiss(b->notice().id);
    settle(stack);
    EXPECT_EQ(c->graphicsEffect(), nullptr);
    EXPECT_EQ(stack.drawnPosition(c), placeA);
    EXPECT_EQ(stack.drawnPosition(d), placeB);
    driveTo(b, "noticeSlideOut", 100);
    EXPECT_EQ(b->pos(), leftFrom);
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);
}

TEST(NoticeBannerStack, IsOneGroupForAssistiveTechnologiesWithABannerPerNotice)
{
    AlertCenter center;
    NoticeBannerStack stack(center);
    stack.show();
    center.post(noticeWith(QStringLiteral("Drive almost full"), 0, AppNotice::Style::banner,
                           QStringLiteral("12 minutes left")));
    center.post(noticeWith(QStringLiteral("Camera lost"), 2));
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&stack);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Notices"));
    QStringList names;
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface* child = group->child(i);
        ASSERT_NE(child, nullptr);
        if (!qobject_cast<NoticeBanner*>(child->object()))
            continue;
        EXPECT_EQ(child->role(), QAccessible::Grouping);
        EXPECT_EQ(child->parent()->object(), &stack);
        names << child->text(QAccessible::Name) + QLatin1Char('|') + child->text(QAccessible::Description);
        // Its buttons stay reachable inside it.
        QStringList buttons;
        const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
            for (int j = 0; j < node->childCount(); ++j) {
                if (node->child(j)->role() == QAccessible::Button)
                    buttons << node->child(j)->text(QAccessible::Name);
                collect(node->child(j));
            }
        };
        collect(child);
        EXPECT_FALSE(buttons.isEmpty());
    }
    EXPECT_EQ(names, (QStringList{"Drive almost full|12 minutes left", "Camera lost|"}));
}

}  // namespace

}  // namespace NoticeViewsTest_cpp
