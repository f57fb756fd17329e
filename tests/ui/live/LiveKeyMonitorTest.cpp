// The live screen's single keys, sent as real key presses to a focused widget
// of the main window: what each one does in which state, and that a key the
// monitor takes never reaches the widget.

#include "LiveRig.h"

#include "model/CueEvent.h"
#include "ui/live/LiveKeyMonitor.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace corvallet::test {
namespace LiveKeyMonitorTest_cpp {

namespace {

// A focusable widget that records the keys it receives.
class KeySink : public QWidget {
public:
    explicit KeySink(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    // Key codes in the order they arrive. KeyRig::press() compares the size before and after a
    // click to tell a key that was passed on from one the monitor took.
    QList<int> keys;

protected:
    // The base handler is not called, so the event stays accepted and a recorded key is not
    // offered on to the parent widgets.
    void keyPressEvent(QKeyEvent* event) override
    {
        // The modifier keys pressed on their own on the way are not keys of a test.
        const int key = event->key();
        // QTest sends a press of the modifier itself ahead of a key clicked with it. Were those
        // counted, Control+M would look passed on in press() although the M was taken.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys.append(key);
    }
};

// A LiveRig whose window also holds two places for the focus: a sink that records keys and a text
// field that takes typing. The sink is focused first, so a test about typing has to move the focus
// to the field.
struct KeyRig : LiveRig {
    KeySink* sink = nullptr;
    QLineEdit* field = nullptr;

