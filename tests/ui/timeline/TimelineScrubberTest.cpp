#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Motion.h"
#include "ui/timeline/TimelineControlBar.h"
#include "ui/timeline/TimelineFloatingCard.h"
#include "ui/timeline/TimelinePlayheadLayer.h"
#include "ui/timeline/TimelineScrubber.h"
#include "ui/timeline/TimelineSettingsKeys.h"
#include "ui/timeline/TimelineTracksPopover.h"
#include "ui/timeline/TrackpadScrubCatcher.h"
#include "playback/WaveformDetailStore.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace TimelineScrubberTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 800;

CueEvent lxCue(double t, double number, std::optional<int> sequence = std::nullopt)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.videoTimestamp = t;
    c.cueNumber = number;
    c.source = CueSource::grandMA3;
    c.ma3SequenceNumber = sequence;
    return c;
}

CueEvent spanCue(double t, std::optional<double> end, CueSource source)
{
    CueEvent c = lxCue(t, 1);
    c.source = source;
    c.endVideoTimestamp = end;
    return c;
}

NoteEvent noteAt(double t, std::optional<MarkerKind> kind = std::nullopt)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = t;
    n.text = QStringLiteral("note");
    n.markerKind = kind;
    n.isMarker = kind.has_value();
    return n;
}

// Red, green and blue dominance of a sampled pixel.
bool isReddish(QColor c) { return c.red() > c.green() + 40 && c.red() > c.blue() + 40; }
bool isBluish(QColor c) { return c.blue() > c.red() + 40 && c.blue() > 100; }
bool isCyanish(QColor c) { return c.green() > c.red() + 30 && c.blue() > c.red() + 30; }
bool isGreenish(QColor c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 20; }

int countIn(const QImage& img, QRect area, bool (*pred)(QColor))
{
    int n = 0;
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pred(img.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// How much blue stands over red across `area`: grows with a glow's opacity,
// an outline's width and a block's scale.
long blueWeight(const QImage& img, QRect area)
{
    long n = 0;
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::max(0, c.blue() - c.red()) * c.alpha() / 255;
        }
    return n;
}

class TimelineScrubberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Motion::setEnabled(false);
        defaults = std::make_unique<UserDefaults>(
            QDir(test::makeTempDir(QStringLiteral("timeline"))).filePath(QStringLiteral("d.json")));
        w = std::make_unique<TimelineScrubber>(*defaults, scheduler);
        in.duration = 100;
        in.fps = 25;
        in.onSeek = [this](double t) { seeks.push_back(t); };
        in.onScrubPreview = [this](double t) { previews.push_back(t); };
        in.onSelectCue = [this](const CueEvent& c) { selected.push_back(c.id); };
    }

    void apply()
    {
        w->setInputs(in);
        w->resize(kWidth, w->height());
    }

    QImage grab(const char* name)
    {
        return test::grabToPng(*w, QString::fromLatin1(name), QSize(kWidth, w->height()));
    }

    // A copy: the layout is rebuilt whenever the timeline lays itself out
    // again (new inputs, a resize, being shown), which frees the rows a
    // reference would still point at.
    TimelineLaneLayout::Row row(TimelineLaneLayout::Kind kind) const
    {
        const auto* r = w->laneLayout().find(kind);
        EXPECT_NE(r, nullptr);
        return r ? *r : TimelineLaneLayout::Row{};
    }

    void click(QPointF p)
    {
        QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w.get(), &release);
    }

    void hover(QPointF p)
    {
        QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &move);
    }

    // The person clicks into the timeline at `p` (in the playback screen,
    // the column it lies in takes the focus from the click), its window
    // active with the focus the window gave it on the way.
    void pickUp(QPointF p)
    {
        w->setFocusPolicy(Qt::ClickFocus);
        w->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return w->isActiveWindow() && w->hasFocus(); }));
        click(p);
        hover(p);
    }

    bool wheel(QWidget& target, QPointF p, QPoint angle, Qt::KeyboardModifiers mods)
    {
        QWheelEvent ev(p, target.mapToGlobal(p), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&target, &ev);
        return ev.isAccepted();
    }

    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TimelineScrubber> w;
    TimelineScrubberInputs in;
    std::vector<double> seeks;
    std::vector<double> previews;
    std::vector<QUuid> selected;
};

// ---- Heights ------------------------------------------------------------------

TEST_F(TimelineScrubberTest, TheBareStackIs136PointsAndEachLaneAddsItsRow)
{
    apply();
    EXPECT_EQ(w->height(), 136);
    in.notes = {noteAt(5)};
    apply();
    EXPECT_EQ(w->height(), 136 + 19);
    in.notes.append(noteAt(6, MarkerKind::cuepoint));
    apply();
    EXPECT_EQ(w->height(), 136 + 38);
}

TEST_F(TimelineScrubberTest, FiveOverlappingMediaSpansFoldToThreeRows)
{
    for (int i = 0; i < 5; ++i)
        in.mediaSpans << spanCue(i, 50, CueSource::qlab);
    apply();
    ASSERT_TRUE(w->mediaCollapsed());
    EXPECT_DOUBLE_EQ(row(TimelineLaneLayout::Kind::media).height, 58);
    w->toggleMediaFold();
    EXPECT_DOUBLE_EQ(row(TimelineLaneLayout::Kind::media).height, 94);
    EXPECT_EQ(defaults->object(QStringLiteral("corvallet.timeline.mediaCollapsed")), QVariant(false));
    // The fold control sits on the lane and folds it again.
    const auto media = row(TimelineLaneLayout::Kind::media);
    click(QPointF(40, media.y + 10));
    EXPECT_DOUBLE_EQ(row(TimelineLaneLayout::Kind::media).height, 58);
}

