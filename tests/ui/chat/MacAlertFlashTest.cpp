/*
 * Runs one alert flash from start to end, with a counter standing in for the beep and a string
 * list recording the visible and lit state at each change signal. An overlay built over a small
 * window follows the same flash object, so its visibility, caption and geometry are checked
 * before, during and after the run.
 */
#include "ui/chat/MacAlertFlash.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace MacAlertFlashTest_cpp {

using namespace corvallet;

namespace {

TEST(MacAlertFlashRun, ABeepThenThreePulsesThenItClearsItself)
{
    MacAlertFlash flash;
    int beeps = 0;
    flash.setBeep([&] { ++beeps; });
    QStringList states;
    QObject::connect(&flash, &MacAlertFlash::changed, [&] {
        states << QStringLiteral("%1%2").arg(flash.visible() ? 'V' : '-').arg(flash.pulseOn() ? 'L' : '-');
    });
    QWidget window;
    window.resize(300, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Under"));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    layout->addWidget(button);
    MacAlertFlashOverlay overlay(flash, window);
    EXPECT_FALSE(overlay.isVisibleTo(&window));

    flash.flash(QStringLiteral("Sam"));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(flash.visible());
    EXPECT_EQ(flash.fromName(), QStringLiteral("Sam"));
    EXPECT_TRUE(overlay.isVisibleTo(&window));
    EXPECT_EQ(overlay.caption(), QStringLiteral("ALERT, Sam"));
    EXPECT_EQ(overlay.geometry(), window.rect());
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

    // The flash runs on while the test waits, and 30 seconds is only the ceiling.
    ASSERT_TRUE(test::waitUntil([&] { return !flash.visible(); }, std::chrono::seconds(30)));
    // One unlit step, three lit and unlit pairs, then "--" once it hides.
    EXPECT_EQ(states, (QStringList{"V-", "VL", "V-", "VL", "V-", "VL", "V-", "--"}));
    EXPECT_FALSE(overlay.isVisibleTo(&window));
}

}  // namespace

}  // namespace MacAlertFlashTest_cpp
