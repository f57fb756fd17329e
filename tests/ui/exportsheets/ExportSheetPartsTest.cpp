/*
 * Checks three export sheet widgets by themselves, with no movie file opened. PickerRig gives
 * track names and a track count to an ExportSheetModel and watches the picker follow it, while the
 * routing editor gets its names and slots directly. StripRig gives the strip a known width, so an
 * x position turns into seconds by simple arithmetic, and records what the strip signals during a
 * drag. The editor and the strip keep their own state between steps, so a later drag in a test
 * starts from where the earlier one ended.
 */
#include "export/ExportSheetModel.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/AudioTrackRoutingEditor.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/exportsheets/ExportTimelineView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace ExportSheetPartsTest_cpp {

using namespace corvallet;

namespace {

using Choice = ExportAudioRouting::Choice;

// Members are built top down from one another: folder, defaults, model, picker. They are destroyed
// in reverse, so the picker goes before the model it was built on; keep this order.
struct PickerRig {
    QString folder = test::makeTempDir(QStringLiteral("routing-picker"));
    UserDefaults defaults{folder + QStringLiteral("/d.json")};
    std::unique_ptr<ExportSheetModel> model;
    std::unique_ptr<ExportAudioRoutingPicker> picker;
    // tracks is what the file turns out to hold, names what the sidecar lists; the two may differ
    // in length. With load false the model gets no source facts, which is the state the spinner
    // stands for.
    PickerRig(int tracks, const QStringList& names, Choice preselected = Choice::programDualMono, bool load = true)
    {
        ExportRequest request;
        SidecarData sidecar;
        sidecar.audioTracks = names;
        request.metadata = sidecar;
        request.audio = preselected;
        model = std::make_unique<ExportSheetModel>(request, defaults);
        picker = std::make_unique<ExportAudioRoutingPicker>(*model);
        if (load) {
            // The facts arrive after the picker exists, so the picker has to follow the model and
            // can't just read the tracks once when built.
            ExportSheetModel::SourceFacts facts;
            facts.duration = 10;
            facts.audioTrackCount = tracks;
            model->applyLoaded(facts, std::nullopt);
        }
    }
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < picker->menu()->count(); ++i)
            texts << picker->menu()->itemText(i);
        return texts;
    }
};

}  // namespace

TEST(ExportAudioRoutingPicker, OffersTheRoutingsTheFileAllows)
{
    struct Case {
        int tracks;
        QStringList names;
        QStringList offered;
    };
    // The name LTC, in either case, brings in the timecode routing even with one track, and so do
    // four tracks without such a name; two plain tracks don't get it. The last two choices appear
    // from two tracks on. The lists are compared in menu order.
    const Case cases[] = {
        {1, {"Programme"}, {"Program (dual mono)", "Program only"}},
        {1, {"ltc"}, {"Program (dual mono)", "Program + timecode", "Program only"}},
        {4, {"A", "B", "C", "D"}, {"Program (dual mono)", "Program + timecode", "Program only", "All tracks", "Choose tracks…"}},
        {3, {"A", "B", "LTC"}, {"Program (dual mono)", "Program + timecode", "Program only", "All tracks", "Choose tracks…"}},
        {2, {"A", "B"}, {"Program (dual mono)", "Program only", "All tracks", "Choose tracks…"}},
    };
    for (const Case& c : cases) {
        PickerRig rig(c.tracks, c.names);
        EXPECT_EQ(rig.items(), c.offered) << c.tracks;
    }
}