// ---- Painted lanes ------------------------------------------------------------

TEST_F(TimelineScrubberTest, ABackwardCueIsPaintedRedAtItsTime)
{
    // At 8 points a second: cues at 10, 30 and 50 s stand at x 80, 240, 400.
    in.cues = {lxCue(10, 1), lxCue(30, 2), lxCue(50, 1.5)};
    apply();
    const QImage img = grab("timeline-backward-cue");
    const auto lx = row(TimelineLaneLayout::Kind::lx);
    const QRect backward(405, int(lx.y) + 6, 30, 12);
    const QRect plain(245, int(lx.y) + 6, 30, 12);
    EXPECT_GT(countIn(img, backward, isReddish), 150);
    EXPECT_EQ(countIn(img, plain, isReddish), 0);
    // Nothing is drawn where no cue stands.
    EXPECT_EQ(countIn(img, QRect(600, int(lx.y) + 6, 100, 12), isReddish), 0);
}

TEST_F(TimelineScrubberTest, ZoomedInTheWindowDecidesWhereACueIsDrawn)
{
    in.cues = {lxCue(10, 1), lxCue(30, 2), lxCue(50, 1.5)};
    in.currentTime = 50;
    apply();
    w->zoomBy(4);  // 25 s around 50: 37.5 ... 62.5, 32 points a second
    EXPECT_DOUBLE_EQ(w->viewport().viewStart, 37.5);
    const QImage img = grab("timeline-zoomed");
    const auto lx = row(TimelineLaneLayout::Kind::lx);
    // The backward cue at 50 s now stands at x 400; the window holds nothing else.
    EXPECT_GT(countIn(img, QRect(405, int(lx.y) + 6, 30, 12), isReddish), 150);
    EXPECT_EQ(countIn(img, QRect(60, int(lx.y) + 6, 200, 12), isReddish), 0);
}

TEST_F(TimelineScrubberTest, TheWaveformIsBlueUpToThePlayhead)
{
    in.waveformBins = QList<float>(400, 1.0f);
    in.currentTime = 50;
    apply();
    const QImage img = grab("timeline-waveform");
    const auto wave = row(TimelineLaneLayout::Kind::waveform);
    const int cy = int(wave.y + wave.height / 2);
    EXPECT_TRUE(isBluish(img.pixelColor(200, cy)));
    EXPECT_FALSE(isBluish(img.pixelColor(600, cy)));
    EXPECT_GT(img.pixelColor(600, cy).lightness(), img.pixelColor(600, int(wave.y) + 1).lightness());
    // A clock update alone moves the played part (only those rows redraw).
    in.currentTime = 80;
    apply();
    const QImage later = grab("timeline-waveform-later");
    EXPECT_TRUE(isBluish(later.pixelColor(600, cy)));
    EXPECT_FALSE(isBluish(later.pixelColor(700, cy)));
}

TEST_F(TimelineScrubberTest, AMoveWhollyBeforeTheWindowIsNotPiledAtTheLeadingEdge)
{
    in.psnCues = {spanCue(5, 8, CueSource::psn), spanCue(60, 70, CueSource::psn)};
    in.audioCues = {spanCue(5, std::nullopt, CueSource::audioConsole), spanCue(65, std::nullopt, CueSource::theatreMix)};
    in.currentTime = 60;
    apply();
    w->zoomBy(4);  // 47.5 ... 72.5
    const QImage img = grab("timeline-psn");
    const auto psn = row(TimelineLaneLayout::Kind::psn);
    // Leading 6 points: only the lane tag's grey, no cyan block.
    EXPECT_EQ(countIn(img, QRect(0, int(psn.y) + 2, 3, 16), isCyanish), 0);
    // The move in the window is drawn from 60 s (x 400) to 70 s (x 720).
    EXPECT_GT(countIn(img, QRect(420, int(psn.y) + 2, 280, 16), isCyanish), 100);
    // Likewise a scene recall long before the window leaves the AUDIO lane's
    // leading edge empty (beside its tag), while the one at 65 s (x 560) shows.
    const auto audio = row(TimelineLaneLayout::Kind::audio);
    EXPECT_EQ(countIn(img, QRect(38, int(audio.y) + 1, 8, 2), isCyanish), 0);
    EXPECT_GT(countIn(img, QRect(540, int(audio.y) + 1, 40, 2), isCyanish), 20);
}

TEST_F(TimelineScrubberTest, ACuepointIsDrawnWhereItResolvesWhateverItsStoredTime)
{
    NoteEvent cp = noteAt(10, MarkerKind::cuepoint);
    in.notes = {cp};
    in.cuepointVideoTime = [](const NoteEvent&) { return std::optional<double>(80); };
    in.currentTime = 80;
    apply();
    w->zoomBy(5);  // 70 ... 90: the stored 10 s lies far outside
    const QImage img = grab("timeline-cuepoint");
    const auto cues = row(TimelineLaneLayout::Kind::cuepoints);
    EXPECT_GT(countIn(img, QRect(395, int(cues.y) + 2, 10, 14), isGreenish), 30);
    // A click on it seeks to the resolved time.
    click(QPointF(400, cues.y + 6));
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks.back(), 80);
}

// ---- Seeking and selecting -------------------------------------------------------

