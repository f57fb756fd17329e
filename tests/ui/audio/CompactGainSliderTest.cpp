// The gain dial driven as a user does: offscreen drags, wheel events with
// pixel and angle deltas, the reset and the decibel entry, writing into a
// binding the test owns.
#include "ui/audio/CompactGainSlider.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ScrollWheelPolicy.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace CompactGainSliderTest_cpp {

namespace {

using namespace corvallet;

// Stands in for the model behind the dial. The binding reads and writes this object through a
// captured pointer, so the owner must outlive the slider and stay in place. Counting the writes
// shows a write even when it leaves the gain unchanged.
struct Owner {
    float gain = 1.0f;
    int writes = 0;
    Binding<float> binding()
    {
        return Binding<float>([this] { return gain; }, [this](const float& g) {
            gain = g;
            ++writes;
        });
    }
};

// Sends one wheel event straight to the widget at its centre. A trackpad fills in both deltas, a
// plain mouse wheel only the angle, where 120 is one notch. The event is handled before the call
// returns, so the gain can be checked on the next line.
void wheel(QWidget& target, QPoint pixel, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at = QPointF(target.rect().center());
    QWheelEvent event(at, target.mapToGlobal(at), pixel, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
}

TEST(CompactGainSlider, DragIsMeasuredFromTheGainAtItsStart)
{
    Owner owner;
    CompactGainSlider slider(owner.binding());
    slider.show();
    const QPoint centre = slider.dialRect().center();
    // The press fixes the gain the whole drag is measured from, here 1.0. Moving 60 pixels up adds
    // 0.5, so 120 pixels are worth 1.0 of gain. The moves do not add up: the last one, 12 pixels
    // above the press, gives 1.0 + 12 / 120 = 1.1.
    QTest::mousePress(&slider, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&slider, centre + QPoint(0, -30));
    QTest::mouseMove(&slider, centre + QPoint(0, -60));
    EXPECT_NEAR(owner.gain, 1.5f, 1e-5);
    // Back down within the same gesture: still from 1.0, not from 1.5.
    QTest::mouseMove(&slider, centre + QPoint(0, -12));
    EXPECT_NEAR(owner.gain, 1.1f, 1e-5);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, centre + QPoint(0, -12));
    // The button shows decibels: 20 * log10(1.1) is about 0.83, rounded to one decimal and given a
    // plus sign.
    EXPECT_EQ(slider.valueButton()->text(), QStringLiteral("+0.8"));

    // A double click resets to 0 dB.
    QTest::mouseDClick(&slider, Qt::LeftButton, {}, centre);
    EXPECT_FLOAT_EQ(owner.gain, 1.0f);
}

// The wheel over the dial turns it only once the person picked it up (a
// click or Tab): passing over it, or a focus the program set as its window
// opened, changes nothing.
TEST(CompactGainSlider, TheWheelTurnsTheDialOnlyOnceThePersonPickedItUp)
{
    ScrollWheelPolicy::install();
    Owner owner;
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* slider = new CompactGainSlider(owner.binding(), &window);
    slider->move(0, 40);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus cases below
    // mean nothing before this.
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));

    for (const auto& [why, focus] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"the focus elsewhere", [&] { other->setFocus(Qt::MouseFocusReason); }},
             {"the focus set by the program", [&] { slider->setFocus(Qt::OtherFocusReason); }},
         }) {
        SCOPED_TRACE(why);
        focus();
        // This sets the field directly and not through the binding, so it does not count as a
        // write and the counter can still be expected to be 0.
        owner.gain = 1.0f;
        // Both kinds of event are tried, one with a pixel delta and one with the angle only, since
        // the dial reads them differently.
        wheel(*slider, {0, 40}, {0, 480});
        wheel(*slider, {}, {0, 120});
        EXPECT_EQ(owner.writes, 0);
        EXPECT_FLOAT_EQ(owner.gain, 1.0f);
    }

    struct Case {
        QPoint pixel;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        float expected;
    };
    // Forty pixels add 0.1, and Alt cuts that to a quarter, 0.025. One notch of 120 adds 0.015. At
    // that rate the 480 of the first case would give 1.06, so the expected 1.1 shows that the
    // pixel delta wins when both are present.
    const Case cases[] = {
        {{0, 40}, {0, 480}, Qt::NoModifier, 1.1f},   // trackpad: the pixel delta
        {{0, 40}, {0, 480}, Qt::AltModifier, 1.025f},  // fine
        {{}, {0, 120}, Qt::NoModifier, 1.015f},        // one mouse-wheel notch
    };
    for (const Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
        // The focus goes to the line edit first, so that the dial gains it anew with the reason
        // being tested and does not just keep it from the round before.
        other->setFocus(Qt::MouseFocusReason);
        slider->setFocus(reason);
        ASSERT_TRUE(test::waitUntil([&] { return slider->hasFocus(); }));
        for (const Case& c : cases) {
            owner.gain = 1.0f;
            wheel(*slider, c.pixel, c.angle, c.modifiers);
            EXPECT_NEAR(owner.gain, c.expected, 1e-5) << reason;
        }
    }
    // The dial still has the focus from the last round, so only the direction of the wheel can be
    // why nothing is written.
    const int writes = owner.writes;
    wheel(*slider, {40, 0}, {480, 0});  // horizontal: passed on
    EXPECT_EQ(owner.writes, writes);
}