TEST(ExportAudioRoutingPicker, LoadingNoAudioAndCustomTracks)
{
    PickerRig loading(2, {}, Choice::programDualMono, false);
    EXPECT_TRUE(loading.picker->showsSpinner());
    // Loaded with zero tracks is a different state from not loaded: the spinner goes and a line of
    // text takes its place.
    PickerRig silent(0, {});
    EXPECT_FALSE(silent.picker->showsSpinner());
    EXPECT_EQ(silent.picker->noAudioLine()->text(), QStringLiteral("This recording has no audio tracks."));

    // A preselected routing this file lacks stays chosen, with its help and no item.
    PickerRig unoffered(1, {"Programme"}, Choice::programAndTimecode);
    // -1 is how a QComboBox says that no item is selected.
    EXPECT_EQ(unoffered.picker->menu()->currentIndex(), -1);
    EXPECT_EQ(unoffered.picker->help()->text(),
              QStringLiteral("Program on the left, LTC on the right. For anything that chases timecode."));

    // Six tracks but three names: a blank name and a missing one both fall back to the track's
    // number, counted from 1, so index 5 reads Track 6.
    PickerRig custom(6, {"   ", "Audience", "LTC"}, Choice::custom);
    ASSERT_EQ(custom.picker->trackBoxes().size(), 6);
    EXPECT_EQ(custom.picker->trackBoxes()[0]->text(), QStringLiteral("Track 1"));
    EXPECT_EQ(custom.picker->trackBoxes()[1]->text(), QStringLiteral("Audience"));
    EXPECT_EQ(custom.picker->trackBoxes()[5]->text(), QStringLiteral("Track 6"));
    // isHidden is asked because the picker is never shown: isVisible would be false for the
    // warning in both states.
    EXPECT_FALSE(custom.picker->nothingSelectedWarning()->isHidden());
    custom.picker->trackBoxes()[1]->click();
    EXPECT_TRUE(custom.model->customAudioIndices().contains(1));
    EXPECT_TRUE(custom.picker->nothingSelectedWarning()->isHidden());
    custom.picker->trackBoxes()[1]->click();
    EXPECT_TRUE(custom.model->customAudioIndices().isEmpty());
    EXPECT_FALSE(custom.picker->nothingSelectedWarning()->isHidden());
    // Leaving custom and coming back keeps the picks.
    custom.picker->trackBoxes()[2]->click();
    custom.model->setAudioRouting(Choice::allTracks);
    custom.model->setAudioRouting(Choice::custom);
    EXPECT_TRUE(custom.picker->trackBoxes()[2]->isChecked());
}