TEST_F(TimelineScrubberTest, AClickSeeksOnceAndSelectsACueWithin1Point8Percent)
{
    const CueEvent near = lxCue(51, 3);
    in.cues = {near};
    apply();
    // x 400 is 50 s; the cue lies 1 s away, within 1.8 s.
    click(QPointF(400, row(TimelineLaneLayout::Kind::waveform).y + 5));
    ASSERT_EQ(previews.size(), 1u);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(previews[0], 50);
    EXPECT_DOUBLE_EQ(seeks[0], 50);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], near.id);
    // 2 s away is too far.
    click(QPointF(392, row(TimelineLaneLayout::Kind::waveform).y + 5));
    EXPECT_EQ(seeks.size(), 2u);
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(TimelineScrubberTest, AMediaSpanClickLandsTwoAndAHalfFramesIn)
{
    in.mediaSpans = {spanCue(20, 40, CueSource::qlab)};
    apply();
    click(QPointF(240, row(TimelineLaneLayout::Kind::media).y + 10));
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_NEAR(seeks[0], 20.1, 1e-9);
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(TimelineScrubberTest, DraggingACuepointMovesItThroughTheHost)
{
    NoteEvent cp = noteAt(50, MarkerKind::cuepoint);
    in.notes = {cp};
    std::vector<std::pair<QUuid, double>> moves;
    in.onMoveCuepoint = [&](const QUuid& id, double t) { moves.emplace_back(id, t); };
    apply();
    const double y = row(TimelineLaneLayout::Kind::cuepoints).y + 6;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, y), QPointF(400, y), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.get(), &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(480, y), QPointF(480, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(480, y), QPointF(480, y), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w.get(), &release);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, cp.id);
    EXPECT_DOUBLE_EQ(moves[0].second, 60);
    EXPECT_TRUE(seeks.empty());
}

// ---- Wheel ---------------------------------------------------------------------

