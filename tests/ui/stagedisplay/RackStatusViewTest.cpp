// The rack panel's status view follows the show: name, recording, timecode
// and the standing lighting cue, once per change burst.
#include "ui/stagedisplay/RackStatusView.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace RackStatusViewTest_cpp {

using namespace corvallet;

// Covers the fallbacks first and the live values second. The view is built over a state with an
// empty show name, so each label starts at its placeholder: the application's name, no recording
// mark, dashes for timecode and a lone en dash for the cue.
TEST(RackStatusView, FollowsTheShowNameRecordingTimecodeAndCue)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("rackstatus")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    state.setShowName(QString());
    RackStatusView view(state);
    EXPECT_EQ(view.showLabel()->text(), QStringLiteral("Corvallet"));
    EXPECT_EQ(view.recordingLabel()->text(), QString());
    EXPECT_EQ(view.timecodeLabel()->text(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(view.cueLabel()->text(), QStringLiteral("\u2013"));

    state.setShowName(QStringLiteral("Macbeth"));
    state.setRecording(true);
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:02:03:04"));
    LXCue cue;
    // The fraction has to survive formatting: number 12.5 with label "Storm" must read "12.5 -
    // Storm".
    cue.cueNumber = 12.5;
    cue.label = QStringLiteral("Storm");
    state.setLightingCue(cue);
    // The labels are read only after the event loop has run, since the view may gather the four
    // changes above and update later.
    test::processEvents();
    EXPECT_EQ(view.showLabel()->text(), QStringLiteral("Macbeth"));
    EXPECT_EQ(view.recordingLabel()->text(), QStringLiteral("\u25CF REC"));
    EXPECT_EQ(view.timecodeLabel()->text(), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(view.cueLabel()->text(), QStringLiteral("12.5 - Storm"));
}

// Drives the box from a source function on a manual clock, so the one second period can be checked
// to the millisecond without waiting.
TEST(RackStatusView, TheShowStateBoxReadsItsSourceOnceASecond)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("rackshowstate")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    RackStatusView view(state);
    // No box exists until a source is set, so callers must expect null here.
    EXPECT_EQ(view.showStateBox(), nullptr);
    ShowStateDisplay shown;
    shown.label = QStringLiteral("TOP OF SHOW");
    shown.timerText = QStringLiteral("01:30");
    int reads = 0;
    // Both captures are by reference: editing the local struct later changes what the next read
    // returns, and the counter shows that a read took place.
    view.setShowStateSource(
        [&] {
            ++reads;
            return shown;
        },
        &scheduler);
    view.resize(1280, 400);
    view.show();
    test::processEvents();
    ShowStateWidgetRenderView* box = view.showStateBox();
    ASSERT_NE(box, nullptr);
    // 150 x 72 plus 16 of padding on each side: 150 + 32 = 182 and 72 + 32 = 104.
    EXPECT_EQ(box->size(), QSize(182, 104));
    EXPECT_EQ(box->display().timerText, QStringLiteral("01:30"));
    // White timer (neutral accent) inside the 150 x 72 box, none in the padding.
    QImage picture = box->grab().toImage();
    int white = 0;
    // Rows 16 to 87 and columns 16 to 165 are exactly the inner box, so the padding is left out of
    // the count.
    for (int y = 16; y < 88; ++y)
        for (int x = 16; x < 166; ++x)
            white += qGray(picture.pixel(x, y)) > 230;
    EXPECT_GT(white, 40);

    shown.timerText = QStringLiteral("01:29");
    shown.accent = ShowStateDisplay::Accent::red;
    // Showing the view may already have read the source more than once, so the test compares with
    // the count so far and not with a fixed number.
    const int before = reads;
    // 999 ms is one short of the period, so the old text must stay; the next millisecond completes
    // it.
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(box->display().timerText, QStringLiteral("01:30"));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_GT(reads, before);
    EXPECT_EQ(box->display().timerText, QStringLiteral("01:29"));
    // Hidden: nothing drawn at all.
    shown.hidden = true;
    // The hidden flag is also seen only at the next read, hence another whole second before the
    // picture is taken.
    scheduler.advance(std::chrono::seconds(1));
    picture = box->grab().toImage();
    QImage blank(picture.size(), picture.format());
    blank.fill(Qt::black);
    int lit = 0;
    // This time the whole widget is scanned, padding included; a grey level of up to 40 still
    // counts as dark background.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            lit += qGray(picture.pixel(x, y)) > 40;
    EXPECT_EQ(lit, 0);
}

}  // namespace RackStatusViewTest_cpp