TEST(AudioTrackRoutingEditor, DefaultRoutingPutsLTCOnTheRight)
{
    using Slots = AudioTrackRoutingEditor::Slots;
    struct Case {
        QStringList names;
        Slots expected;
    };
    // A slot's position is the output and its value a track index, so {1, 0} sends Programme left
    // and LTC right although LTC is the first track. Three tracks with no LTC name, or with two of
    // them, get the first and the third. An empty list still gives one slot, with nothing in it.
    const Case cases[] = {
        {{"Programme", "Audience", "LTC"}, {0, 2}},
        {{"LTC", "Programme"}, {1, 0}},
        {{"Mic 1", "Mic 2", "Mic 3"}, {0, 2}},
        {{"LTC A", "x", "ltc b"}, {0, 2}},
        {{"Main L", "Main R", "LTC"}, {0, 2}},
        {{"Only"}, {0}},
        {{}, {std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioTrackRoutingEditor::defaultSlots(c.names), c.expected) << c.names.join(',').toStdString();
    EXPECT_EQ(AudioTrackRoutingEditor::outputLabel(0), QStringLiteral("Left"));
    EXPECT_EQ(AudioTrackRoutingEditor::outputLabel(1), QStringLiteral("Right"));
    EXPECT_EQ(AudioTrackRoutingEditor::outputLabel(2), QStringLiteral("Track 3"));
    EXPECT_EQ(AudioTrackRoutingEditor::slotOfTag(-7), std::nullopt);
}

TEST(AudioTrackRoutingEditor, RowsAddRemoveAndLimits)
{
    // One track still allows a second row, but no third. A row that stands alone has no remove
    // button.
    AudioTrackRoutingEditor single({"Only"}, {0});
    EXPECT_TRUE(single.removeButtons().isEmpty());
    EXPECT_TRUE(single.addButton()->isEnabled());
    single.addButton()->click();
    EXPECT_EQ(single.outputSlots().size(), 2);
    EXPECT_FALSE(single.addButton()->isEnabled());

    AudioTrackRoutingEditor five({"1", "2", "3", "4", "5"}, {0, 1, 2, 3});
    EXPECT_TRUE(five.addButton()->isEnabled());
    five.addButton()->click();
    EXPECT_FALSE(five.addButton()->isEnabled());

    // Declared before the editor, because the connected lambda writes to it by reference for as
    // long as the editor lives.
    AudioTrackRoutingEditor::Slots edited;
    AudioTrackRoutingEditor three({"A", "B", "C"}, {0, 2, 1});
    QObject::connect(&three, &AudioTrackRoutingEditor::slotsEdited, [&](const AudioTrackRoutingEditor::Slots& s) { edited = s; });
    // Removing the middle row of {0, 2, 1} closes the gap: track 1 moves up from the third output
    // to the second.
    three.removeButtons()[1]->click();
    QApplication::processEvents();
    EXPECT_EQ(edited, (AudioTrackRoutingEditor::Slots{0, 1}));
    ASSERT_EQ(three.pickers().size(), 2);
    // setCurrentIndex does not emit activated, which QComboBox keeps for a choice made by the
    // user, so the signal is sent by hand. Index 0 is the empty choice and the tracks start at
    // index 1.
    three.pickers()[1]->setCurrentIndex(0);
    emit three.pickers()[1]->activated(0);
    EXPECT_EQ(three.outputSlots(), (AudioTrackRoutingEditor::Slots{0, std::nullopt}));
    EXPECT_EQ(three.pickers()[0]->itemText(1), QStringLiteral("1, A"));
}

// ---- The strip ------------------------------------------------------------------------------

namespace {

// The lambdas capture this, so a rig must stay where it was built. The recorded in and out start
// at the given points, which lets a test see that a handle did not move. Edits are not passed back
// to the strip.
struct StripRig {
    std::unique_ptr<ExportTimelineView> strip = std::make_unique<ExportTimelineView>();
    double in = 0, out = 0, playhead = 0;
    std::pair<double, double> window{0, 0};
    StripRig(double duration, double lower, double upper, double inPoint, double outPoint, int width = 1000)
    {
        strip->resize(width, 84);
        strip->setDuration(duration);
        strip->setWindow(lower, upper);
        strip->setPoints(inPoint, outPoint, 0);
        in = inPoint;
        out = outPoint;
        QObject::connect(strip.get(), &ExportTimelineView::inPointEdited, [this](double t) { in = t; });
        QObject::connect(strip.get(), &ExportTimelineView::outPointEdited, [this](double t) { out = t; });
        QObject::connect(strip.get(), &ExportTimelineView::playheadEdited, [this](double t) { playhead = t; });
        QObject::connect(strip.get(), &ExportTimelineView::windowEdited, [this](double a, double b) { window = {a, b}; });
    }
    // The press decides what is grabbed, so fromX has to be the x of the handle or spot meant. toX
    // may lie outside the strip.
    void drag(double fromX, double toX, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(strip.get(), Qt::LeftButton, modifiers, QPoint(int(fromX), 40));
        // A move names no button of its own; the held left button goes in the buttons argument,
        // which tells a drag from a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(toX, 40), strip->mapToGlobal(QPointF(toX, 40)), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(strip.get(), &move);
        QTest::mouseRelease(strip.get(), Qt::LeftButton, modifiers, QPoint(int(toX), 40));
    }
};

}  // namespace

TEST(ExportTimelineView, HandlesPlayheadAndSnapping)
{
    // 0…100 s over 1000 points: 10 points a second.
    StripRig halfway(100, 0, 100, 40, 42);
    // The handles sit at 400 and 420, so 410 is 10 points from both. The result is 30.0 and not
    // 29.0 because the handle goes to the pointer and does not keep the 10-point offset.
    halfway.drag(410, 300);
    EXPECT_DOUBLE_EQ(halfway.in, 30.0);  // the in handle wins a tie
    StripRig far(100, 0, 100, 40, 60);
    // 800 is 200 points from the nearer handle, so the press moves the playhead and leaves the
    // points alone.
    far.drag(800, 800);
    EXPECT_DOUBLE_EQ(far.playhead, 80.0);
    EXPECT_DOUBLE_EQ(far.in, 40.0);

    StripRig snap(100, 0, 100, 40, 60);
    snap.strip->setMarkers({{QStringLiteral("c1"), 70.0, ExportTimelineView::Marker::Kind::lighting},
                            {QStringLiteral("c2"), 150.0, ExportTimelineView::Marker::Kind::lighting}});
    snap.drag(600, 705);  // 5 points from the marker: snaps
    EXPECT_DOUBLE_EQ(snap.out, 70.0);
    snap.drag(700, 706);  // 6 points: does not
    EXPECT_DOUBLE_EQ(snap.out, 70.6);
    // 702 is 2 points from the marker at 700 and would snap without Alt.
    snap.drag(706, 702, Qt::AltModifier);  // Alt: exact
    EXPECT_DOUBLE_EQ(snap.out, 70.2);

    StripRig limits(100, 0, 100, 40, 60);
    limits.drag(400, 900);
    EXPECT_DOUBLE_EQ(limits.in, 59.5);
    limits.drag(600, 100);
    EXPECT_DOUBLE_EQ(limits.out, 60.0);  // stops minLength after the in point (59.5 + 0.5)

    // The clip is shorter than the 0.5 s minimum, so neither handle has room to move.
    StripRig tiny(0.3, 0, 0.3, 0, 0.3);
    tiny.drag(0, 500);
    EXPECT_DOUBLE_EQ(tiny.in, 0.0);
    tiny.drag(1000, 200);
    EXPECT_DOUBLE_EQ(tiny.out, 0.3);

    // A span of 0: every time at 0, every drag at the lower bound.
    StripRig flat(100, 20, 20, 40, 60);
    EXPECT_DOUBLE_EQ(flat.strip->xPosition(55, 1000), 0.0);
    EXPECT_DOUBLE_EQ(flat.strip->timeAtX(700, 1000), 20.0);
    EXPECT_EQ(flat.strip->accessibleValue(), QStringLiteral("In 40 seconds, out 60 seconds"));
}

TEST(ExportTimelineView, ZoomScrollThumbnailsAndAnEnclosingScrollArea)
{
    StripRig rig(100, 0, 100, 0, 10);
    // 0.5 halves the span and the 0 holds the left edge still. A negative amount widens the
    // window, but no further than the clip.
    EXPECT_EQ(rig.strip->zoomedWindow(0.5, 0), std::make_pair(0.0, 50.0));
    EXPECT_EQ(rig.strip->zoomedWindow(-1, 0.5), std::make_pair(0.0, 100.0));
    EXPECT_EQ(rig.strip->scrolledWindow(10, 10, 0, 1000), rig.strip->zoomedWindow(0.05, 0));  // a tie zooms
    rig.strip->setWindow(20, 40);
    // 100 of 1000 points is a tenth of the 20 s shown, so the window moves 2 s earlier and keeps
    // its span.
    EXPECT_EQ(rig.strip->scrolledWindow(100, 0, 0, 1000), std::make_pair(18.0, 38.0));
    StripRig shortTake(1.5, 0, 1.5, 0, 1);
    EXPECT_EQ(shortTake.strip->zoomedWindow(0.9, 0.5), std::make_pair(0.0, 1.5));

    // Frames are keyed in quarter seconds: 10.75 s is key 43, three from the frame at 40, and 11.0
    // s is key 44, too far for it to stand in.
    QHash<int, QImage> frames;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    frames.insert(40, red);  // 10 s
    rig.strip->setFrames(frames);
    EXPECT_TRUE(rig.strip->thumbnailImage(10.75).has_value());   // three quarters away
    EXPECT_FALSE(rig.strip->thumbnailImage(11.0).has_value());   // four
    EXPECT_FALSE(StripRig(10, 0, 10, 0, 1).strip->thumbnailImage(5).has_value());

    // Inside a scroll area the wheel scrolls the sheet until the person
    // clicked into the strip; then it zooms the strip and the area stays put.
    QScrollArea area;
    // The area takes ownership of content through setWidget, and the layout gives the strip to
    // content, so neither is deleted here.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* strip = new ExportTimelineView;
    strip->setDuration(100);
    strip->setWindow(0, 100);
    // The space above and below leaves the scroll bar room to move from 500 in both directions.
    layout->addSpacing(600);
    layout->addWidget(strip);
    layout->addSpacing(600);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(400, 300);
    area.show();
    area.verticalScrollBar()->setValue(500);
    QApplication::processEvents();
    // Keyboard focus needs an active window, and the hasFocus wait further down relies on that.
    area.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return area.isActiveWindow(); }));
    const QPointF at = strip->rect().center();
    // Forty notches of 120 units in one event, enough to show plainly. A wheel event the strip
    // ignores passes on to its parents, which is how the area comes to scroll.
    const auto turn = [&] {
        QWheelEvent wheel(at, strip->mapToGlobal(at), QPoint(), QPoint(0, 120 * 40), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &wheel);
    };
    turn();
    EXPECT_NE(area.verticalScrollBar()->value(), 500);
    EXPECT_DOUBLE_EQ(strip->window().second - strip->window().first, 100.0);
    area.verticalScrollBar()->setValue(500);
    QApplication::processEvents();
    strip->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return strip->hasFocus(); }));
    const int before = area.verticalScrollBar()->value();
    turn();
    EXPECT_EQ(area.verticalScrollBar()->value(), before);
    EXPECT_LT(strip->window().second - strip->window().first, 100.0);
}