TEST_F(TimelineScrubberTest, CtrlWheelZoomsAroundThePointerOnlyOverThisTimeline)
{
    w->show();
    apply();
    ASSERT_TRUE(w->isWheelMonitorInstalled());
    const QPointF p(200, row(TimelineLaneLayout::Kind::waveform).y + 5);
    hover(p);
    // Not yet clicked into: the wheel zooms nothing.
    wheel(*w, p, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
    ASSERT_NO_FATAL_FAILURE(pickUp(p));
    wheel(*w, p, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(w->viewport().zoomLevel, std::exp(0.08), 1e-9);
    // The time under the pointer (25 s) stays under it.
    EXPECT_NEAR(w->viewport().timeForX(200, kWidth), 25, 1e-9);

    // A stale hover must not zoom from another window.
    QWidget other;
    other.resize(300, 200);
    other.show();
    const double zoom = w->viewport().zoomLevel;
    wheel(other, QPointF(50, 50), QPoint(0, 120), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, zoom);
    w->hide();
    EXPECT_FALSE(w->isWheelMonitorInstalled());
}

TEST_F(TimelineScrubberTest, PlainWheelOverAnUnzoomedTimelinePassesOn)
{
    w->show();
    apply();
    const QPointF p(200, 40);
    hover(p);
    EventMonitor::Event e;
    QWheelEvent ev(p, w->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    e.type = EventMonitor::Type::ScrollWheel;
    e.event = &ev;
    e.window = w.get();
    e.globalPosition = w->mapToGlobal(p);
    EXPECT_FALSE(w->handleWheelEvent(e));
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
}

// ---- Following, activity and the playhead ------------------------------------------

TEST_F(TimelineScrubberTest, TheActiveCueFlashesForHalfASecond)
{
    const CueEvent a = lxCue(10, 1), b = lxCue(20, 2);
    in.cues = {a, b};
    in.currentTime = 12;
    apply();
    EXPECT_EQ(w->activity().activeCueID(), a.id);
    EXPECT_EQ(w->activity().flashCueID(), a.id);
    scheduler.advance(300ms);
    in.currentTime = 21;
    apply();
    EXPECT_EQ(w->activity().flashCueID(), b.id);
    // The first flash's timer does not clear the second.
    scheduler.advance(250ms);
    EXPECT_EQ(w->activity().flashCueID(), b.id);
    scheduler.advance(250ms);
    EXPECT_FALSE(w->activity().flashCueID().has_value());
}

TEST_F(TimelineScrubberTest, TheZoomedWindowFollowsThePlayhead)
{
    in.duration = 400;
    apply();
    w->zoomBy(4);
    w->fit();
    in.currentTime = 0;
    apply();
    w->zoomInStep();
    for (int i = 0; i < 5; ++i)
        w->zoomInStep();  // 1.25^6 ≈ 3.8
    const double span = w->viewport().visibleSpan();
    in.currentTime = span * 0.9;
    apply();
    EXPECT_NEAR(w->viewport().viewStart, span * 0.9 - span / 2, 1e-9);
}

TEST_F(TimelineScrubberTest, ThePlayheadLayerTicksOnlyWhilePlaying)
{
    w->show();
    in.currentTime = 10;
    apply();
    EXPECT_FALSE(w->playheadLayer()->isRunning());
    EXPECT_DOUBLE_EQ(w->animatedPlayheadTime(scheduler.clock().nowSeconds() + 5), 10);
    in.isPlaying = true;
    apply();
    EXPECT_TRUE(w->playheadLayer()->isRunning());
    // Between reports the playhead moves on at real-time speed, up to the end.
    EXPECT_NEAR(w->animatedPlayheadTime(scheduler.clock().nowSeconds() + 2), 12, 1e-9);
    EXPECT_DOUBLE_EQ(w->animatedPlayheadTime(scheduler.clock().nowSeconds() + 500), 100);
    // Six display frames later (about 0.1 s).
    scheduler.advance(std::chrono::nanoseconds(16'666'667) * 6);
    ASSERT_TRUE(w->playheadLayer()->lastX().has_value());
    EXPECT_NEAR(*w->playheadLayer()->lastX(), 10.1 * 8, 0.01);
    in.isPlaying = false;
    apply();
    EXPECT_FALSE(w->playheadLayer()->isRunning());
}

// ---- Floating cards never take the pointer ------------------------------------------

TEST_F(TimelineScrubberTest, HoverCardAndTracksListNeverGrabThePointer)
{
    w->show();
    in.thumbnailProvider = [](double, std::function<void(std::optional<QImage>)> done) {
        QImage img(32, 18, QImage::Format_RGB32);
        img.fill(Qt::red);
        done(img);
    };
    in.hoverTimecode = [](double) { return QStringLiteral("10:00:00:00"); };
    in.audioLanes = {TimelineAudioLane{0, QStringLiteral("Programme"), false, false, false, false, {}, {}},
                     TimelineAudioLane{1, QStringLiteral("Band"), false, false, false, false, {}, {}}};
    int toggled = -1;
    in.onToggleLaneShown = [&](int r) { toggled = r; };
    apply();
    hover(QPointF(400, 40));
    ASSERT_TRUE(w->hoverCard()->isPresented());
    EXPECT_TRUE(w->hoverCard()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(w->hoverCard()->isWindow());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(w->hover().hoverThumbKey, 50);
    EXPECT_TRUE(w->hover().hoverThumb.has_value());

    const auto wave = row(TimelineLaneLayout::Kind::waveform);
    const auto pill = w->hitAt(QPointF(kWidth - 10, wave.y + wave.height / 2));
    ASSERT_TRUE(pill.has_value());
    ASSERT_EQ(pill->kind, TimelineScrubber::HitKind::tracksPill);
    click(pill->rect.center());
    EXPECT_TRUE(w->showTracksList());
    EXPECT_TRUE(w->tracksPopover()->isPresented());
    EXPECT_FALSE(w->tracksPopover()->isWindow());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    ASSERT_EQ(w->tracksPopover()->boxes().size(), 1);
    w->tracksPopover()->boxes()[0]->click();
    EXPECT_EQ(toggled, 1);
    EXPECT_FALSE(w->tracksPopover()->boxes()[0]->isChecked());  // follows the host
    // Turning hover thumbnails off in the preferences hides the card at once.
    defaults->set(QStringLiteral("playback.hoverThumbnails"), false);
    EXPECT_FALSE(w->hoverCard()->isPresented());
    defaults->set(QStringLiteral("playback.hoverThumbnails"), true);
    EXPECT_TRUE(w->hoverCard()->isPresented());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.get(), &leave);
    EXPECT_FALSE(w->hoverCard()->isPresented());
}

TEST_F(TimelineScrubberTest, FoldingSecondaryTracksIsRememberedPerProject)
{
    in.cues = {lxCue(1, 1, 1), lxCue(2, 1, 2), lxCue(3, 2, 2), lxCue(4, 1, 3)};
    in.lxFoldScope = QStringLiteral("/shows/a.qvshow");
    apply();
    EXPECT_DOUBLE_EQ(row(TimelineLaneLayout::Kind::lx).height, 28 * 3);
    w->toggleLXFold();
    EXPECT_DOUBLE_EQ(row(TimelineLaneLayout::Kind::lx).height, 28 * 2);
    EXPECT_EQ(defaults->dictionaryValue(QString::fromLatin1(TimelineSettingsKeys::lxSecondaryCollapsed))->value(*in.lxFoldScope), true);
    // Another widget for the same project starts folded.
    TimelineScrubber again(*defaults, scheduler);
    again.setInputs(in);
    again.show();
    EXPECT_TRUE(again.lxSecondaryCollapsed());
    w->toggleLXFold();
    EXPECT_FALSE(defaults->dictionaryValue(QString::fromLatin1(TimelineSettingsKeys::lxSecondaryCollapsed))->contains(*in.lxFoldScope));
}

TEST_F(TimelineScrubberTest, TheControlBarZoomsAndFiresLoopCommands)
{
    int loops = 0;
    in.onToggleLoop = [&] { ++loops; };
    apply();
    w->controlBar()->button(QStringLiteral("plus.magnifyingglass"))->click();
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1.25);
    w->controlBar()->button(QStringLiteral("Fit"))->click();
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
    w->controlBar()->button(QStringLiteral("repeat"))->click();
    EXPECT_EQ(loops, 1);
    // A loop command the host did not give does nothing.
    w->controlBar()->button(QStringLiteral("xmark.circle"))->click();
    in.currentTime = 62.5;
    apply();
    EXPECT_EQ(w->controlBar()->readout()->text(), QStringLiteral("00:01:02:12"));
}

TEST_F(TimelineScrubberTest, TheZoomNotificationZoomsAndIgnoresUnknownActions)
{
    in.currentTime = 50;
    apply();
    w->handleZoomNotification(QStringLiteral("in"));
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1.5);
    w->handleZoomNotification(QStringLiteral("sideways"));
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1.5);
    w->handleZoomNotification(QStringLiteral("fit"));
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
}

// ---- Trackpad scrubbing through the timeline's catcher ----------------------------------