    KeyRig()
    {
        // The window is the parent of both widgets and deletes them, so the two raw pointers are
        // good for as long as the window lives.
        sink = new KeySink(window.get());
        field = new QLineEdit(window.get());
        window->layout()->addWidget(sink);
        window->layout()->addWidget(field);
        // Qt reports a focus widget just for the active window, so activation is requested before
        // the focus, and events are processed so that both can take effect before the first press.
        window->activateWindow();
        sink->setFocus();
        processEvents();
    }
    // Presses the key on the focused widget; whether the monitor took it.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Falls back on the sink when no widget has the focus, for example when the platform has
        // not activated the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : sink;
        // "Taken" is deduced: the sink recorded nothing new and the field's text is the same. This
        // suits keys that would be recorded or typed; an arrow pressed in the focused field
        // changes neither and would read as taken.
        const qsizetype before = sink->keys.size();
        const QString textBefore = field->text();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        processEvents();
        return sink->keys.size() == before && field->text() == textBefore;
    }
};

NoteEvent marker(MarkerKind kind, const char* text)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.text = QString::fromLatin1(text);
    n.isMarker = true;
    n.markerKind = kind;
    return n;
}

TEST(LiveKeyMonitor, IsInstalledOncePerProcess)
{
    KeyRig rig;
    LiveKeyMonitor* first = LiveKeyMonitor::installed();
    ASSERT_NE(first, nullptr);
    rig.makeView(QSize(640, 360));
    EXPECT_EQ(LiveKeyMonitor::installed(), first);
    // Compared with this rig's own state: a monitor that outlives one rig has to be pointed at the
    // objects of the next.
    EXPECT_EQ(first->peers().appState, rig.appState.get());
}

TEST(LiveKeyMonitor, NotRecordingTheTakeKeysPassOn)
{
    KeyRig rig;
    for (int key : {Qt::Key_C, Qt::Key_N, Qt::Key_D, Qt::Key_1, Qt::Key_0})
        EXPECT_FALSE(rig.press(key)) << key;
    // Five presses and five recorded keys, so no key arrived twice; press() by itself tells only
    // that something changed.
    EXPECT_EQ(rig.sink->keys.size(), 5);
    EXPECT_FALSE(rig.appState->showNoteCapture());
    EXPECT_TRUE(rig.cues->notes().isEmpty());
    EXPECT_EQ(rig.coordinator->begins, 0);
}

TEST(LiveKeyMonitor, WhileRecordingTheKeysReachTheirActions)
{
    KeyRig rig;
    rig.appState->setRecording(true);

    EXPECT_TRUE(rig.press(Qt::Key_N));
    EXPECT_TRUE(rig.appState->showNoteCapture());
    // With the note sheet shown, "c" and the digits pass on; "n" is still taken.
    EXPECT_FALSE(rig.press(Qt::Key_C));
    EXPECT_FALSE(rig.press(Qt::Key_3));
    EXPECT_TRUE(rig.press(Qt::Key_N));
    rig.appState->setShowNoteCapture(false);

    // Digits preset the department and open the sheet.
    struct Digit {
        int key;
        NoteCategory department;
    };
    // Six of the ten digits go through real presses here; DigitKeysMapToTheFirstTenDepartments
    // covers 3, 4, 6 and 7. Zero comes after 9, as on the keyboard row, and gives the tenth
    // department.
    for (const Digit& d : {Digit{Qt::Key_1, NoteCategory::cast}, Digit{Qt::Key_2, NoteCategory::lighting},
                           Digit{Qt::Key_5, NoteCategory::automation}, Digit{Qt::Key_8, NoteCategory::stageManagement},
                           Digit{Qt::Key_9, NoteCategory::props}, Digit{Qt::Key_0, NoteCategory::wardrobe}}) {
        // The digit before this one opened the sheet, and an open sheet would let this one pass on
        // to the widget.
        rig.appState->setShowNoteCapture(false);
        EXPECT_TRUE(rig.press(d.key)) << d.key;
        EXPECT_EQ(rig.appState->pendingNoteCategory(), d.department) << d.key;
        EXPECT_TRUE(rig.appState->showNoteCapture());
    }
    // With the sheet still open, "c" and the digits would pass on anyway; closing it leaves the
    // modifier as the reason.
    rig.appState->setShowNoteCapture(false);
    // A modifier makes them ordinary keys.
    EXPECT_FALSE(rig.press(Qt::Key_C, Qt::ShiftModifier));
    EXPECT_FALSE(rig.press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(rig.press(Qt::Key_N, Qt::ControlModifier));
    EXPECT_FALSE(rig.press(Qt::Key_4, Qt::AltModifier));
    EXPECT_FALSE(rig.appState->showNoteCapture());

    // "d" enters TimeWarp.
    EXPECT_TRUE(rig.press(Qt::Key_D));
    EXPECT_EQ(rig.coordinator->begins, 1);
    EXPECT_TRUE(rig.appState->timeshiftScrubbing());
}

TEST(LiveKeyMonitor, ARefusedTimeWarpEntryIsRaisedAndTheKeyTaken)
{
    KeyRig rig;
    rig.appState->setRecording(true);
    // With a refusal set, the coordinator does not start TimeWarp. The key still counts as taken,
    // so the focused widget gets no stray "d", and the refusal text becomes the notice's message
    // unchanged.
    rig.coordinator->refusal = QStringLiteral("The scrub audio device is busy.");
    EXPECT_TRUE(rig.press(Qt::Key_D));
    EXPECT_FALSE(rig.appState->timeshiftScrubbing());
    const auto notice = rig.lastNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Can't start TimeWarp"));
    EXPECT_EQ(notice->message, QStringLiteral("The scrub audio device is busy."));
}

TEST(LiveKeyMonitor, TypingInATextFieldIsNeverTaken)
{
    KeyRig rig;
    rig.appState->setRecording(true);
    // Recording is on, so with the sink focused all four characters would act: a cuepoint, the
    // note sheet, a department and TimeWarp. The focused text field is what turns them back into
    // text.
    rig.field->setFocus();
    processEvents();
    QTest::keyClicks(rig.field, QStringLiteral("cn1d"));
    processEvents();
    EXPECT_EQ(rig.field->text(), QStringLiteral("cn1d"));
    EXPECT_FALSE(rig.appState->showNoteCapture());
    EXPECT_TRUE(rig.cues->notes().isEmpty());
    EXPECT_EQ(rig.coordinator->begins, 0);
}

TEST(LiveKeyMonitor, CuepointMarkersAreNumberedAfterTheTakesMarkers)
{
    KeyRig rig;
    rig.appState->setRecording(true);
    // The blanks and the newline are deliberate: the marker keeps this string as it is in
    // ltcTimecode and a trimmed copy in lockedTime.
    rig.appState->timecodeClock().setCurrentLTC(QStringLiteral(" 01:02:03:04\n"));
    rig.buffer->time = 81.5;
    NoteEvent plain;
    plain.id = QUuid::createUuid();
    plain.text = QStringLiteral("a note");
    // Two markers of different kinds and one plain note tell the ways of counting apart: the next
    // number is 3 by markers, but would be 2 by cuepoints alone and 4 by notes.
    rig.cues->setLiveNotes({marker(MarkerKind::marker, "Flag"), plain, marker(MarkerKind::cuepoint, "Cuepoint 1")});

    EXPECT_TRUE(rig.press(Qt::Key_C));
    const QList<NoteEvent> notes = rig.cues->liveNotes();
    ASSERT_EQ(notes.size(), 4);
    const NoteEvent& made = notes.last();
    EXPECT_EQ(made.text, QStringLiteral("Cuepoint 3"));
    EXPECT_TRUE(made.isMarker);
    EXPECT_EQ(made.markerKind, MarkerKind::cuepoint);
    EXPECT_EQ(made.anchorMode, MarkerAnchor::video);
    EXPECT_EQ(made.category, NoteCategory::general);
    EXPECT_DOUBLE_EQ(made.videoTimestamp, 81.5);
    EXPECT_EQ(made.ltcTimecode, QStringLiteral(" 01:02:03:04\n"));
    EXPECT_EQ(made.lockedTime, QStringLiteral("01:02:03:04"));
    EXPECT_FALSE(made.isDone);
    EXPECT_FALSE(made.author.has_value());
    EXPECT_FALSE(made.id.isNull());
}

TEST(LiveKeyMonitor, CuepointWithBlankTimecodeKeepsItAsLockedTime)
{
    // Trimming this timecode would leave nothing, so the locked time keeps the blanks as given
    // instead of becoming empty. The third argument is the number in the text.
    const NoteEvent made = LiveKeyMonitor::makeCuepointMarker(0, QStringLiteral("  "), 1, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(made.lockedTime, QStringLiteral("  "));
    EXPECT_EQ(made.text, QStringLiteral("Cuepoint 1"));
}

TEST(LiveKeyMonitor, TimeWarpKeysStepPlayMuteAndLeave)
{
    KeyRig rig;
    // The state is set directly, without going through the coordinator, because the keys depend on
    // the scrubbing flag and the buffer.
    rig.appState->setTimeshiftScrubbing(true);
    // A fractional rate shows the rounding: a Shift step is one second of frames, 29.97 rounded to
    // 30.
    rig.buffer->fps = 29.97;

    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> frames;  // none: passed on
    };
    // Left is negative and Right positive. Alt or Shift alone changes the size of the step, while
    // Meta, or Shift and Alt together, makes the arrow an ordinary key.
    const Step steps[] = {
        {Qt::Key_Left, Qt::NoModifier, -1},
        {Qt::Key_Right, Qt::NoModifier, 1},
        {Qt::Key_Right, Qt::AltModifier, 10},            // Option
        {Qt::Key_Left, Qt::ShiftModifier, -30},          // a second's worth, rounded
        {Qt::Key_Right, Qt::MetaModifier, std::nullopt}, // Control
        {Qt::Key_Left, Qt::ShiftModifier | Qt::AltModifier, std::nullopt},
    };
    for (const Step& s : steps) {
        rig.buffer->steps.clear();
        const bool taken = rig.press(s.key, s.modifiers);
        EXPECT_EQ(taken, s.frames.has_value()) << s.key << " " << s.modifiers;
        if (s.frames)
            EXPECT_EQ(rig.buffer->steps, QList<int>{*s.frames});
        else
            EXPECT_TRUE(rig.buffer->steps.isEmpty());
    }

    EXPECT_TRUE(rig.press(Qt::Key_Space));
    EXPECT_EQ(rig.buffer->plays, 1);
    // The rate is set by hand because Space chooses by it: the first press found the buffer
    // stopped and played, this one finds it running and pauses.
    rig.buffer->rate = 1;
    EXPECT_TRUE(rig.press(Qt::Key_Space));
    EXPECT_EQ(rig.buffer->pauses, 1);

    // "M" toggles the scrub audio mute whatever is held.
    EXPECT_TRUE(rig.press(Qt::Key_M, Qt::ControlModifier));
    EXPECT_TRUE(rig.buffer->muted);
    EXPECT_TRUE(rig.press(Qt::Key_M));
    EXPECT_FALSE(rig.buffer->muted);

    EXPECT_TRUE(rig.press(Qt::Key_Escape));
    EXPECT_EQ(rig.coordinator->ends, 1);
    EXPECT_FALSE(rig.appState->timeshiftScrubbing());
    // Out of TimeWarp the arrows are the application's again.
    EXPECT_FALSE(rig.press(Qt::Key_Left));
}

TEST(LiveKeyMonitor, CueJumpsSkipCuesWithinAThirdOfASecond)
{
    KeyRig rig;
    rig.appState->setTimeshiftScrubbing(true);
    QList<CueEvent> cues;
    // The cues are given out of order, so a jump has to go by their times and not by the order
    // they were handed over in.
    for (double t : {40.0, 10.0, 20.0, 30.0}) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = t;
        cues.append(cue);
    }
    rig.cues->setLiveCues(cues);
    ASSERT_EQ(rig.cues->cues().size(), 4);

    struct Jump {
        double now;
        int key;
        std::optional<double> target;
    };
    // The rows place the margin between 0.2 and 0.4 seconds. At 20.2 the cue at 20 is too close,
    // so a jump back goes to 10; at 20.4 it is far enough away and becomes the target. The
    // brackets do the same as comma and period.
    const Jump jumps[] = {
        {20.2, Qt::Key_Comma, 10.0},        // 0.2 after a cue: the one before it
        {20.4, Qt::Key_Comma, 20.0},
        {20.2, Qt::Key_Period, 30.0},
        {29.8, Qt::Key_Period, 40.0},       // 0.2 before a cue: the one after it
        {39.8, Qt::Key_Period, std::nullopt},
        {10.1, Qt::Key_BracketLeft, std::nullopt},
        {15.0, Qt::Key_BracketRight, 20.0},
    };
    for (const Jump& j : jumps) {
        rig.buffer->seeks.clear();
        rig.buffer->time = j.now;
        // Taken even when there is nowhere to go.
        EXPECT_TRUE(rig.press(j.key)) << j.now;
        if (j.target)
            EXPECT_EQ(rig.buffer->seeks, QList<double>{*j.target}) << j.now;
        else
            EXPECT_TRUE(rig.buffer->seeks.isEmpty()) << j.now;
    }
}

TEST(LiveKeyMonitor, KeysOfAComponentThatIsGoneDoNothing)
{
    KeyRig rig;
    rig.appState->setRecording(true);
    // The coordinator is destroyed while the monitor stays installed, so the monitor has to notice
    // that it is gone before using it.
    rig.coordinator.reset();
    // "d" needs the coordinator: passed on.
    EXPECT_FALSE(rig.press(Qt::Key_D));
    // TimeWarp keys need the buffer; with it gone they are the application's.
    rig.appState->setTimeshiftScrubbing(true);
    rig.buffer.reset();
    EXPECT_FALSE(rig.press(Qt::Key_Left));
}

TEST(LiveKeyMonitor, DigitKeysMapToTheFirstTenDepartments)
{
    // The function takes the key's text, not its code, and accepts exactly one digit: "12" gives
    // no department rather than that of its first character.
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("1")), NoteCategory::cast);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("3")), NoteCategory::sound);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("4")), NoteCategory::video);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("6")), NoteCategory::pyro);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("7")), NoteCategory::specialEffects);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("0")), NoteCategory::wardrobe);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QStringLiteral("12")), std::nullopt);
    EXPECT_EQ(LiveKeyMonitor::noteCategoryForDigitKey(QString()), std::nullopt);
}

}  // namespace

}  // namespace LiveKeyMonitorTest_cpp
}  // namespace corvallet::test
