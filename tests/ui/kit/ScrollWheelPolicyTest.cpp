// The wheel over a value control on a scrolling page: the page scrolls and
// the value stays, unless the control has the keyboard focus.
#include "ui/kit/ScrollWheelPolicy.h"

#include "support/TestSupport.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace ScrollWheelPolicyTest_cpp {

using namespace corvallet;

namespace {

struct Control {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
    std::function<int(QWidget*)> value;
    // Where the pointer is.
    std::function<QWidget*(QWidget*)> under;
};

const Control kControls[] = {
    {"combo box",
     [](QWidget* parent) -> QWidget* {
         auto* box = new QComboBox(parent);
         box->addItems({QStringLiteral("Tech Rehearsal"), QStringLiteral("Dress Rehearsal"), QStringLiteral("Show")});
         return box;
     },
     [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }, [](QWidget* w) { return w; }},
    {"spin box",
     [](QWidget* parent) -> QWidget* {
         auto* box = new QSpinBox(parent);
         box->setRange(0, 100);
         box->setValue(50);
         return box;
     },
     [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }, [](QWidget* w) { return w; }},
    {"slider",
     [](QWidget* parent) -> QWidget* {
         auto* slider = new QSlider(Qt::Horizontal, parent);
         slider->setRange(0, 100);
         slider->setValue(50);
         return slider;
     },
     [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }, [](QWidget* w) { return w; }},
};

// One notch of the wheel turned towards the person (down the page) over `target`.
void wheelDown(QWidget* target)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

}  // namespace

TEST(ScrollWheelPolicy, TheWheelOverAnUnfocusedControlScrollsThePageAndAFocusedOneTakesIt)
{
    ScrollWheelPolicy::install();
    for (const Control& kind : kControls) {
        SCOPED_TRACE(kind.name);
        QScrollArea area;
        area.resize(300, 200);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* other = new QLineEdit(page);
        column->addWidget(other);
        QWidget* control = kind.make(page);
        column->addWidget(control);
        column->addSpacing(2000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.show();
        ASSERT_TRUE(test::waitUntil([&] { return area.isVisible() && area.verticalScrollBar()->maximum() > 0; }));
        other->setFocus();
        const int before = kind.value(control);
        ASSERT_EQ(area.verticalScrollBar()->value(), 0);

        wheelDown(kind.under(control));
        EXPECT_EQ(kind.value(control), before);
        EXPECT_GT(area.verticalScrollBar()->value(), 0);

        // A focus the program gave it (as a window opens) is not the
        // person's: the page still scrolls.
        area.verticalScrollBar()->setValue(0);
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return control->hasFocus(); }));
        wheelDown(kind.under(control));
        EXPECT_EQ(kind.value(control), before);
        EXPECT_GT(area.verticalScrollBar()->value(), 0);

        // Clicked or tabbed into, the control takes the wheel as usual.
        for (const Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
            other->setFocus(Qt::MouseFocusReason);
            area.verticalScrollBar()->setValue(0);
            const int from = kind.value(control);
            control->setFocus(reason);
            ASSERT_TRUE(test::waitUntil([&] { return control->hasFocus(); }));
            wheelDown(kind.under(control));
            EXPECT_NE(kind.value(control), from) << reason;
            EXPECT_EQ(area.verticalScrollBar()->value(), 0) << reason;
        }
    }
}

// A page that scrolls inside a window that scrolls too (a small or scaled
// screen): the wheel over a control the person did not pick up scrolls the
// page while it can, then the window, as over any other part of the page.
TEST(ScrollWheelPolicy, TheWheelOverAnUnfocusedControlScrollsTheWindowOnceItsPageCannot)
{
    ScrollWheelPolicy::install();
    for (const Control& kind : kControls) {
        SCOPED_TRACE(kind.name);
        QScrollArea window;
        window.resize(300, 200);
        window.setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        auto* page = new QScrollArea(body);
        page->setWidgetResizable(true);
        page->setMinimumHeight(150);
        auto* fields = new QWidget;
        auto* rows = new QVBoxLayout(fields);
        QWidget* control = kind.make(fields);
        rows->addWidget(control);
        page->setWidget(fields);
        column->addWidget(page);
        column->addSpacing(2000);
        window.setWidget(body);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isVisible() && window.verticalScrollBar()->maximum() > 0; }));
        ASSERT_EQ(page->verticalScrollBar()->maximum(), 0);
        const int before = kind.value(control);

        wheelDown(kind.under(control));
        EXPECT_EQ(kind.value(control), before);
        EXPECT_GT(window.verticalScrollBar()->value(), 0) << "the window did not scroll";
    }
}

// On a page that does not scroll, the wheel over a control the person did
// not pick up goes nowhere: no value changes, and none takes the focus.
TEST(ScrollWheelPolicy, TheWheelOverAnUnfocusedControlOnAPageWithoutAScrollAreaChangesNothing)
{
    ScrollWheelPolicy::install();
    for (const Control& kind : kControls) {
        SCOPED_TRACE(kind.name);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* other = new QLineEdit(&page);
        column->addWidget(other);
        QWidget* control = kind.make(&page);
        column->addWidget(control);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return page.isActiveWindow(); }));
        other->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return other->hasFocus(); }));
        const int before = kind.value(control);
        wheelDown(kind.under(control));
        EXPECT_EQ(kind.value(control), before);
        EXPECT_TRUE(other->hasFocus());

        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return control->hasFocus(); }));
        wheelDown(kind.under(control));
        EXPECT_NE(kind.value(control), before);
    }
}

}  // namespace ScrollWheelPolicyTest_cpp