TEST_F(TimelineScrubberTest, APhaselessSidewaysWheelScrubsAndCommitsWhenIdle)
{
    std::vector<TrackpadScrubAction> actions;
    TrackpadScrubConfig config;
    config.isEnabled = [] { return true; };
    config.sensitivity = 1;
    config.playhead = [] { return 10.0; };
    config.duration = [] { return 100.0; };
    config.perform = [&](const TrackpadScrubAction& a) { actions.push_back(a); };
    in.trackpadScrub = config;
    w->show();
    apply();
    ASSERT_NE(w->scrubCatcher(), nullptr);
    EXPECT_TRUE(w->scrubCatcher()->isMonitoring());
    const QPointF p(300, 40);
    // Not yet clicked into: the wheel moves no playhead.
    wheel(*w, p, QPoint(120, 0), Qt::NoModifier);
    EXPECT_TRUE(actions.empty());
    ASSERT_NO_FATAL_FAILURE(pickUp(p));
    wheel(*w, p, QPoint(120, 0), Qt::NoModifier);
    wheel(*w, p, QPoint(120, 0), Qt::NoModifier);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_TRUE(actions[0].starting);
    EXPECT_NEAR(actions[0].to, 10.64, 1e-9);
    EXPECT_FALSE(actions[1].starting);
    EXPECT_NEAR(actions[1].to, 11.28, 1e-9);
    scheduler.advance(199ms);
    EXPECT_EQ(actions.size(), 2u);
    scheduler.advance(1ms);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[2].kind, TrackpadScrubAction::Kind::commit);
    EXPECT_NEAR(actions[2].to, 11.28, 1e-9);
    // Zoomed in, the wheel is the timeline's: the host is not asked at all.
    bool asked = false;
    in.trackpadScrub->isEnabled = [&] {
        asked = true;
        return true;
    };
    apply();
    w->zoomBy(2);
    wheel(*w, p, QPoint(120, 0), Qt::NoModifier);
    EXPECT_FALSE(asked);
    EXPECT_EQ(actions.size(), 3u);
}

}  // namespace

namespace {

// The playback screen answers a seek by handing in new inputs at once.
TEST_F(TimelineScrubberTest, AHostThatRebuildsInsideACallbackIsSafe)
{
    const CueEvent near = lxCue(50.5, 3);
    in.cues = {near};
    in.mediaSpans = {spanCue(20, 40, CueSource::qlab)};
    in.onSeek = [this](double t) {
        seeks.push_back(t);
        TimelineScrubberInputs next = in;
        next.currentTime = t;
        next.onSeek = {};
        w->setInputs(next);
    };
    apply();
    click(QPointF(400, row(TimelineLaneLayout::Kind::waveform).y + 5));
    EXPECT_EQ(seeks.size(), 1u);
    EXPECT_EQ(selected.size(), 1u);
    apply();
    click(QPointF(240, row(TimelineLaneLayout::Kind::media).y + 10));
    EXPECT_EQ(seeks.size(), 2u);
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_DOUBLE_EQ(w->inputs().currentTime, seeks.back());
}

}  // namespace

