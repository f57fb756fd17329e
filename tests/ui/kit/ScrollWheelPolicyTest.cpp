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

        // Clicked or tabbed into, the control takes the wheel as usual.
        area.verticalScrollBar()->setValue(0);
        control->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return control->hasFocus(); }));
        wheelDown(kind.under(control));
        EXPECT_NE(kind.value(control), before);
        EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    }
}

}  // namespace ScrollWheelPolicyTest_cpp