TEST(ExportTimelineView, OffWindowMarkersPinchAndTheDrawnSelection)
{
    // The window shows 20…40 s over 1000 points: 50 points a second.
    StripRig rig(100, 20, 40, 25, 30);
    rig.strip->setMarkers({{QStringLiteral("c1"), 45.0, ExportTimelineView::Marker::Kind::lighting}});
    // Dragged past the right edge to where 45 s would be: snaps to the unseen marker.
    rig.drag(500, 1252);
    // 1252 points is 45.04 s, 2 points from where the marker would be drawn.
    EXPECT_DOUBLE_EQ(rig.out, 45.0);
    // The playhead dragged past the left edge keeps the scale, never below 0.
    rig.drag(700, -2000);
    // 2000 points to the left of 20 s would be -20 s.
    EXPECT_DOUBLE_EQ(rig.playhead, 0.0);

    // A pinch zooms around the pointer and is taken by the strip.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(0, 40),
                              QPointF(0, 40), rig.strip->mapToGlobal(QPointF(0, 40)), 0.5, QPointF());
    QApplication::sendEvent(rig.strip.get(), &pinch);
    EXPECT_TRUE(pinch.isAccepted());
    // 0.5 halves the 20 s span, and the pointer at x 0 keeps the left edge at 20 s.
    EXPECT_EQ(rig.window, std::make_pair(20.0, 30.0));

    // A range before the window draws a selection 1 point wide at the left edge.
    StripRig before(100, 50, 60, 10, 20, 400);
    QImage picture(before.strip->size(), QImage::Format_ARGB32);
    picture.fill(Qt::black);
    before.strip->render(&picture);
    const QColor edge = picture.pixelColor(0, 40);
    const QColor inside = picture.pixelColor(200, 40);
    EXPECT_GT(edge.blue(), inside.blue());
    // A range after the window draws none.
    StripRig after(100, 0, 10, 50, 60, 400);
    QImage plain(after.strip->size(), QImage::Format_ARGB32);
    plain.fill(Qt::black);
    after.strip->render(&plain);
    // The last column matches the middle one, so there is no sliver at the right edge.
    EXPECT_EQ(plain.pixelColor(399, 40), plain.pixelColor(200, 40));
}

}  // namespace ExportSheetPartsTest_cpp