namespace {

// Every lane at once: the rows stack in order and each control answers.
TEST_F(TimelineScrubberTest, AFullTakeDrawsEveryLaneAndItsControlsAnswer)
{
    in.showSpans = {ShowSpan{ShowSpan::Kind::act, QStringLiteral("Act 1"), 5, 45},
                    ShowSpan{ShowSpan::Kind::interval, QStringLiteral("Interval"), 45, 60}};
    in.ltcMarkers = {LTCMarker{10, QStringLiteral("10:00:00:00")}, LTCMarker{20, QStringLiteral("10:00:10:00")}};
    in.ltcSections = {LTCSection{QUuid::createUuid(), 10, 70, QStringLiteral("10:00:00:00"), QStringLiteral("10:01:00:00")}};
    in.timecodeSections = {TimecodeSection{QUuid::createUuid(), QStringLiteral("Act 1"), 36000, 39600, {}}};
    in.cues = {lxCue(10, 1, 1), lxCue(30, 2, 1), lxCue(40, 1, 2)};
    in.mediaSpans = {spanCue(20, 40, CueSource::qlab), spanCue(25, 35, CueSource::millumin)};
    in.audioCues = {spanCue(50, std::nullopt, CueSource::audioConsole)};
    in.psnCues = {spanCue(60, 70, CueSource::psn)};
    in.notes = {noteAt(15), noteAt(65, MarkerKind::cuepoint)};
    in.waveformBins = QList<float>(200, 0.6f);
    in.audioLanes = {TimelineAudioLane{0, QStringLiteral("Programme"), false, false, false, false, {}, QStringLiteral("Routed to Main")},
                     TimelineAudioLane{1, QStringLiteral("Band"), true, true, false, true, {}, QStringLiteral("Not routed to any output")}};
    in.loopIn = 30;
    in.loopOut = 50;
    in.isLooping = true;
    in.lastPlayStart = PlayStartMark{70, QStringLiteral("10:01:00:00")};
    in.currentTime = 35;
    std::vector<int> mutes, solos;
    in.onToggleLaneMute = [&](int r) { mutes.push_back(r); };
    in.onToggleLaneSolo = [&](int r) { solos.push_back(r); };
    apply();
    // 136 + span bar 12 + LTC 29 + LX second row 28 + media 2 rows 41 + audio 21
    // + notes 19 + cues 19 + PSN 23 + one track lane 26.
    EXPECT_EQ(w->height(), 136 + 12 + 29 + 28 + 41 + 21 + 19 + 19 + 23 + 26);
    const QImage img = grab("timeline-full");
    EXPECT_FALSE(img.isNull());

    using K = TimelineScrubber::HitKind;
    const auto ltc = row(TimelineLaneLayout::Kind::ltcBand);
    auto hit = w->hitAt(QPointF(300, ltc.y + 10));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->kind, K::ltcCard);
    click(QPointF(300, ltc.y + 10));
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks.back(), 10);  // the card seeks to its start
    // The last-play-start button seeks exactly to its mark.
    click(QPointF(560, 12 + 4));
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(seeks.back(), 70);
    // The track lane's badges call with its row.
    const auto track = row(TimelineLaneLayout::Kind::trackLane);
    click(QPointF(11, track.y + track.height / 2));
    click(QPointF(28, track.y + track.height / 2));
    EXPECT_EQ(mutes, std::vector<int>{1});
    EXPECT_EQ(solos, std::vector<int>{1});
    // Hovering a header shows its route.
    hover(QPointF(11, track.y + track.height / 2));
    EXPECT_EQ(w->hoveredLaneRow(), std::optional<int>(1));
    // Zoomed in, the badge fits again.
    w->zoomInStep();
    const auto badge = w->hitAt(QPointF(kWidth - 12, 8));
    ASSERT_TRUE(badge.has_value());
    EXPECT_EQ(badge->kind, K::zoomBadge);
    click(badge->rect.center());
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
    // Hovering a media span shows its card just below the ruler.
    const auto media = row(TimelineLaneLayout::Kind::media);
    hover(QPointF(180, media.y + 10));
    ASSERT_TRUE(w->hoverMediaSpan().has_value());
    EXPECT_TRUE(w->spanTooltip()->isPresented());
    EXPECT_EQ(w->spanTooltip()->geometryInOwner().top(), 24 + 1 + 8);
    // A note flag shows its card above the notes lane.
    const auto notes = row(TimelineLaneLayout::Kind::notes);
    hover(QPointF(120, notes.y + 8));
    ASSERT_TRUE(w->hoverNoteID().has_value());
    EXPECT_TRUE(w->noteCard()->isPresented());
    // Its arrow's tip rests on the flag's top edge, 1 point into the lane.
    EXPECT_EQ(w->noteCard()->geometryInOwner().bottom() + 1, int(notes.y + 1));
    EXPECT_FALSE(w->spanTooltip()->isPresented());
    // A cue block inside an LTC stretch shows the cue tooltip above the stack,
    // centred on the block's x.
    const auto lx = row(TimelineLaneLayout::Kind::lx);
    hover(QPointF(100, lx.y + 12));
    ASSERT_TRUE(w->hover().hoverCue.has_value());
    EXPECT_DOUBLE_EQ(w->hover().hoverX, 80);
    EXPECT_TRUE(w->cueTooltip()->isPresented());
    EXPECT_EQ(w->cueTooltip()->geometryInOwner().top(), -(24 + 8));
}

}  // namespace

namespace {

// Media and automation spans each have their own card: an automation card
// stays when the pointer leaves the timeline from its span, and a media span
// hovered afterwards shows its card beside it.
TEST_F(TimelineScrubberTest, TheMediaAndAutomationCardsFollowTheirOwnHovers)
{
    w->show();
    CueEvent move = spanCue(50, 60, CueSource::psn);
    move.cueNumber = 7;
    in.psnCues = {move};
    in.mediaSpans = {spanCue(10, 30, CueSource::qlab)};
    apply();
    const TimelineLaneLayout::Row psn = row(TimelineLaneLayout::Kind::psn);
    const TimelineLaneLayout::Row media = row(TimelineLaneLayout::Kind::media);
    hover(QPointF(440, psn.y + 10));
    ASSERT_TRUE(w->hoverPSNSpan().has_value());
    EXPECT_TRUE(w->psnTooltip()->isPresented());
    EXPECT_FALSE(w->spanTooltip()->isPresented());
    // Centred on the span (x 400 ... 480), 240 wide.
    EXPECT_EQ(w->psnTooltip()->geometryInOwner().left(), 440 - 120);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.get(), &leave);
    EXPECT_TRUE(w->psnTooltip()->isPresented());
    hover(QPointF(160, media.y + 10));
    EXPECT_TRUE(w->spanTooltip()->isPresented());
    EXPECT_TRUE(w->psnTooltip()->isPresented());
    EXPECT_TRUE(w->psnTooltip()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Moving off a span the pointer entered clears that span's card.
    hover(QPointF(440, psn.y + 10));
    hover(QPointF(700, psn.y + 10));
    EXPECT_FALSE(w->psnTooltip()->isPresented());
    EXPECT_FALSE(w->spanTooltip()->isPresented());
}

// The note card hangs over its flag with an arrow pointing at it; near the
// edge the card stays inside and the arrow moves to keep pointing.
TEST_F(TimelineScrubberTest, TheNoteCardsArrowPointsAtItsFlag)
{
    auto* window = new QWidget;
    auto* timeline = new TimelineScrubber(*defaults, scheduler, window);
    std::unique_ptr<QWidget> owner(window);
    window->resize(kWidth, 400);
    timeline->setGeometry(0, 250, kWidth, 136);
    window->show();
    in.notes = {noteAt(1)};  // x 8, near the leading edge
    timeline->setInputs(in);
    const auto* notes = timeline->laneLayout().find(TimelineLaneLayout::Kind::notes);
    ASSERT_NE(notes, nullptr);
    const double flagY = notes->y + 8;
    QMouseEvent move(QEvent::MouseMove, QPointF(8, flagY), timeline->mapToGlobal(QPointF(8, flagY)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(timeline, &move);
    TimelineFloatingCard* card = timeline->noteCard();
    ASSERT_TRUE(card->isPresented());
    const QRect g = card->geometryInOwner();
    EXPECT_EQ(g.left(), 4);
    const QImage img = card->grab().toImage();
    // Under the body, only the arrow is painted.
    const int arrowRow = img.height() - 5;
    auto opaque = [&](int x) { return img.pixelColor(x, arrowRow).alpha() > 200; };
    // The flag stands 4 points into the card; the arrow is kept clear of the
    // rounded corner (radius 10, half the arrow 9), so its tip is at 19.
    EXPECT_TRUE(opaque(19));
    EXPECT_FALSE(opaque(img.width() / 2));
    EXPECT_FALSE(opaque(img.width() - 14));
}

TEST_F(TimelineScrubberTest, TheWindowCanGoFirstWithItsCardsShown)
{
    auto* window = new QWidget;
    auto* timeline = new TimelineScrubber(*defaults, scheduler, window);
    timeline->setInputs(in);
    timeline->resize(kWidth, timeline->height());
    timeline->move(0, 100);
    window->resize(kWidth, 400);
    window->show();
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 40), QPointF(300, 140), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(timeline, &move);
    ASSERT_TRUE(timeline->hoverCard()->isPresented());
    EXPECT_EQ(timeline->hoverCard()->parentWidget(), window);
    // The card floats above the timeline, over the window.
    EXPECT_LT(timeline->hoverCard()->geometry().top(), 100);
    delete window;
    SUCCEED();
}

}  // namespace

namespace {

// With animations on, the window's state is the target at once (a second
// step or a wheel event builds on it) while the drawing eases there.
TEST_F(TimelineScrubberTest, AnEasedZoomHoldsItsTargetAtOnce)
{
    in.currentTime = 50;
    apply();
    Motion::setEnabled(true);
    w->handleZoomNotification(QStringLiteral("in"));
    w->zoomInStep();
    Motion::setEnabled(false);
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1.5 * 1.25);
    EXPECT_DOUBLE_EQ(w->viewport().viewStart, 50 - 100 / 1.875 / 2);
    w->fit();
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
}

}  // namespace