TEST(CompactGainSlider, DecibelEntryCommitsOnlyNumbers)
{
    Owner owner;
    // A gain of 0 has no finite level in decibels, so the entry opens with "-inf", and the last
    // case of the table shows that the same text is accepted back.
    owner.gain = 0.0f;
    CompactGainSlider slider(owner.binding());
    slider.show();
    slider.valueButton()->click();
    EXPECT_TRUE(slider.isEntryShown());
    EXPECT_EQ(slider.entryField()->text(), QStringLiteral("-inf"));

    struct Entry {
        QString text;
        float expected;
    };
    // The cases run in order on one gain. -6 dB is 10^(-6/20) = 0.50119 and +3 dB is 1.41254, with
    // spaces and a plus sign allowed. A decimal comma and "nan" are refused, so they expect the
    // value +3 left behind.
    const Entry entries[] = {
        {QStringLiteral("-6"), 0.50119f},
        {QStringLiteral(" +3 "), 1.41254f},
        {QStringLiteral("3,5"), 1.41254f},  // unchanged
        {QStringLiteral("nan"), 1.41254f},  // unchanged
        {QStringLiteral("-inf"), 0.0f},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text.toStdString());
        // Return closes the field, even when its text is refused, so each case has to open it
        // again.
        slider.openEntry();
        slider.entryField()->setText(e.text);
        QTest::keyClick(slider.entryField(), Qt::Key_Return);
        EXPECT_FALSE(slider.isEntryShown());
        EXPECT_NEAR(owner.gain, e.expected, 1e-4);
    }
}

// The dial and its text change colour at different gains: at 1.4, about +2.9 dB, only the dial is
// blue, and at 1.6, about +4.1 dB, the text is too. At 0 both are red, with slightly different
// opacities.
TEST(CompactGainSlider, Colours)
{
    EXPECT_EQ(CompactGainSlider::dialColor(1.0f), Palette::accent());
    EXPECT_EQ(CompactGainSlider::textColor(1.0f), Palette::secondary());
    EXPECT_EQ(CompactGainSlider::dialColor(1.4f), Palette::accentBlue());
    EXPECT_EQ(CompactGainSlider::textColor(1.4f), Palette::secondary());
    EXPECT_EQ(CompactGainSlider::textColor(1.6f), Palette::accentBlue());
    EXPECT_EQ(CompactGainSlider::dialColor(0.0f), Palette::withOpacity(Palette::red(), 0.75));
    EXPECT_EQ(CompactGainSlider::textColor(0.0f), Palette::withOpacity(Palette::red(), 0.7));
}

// Assistive technologies see one adjustable element whose steps are 0.05 of
// linear gain within 0 ... 2.
TEST(CompactGainSlider, AssistiveAdjustmentStepsTheGain)
{
    Owner owner;
    CompactGainSlider slider(owner.binding());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Slider);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Audio trim"));
    EXPECT_EQ(element->childCount(), 0);
    // The spoken value is compared with the button's text, so what is read out and what is shown
    // cannot drift apart.
    EXPECT_EQ(element->text(QAccessible::Value), slider.valueButton()->text());
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_FLOAT_EQ(owner.gain, 1.05f);
    EXPECT_EQ(element->text(QAccessible::Value), slider.valueButton()->text());
    // Two steps down from 1.05 pass 1.0 and end at 0.95, so the steps work on both sides of unity.
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_FLOAT_EQ(owner.gain, 0.95f);
    // Pressing is not an adjustment and must leave the gain alone.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FLOAT_EQ(owner.gain, 0.95f);
    QAccessibleValueInterface* value = element->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(value->currentValue().toDouble(), 0.95, 1e-6);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 2.0);
    // The value can be read through this interface but not set. 1.5 lies within the range, so it
    // is not the limit that keeps the gain at 0.95.
    value->setCurrentValue(1.5);
    EXPECT_FLOAT_EQ(owner.gain, 0.95f);

    // The last step is cut short at either end: 1.98 + 0.05 would be 2.03 and stops at 2.0, and
    // 0.02 - 0.05 would be negative and stops at 0.
    owner.gain = 1.98f;
    slider.adjust(true);
    EXPECT_FLOAT_EQ(owner.gain, 2.0f);
    owner.gain = 0.02f;
    slider.adjust(false);
    EXPECT_FLOAT_EQ(owner.gain, 0.0f);
}

}  // namespace

}  // namespace CompactGainSliderTest_cpp