namespace {

// Zoomed in past what the overview resolves, the programme strip asks the
// take's detail store for its tiles and draws the finer peaks it publishes.
TEST_F(TimelineScrubberTest, ZoomedInTheWaveformDrawsTheDetailStoresPeaks)
{
    // Raw peaks: loud in the first half of every second, silent in the second.
    int reads = 0;
    WaveformDetailStore store([&reads](QString, double start, double length, double rate,
                                       CancelToken) -> QCoro::Task<Expected<QList<float>>> {
        ++reads;
        QList<float> peaks;
        const int count = int(std::ceil(length * rate));
        for (int i = 0; i < count; ++i) {
            const double t = start + i / rate;
            peaks.append(t - std::floor(t) < 0.5 ? 1.0f : 0.0f);
        }
        co_return Expected<QList<float>>(peaks);
    });
    store.reset(QStringLiteral("/takes/detail.mov"));
    in.duration = 120;
    in.waveformBins = QList<float>(120, 1.0f);  // one loud bin a second
    in.waveformDetail = &store;
    apply();
    w->zoomBy(10);  // 0 ... 12 s: 66.7 points a second
    const auto wave = row(TimelineLaneLayout::Kind::waveform);
    const int cy = int(wave.y + wave.height / 2);
    ASSERT_FALSE(store.window().has_value());  // the load runs on a later turn
    const QImage before = w->grab().toImage();
    // The overview says loud all over: the silent half of second 0 is drawn full.
    EXPECT_NE(before.pixelColor(50, cy - 6), before.pixelColor(50, int(wave.y) + 1));
    ASSERT_TRUE(test::waitUntil([&] { return store.window().has_value(); }));
    EXPECT_GE(reads, 1);
    const QImage after = grab("timeline-detail-after");
    EXPECT_EQ(after.pixelColor(50, cy - 6), after.pixelColor(50, int(wave.y) + 1));
    EXPECT_NE(after.pixelColor(16, cy - 6), after.pixelColor(16, int(wave.y) + 1));
}

}  // namespace

namespace {

TEST_F(TimelineScrubberTest, LetterKeysSetTheLoopAndCtrlKeysZoom)
{
    int ins = 0, outs = 0, stops = 0;
    in.onSetLoopIn = [&] { ++ins; };
    in.onSetLoopOut = [&] { ++outs; };
    in.onStopLoop = [&] { ++stops; };
    in.currentTime = 50;
    apply();
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(test::waitUntil([&] { return w->isActiveWindow(); }));
    QTest::keyClick(w.get(), Qt::Key_I);
    QTest::keyClick(w.get(), Qt::Key_O);
    QTest::keyClick(w.get(), Qt::Key_X);
    EXPECT_EQ(ins, 1);
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(stops, 1);
    QTest::keyClick(w.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1.25);
    QTest::keyClick(w.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w->viewport().zoomLevel, 1);
}

TEST_F(TimelineScrubberTest, TheCatcherLeavesOtherWindowsAlone)
{
    std::vector<TrackpadScrubAction> actions;
    TrackpadScrubConfig config;
    config.isEnabled = [] { return true; };
    config.playhead = [] { return 10.0; };
    config.duration = [] { return 100.0; };
    config.perform = [&](const TrackpadScrubAction& a) { actions.push_back(a); };
    in.trackpadScrub = config;
    w->show();
    apply();
    QWidget other;
    other.resize(kWidth, 300);
    other.show();
    // Over the same screen point, but in another window: passes on.
    wheel(other, QPointF(300, 40), QPoint(120, 0), Qt::NoModifier);
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(w->scrubCatcher()->gesture().isScrubbing);
}

// The flash and the active look ease in and out: the blue of a block rises
// while it flashes, falls back part-way while the flash eases out, and rests
// at the active look; the widget repaints only while something eases.
TEST_F(TimelineScrubberTest, TheFlashAndActiveLooksEaseInAndOut)
{
    const CueEvent a = lxCue(10, 1), b = lxCue(60, 2);
    in.cues = {a, b};
    in.currentTime = 5;
    apply();
    // A copy: the layout is rebuilt as the inputs change.
    const TimelineLaneLayout::Row lx = row(TimelineLaneLayout::Kind::lx);
    // The block at 10 s stands at x 80 (8 points a second), glow included.
    const QRect block(70, int(lx.y), 90, int(lx.height));
    const long plain = blueWeight(grab("timeline-ease-plain"), block);
    Motion::setEnabled(true);
    in.currentTime = 12;
    apply();
    const long start = blueWeight(grab("timeline-ease-start"), block);
    EXPECT_TRUE(w->isEasing());
    scheduler.advance(300ms);
    const long peak = blueWeight(grab("timeline-ease-peak"), block);
    scheduler.advance(200ms);  // the flash ends at 0.5 s and starts easing out
    grab("timeline-ease-flash-ended");
    scheduler.advance(150ms);
    const long fading = blueWeight(grab("timeline-ease-fading"), block);
    EXPECT_TRUE(w->isEasing());
    scheduler.advance(500ms);
    const long active = blueWeight(grab("timeline-ease-active"), block);
    EXPECT_FALSE(w->isEasing());
    Motion::setEnabled(false);

    EXPECT_EQ(plain, 0);
    EXPECT_LT(start, peak / 4);  // the first frame starts from the plain look
    EXPECT_GT(peak, fading);
    EXPECT_GT(fading, active);
    EXPECT_GT(active, plain + 1000);  // the blue outline and glow of the active cue stay
    // The repaints of the eased rows keep the blocks' hits.
    const auto hit = w->hitAt(QPointF(85, lx.y + 12));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->kind, TimelineScrubber::HitKind::cueBlock);
}

TEST_F(TimelineScrubberTest, AMediaSpanGlowsInWhenThePlayheadEntersIt)
{
    const CueEvent span = spanCue(20, 40, CueSource::millumin);
    in.mediaSpans = {span};
    in.currentTime = 5;
    apply();
    const TimelineLaneLayout::Row media = row(TimelineLaneLayout::Kind::media);
    // Millumin blue (0.1, 0.63, 1.0) over 20 ... 40 s: x 160 ... 320 (the
    // playhead at 21 s stands at x 168, left of the sampled area).
    const QRect area(190, int(media.y), 150, int(media.height));
    const long plain = blueWeight(grab("timeline-media-plain"), area);
    Motion::setEnabled(true);
    in.currentTime = 21;
    apply();
    const long start = blueWeight(grab("timeline-media-start"), area);
    scheduler.advance(450ms);
    const long flash = blueWeight(grab("timeline-media-flash"), area);
    scheduler.advance(50ms);  // the flash ends and eases out
    grab("timeline-media-flash-ended");
    scheduler.advance(1s);
    const long active = blueWeight(grab("timeline-media-active"), area);
    Motion::setEnabled(false);
    EXPECT_EQ(start, plain);
    EXPECT_GT(flash, active);
    EXPECT_GT(active, plain);
}

TEST_F(TimelineScrubberTest, TheZoomBadgeFadesInAndOutAndAnswersOnlyWhileShown)
{
    in.currentTime = 50;
    apply();
    const QRect corner(kWidth - 60, 0, 60, 22);
    // How much light (white, grey) the corner holds.
    auto count = [&](const char* name) {
        const QImage img = grab(name);
        long n = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += std::min({c.red(), c.green(), c.blue()}) * c.alpha() / 255;
            }
        return n;
    };
    const long none = count("timeline-badge-none");
    // The zoom itself lands at once; only the badge's own fade is watched.
    w->zoomBy(2);
    Motion::setEnabled(true);
    const long appearing = count("timeline-badge-appearing");
    EXPECT_TRUE(w->hitAt(QPointF(kWidth - 12, 8)).has_value());
    scheduler.advance(200ms);
    const long shown = count("timeline-badge-shown");
    Motion::setEnabled(false);
    w->fit();
    Motion::setEnabled(true);
    const long leavingStart = count("timeline-badge-leaving-start");
    scheduler.advance(80ms);
    const long leaving = count("timeline-badge-leaving");
    // Going, it no longer answers a click.
    const auto hit = w->hitAt(QPointF(kWidth - 12, 8));
    EXPECT_TRUE(!hit || hit->kind != TimelineScrubber::HitKind::zoomBadge);
    scheduler.advance(200ms);
    const long gone = count("timeline-badge-gone");
    EXPECT_FALSE(w->isEasing());
    Motion::setEnabled(false);
    EXPECT_EQ(appearing, none);
    EXPECT_GT(shown, none + 2000);
    EXPECT_EQ(leavingStart, shown);
    EXPECT_LT(leaving, shown);
    EXPECT_GT(leaving, none);
    EXPECT_EQ(gone, none);
}

}  // namespace

}  // namespace TimelineScrubberTest_cpp
