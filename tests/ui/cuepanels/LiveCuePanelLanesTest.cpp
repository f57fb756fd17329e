// The live screen's cue panel over a real cue manager and application state:
// its lanes and the correction when they change, the all list's order and
// in-place appends, the QLab filter, the standing-cue time and its tick,
// the show-bible strip, scrubbing and seeking.

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/LXCue.h"
#include "support/TestSupport.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/CueListRowPool.h"
#include "ui/cuepanels/LiveCuePanel.h"
#include "ui/kit/Motion.h"
#include "ui/kit/RowList.h"
#include "ui/timeline/ShowEventsPanel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace LiveCuePanelLanesTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Lane = LiveCuePanel::Lane;

namespace {

CueEvent laneCue(CueSource source, double number, double time, std::optional<QString> numberText = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.cueNumber = number;
    cue.cueNumberText = numberText;
    cue.videoTimestamp = time;
    cue.ltcTimecode = QStringLiteral("01:00:00:00");
    return cue;
}

NoteEvent laneNote(double time, bool marker = false, const QString& text = QStringLiteral("Late"))
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = time;
    note.text = text;
    note.isMarker = marker;
    return note;
}

ShowEvent laneEvent(double time)
{
    ShowEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.title = QStringLiteral("Interval");
    return event;
}

TEST(LiveCuePanelLists, LanesFollowWhatTheTakeHolds)
{
    const CueEvent lx = laneCue(CueSource::eos, 1, 1);
    struct Case {
        const char* name;
        QList<CueEvent> cues;
        QList<NoteEvent> notes;
        QList<ShowEvent> events;
        bool holdsFile;
        QList<Lane> lanes;
        bool hasContent;
    };
    const QList<Case> cases{
        {"only lighting", {lx}, {}, {}, false, {Lane::lx}, true},
        {"lighting and a note", {lx}, {laneNote(2)}, {}, false, {Lane::all, Lane::lx, Lane::notes}, true},
        {"only a marker", {}, {laneNote(2, true)}, {}, false, {Lane::all, Lane::notes, Lane::events}, true},
        {"every kind",
         {lx, laneCue(CueSource::theatreMix, 1, 1), laneCue(CueSource::pixera, 1, 1), laneCue(CueSource::psn, 1, 1)},
         {laneNote(2)},
         {laneEvent(3)},
         false,
         {Lane::all, Lane::lx, Lane::audio, Lane::media, Lane::fly, Lane::notes, Lane::events},
         true},
        {"nothing", {}, {}, {}, false, {Lane::lx}, false},
        {"a saved recording's metadata", {lx}, {laneNote(2)}, {laneEvent(3)}, true, {Lane::lx}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiveCuePanel::Lists lists = LiveCuePanel::computeLists(c.cues, c.notes, c.events, c.holdsFile, false);
        EXPECT_EQ(lists.lanes, c.lanes);
        EXPECT_EQ(lists.hasContent, c.hasContent);
    }
    // Markers stay out of the all lane.
    EXPECT_TRUE(LiveCuePanel::computeLists({}, {laneNote(2, true)}, {}, false, false).all.isEmpty());
    EXPECT_EQ(LiveCuePanel::laneFromRawValue(u"Media"), std::optional<Lane>(Lane::media));
    EXPECT_EQ(LiveCuePanel::laneFromRawValue(u"media"), std::nullopt);
}

TEST(LiveCuePanelLists, TheAllListMergesByTimeKeepingCuesNotesEventsOrder)
{
    const CueEvent late = laneCue(CueSource::eos, 2, 9);
    const CueEvent cue = laneCue(CueSource::eos, 1, 5);
    const NoteEvent note = laneNote(5);
    const ShowEvent event = laneEvent(5);
    const LiveCuePanel::Lists lists = LiveCuePanel::computeLists({late, cue}, {note}, {event}, false, false);
    QStringList ids;
    for (const LiveCuePanel::AllItem& item : lists.all)
        ids.append(item.id());
    const auto upper = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    EXPECT_EQ(ids, (QStringList{QStringLiteral("c-") + upper(cue.id), QStringLiteral("n-") + upper(note.id),
                                QStringLiteral("e-") + upper(event.id), QStringLiteral("c-") + upper(late.id)}));
}

TEST(LiveCuePanelLists, TheQLabFilterHidesUnnumberedCuesFromTheMediaLaneOnly)
{
    const CueEvent blank = laneCue(CueSource::qlab, 0, 1, QStringLiteral("  "));
    const CueEvent numbered = laneCue(CueSource::qlab, 0, 2, QStringLiteral("1"));
    LiveCuePanel::Lists lists = LiveCuePanel::computeLists({blank, numbered}, {}, {}, false, true);
    ASSERT_EQ(lists.media.size(), 1);
    EXPECT_EQ(lists.media[0].id, numbered.id);
    EXPECT_EQ(lists.all.size(), 2);
    // Only unnumbered QLab cues: no lane has content, but the list is not empty.
    lists = LiveCuePanel::computeLists({blank}, {}, {}, false, true);
    EXPECT_EQ(lists.lanes, QList<Lane>{Lane::lx});
    EXPECT_TRUE(lists.hasContent);
}

TEST(LiveCuePanelLists, TheStandingTimeAndNumberReadAsTheOperatorExpects)
{
    EXPECT_EQ(LiveCuePanel::elapsedText(59), QStringLiteral("0:59"));
    EXPECT_EQ(LiveCuePanel::elapsedText(3599), QStringLiteral("59:59"));
    EXPECT_EQ(LiveCuePanel::elapsedText(3600), QStringLiteral("1:00:00"));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        double number;
        qint64 msAgo;
        const char* text;
    };
    for (const Case& c : {Case{12, 59'900, "LX 12 \u00B7 0:59 ago"}, Case{12.5, 3'599'000, "LX 12.5 \u00B7 59:59 ago"},
                          Case{101.333, 3'600'000, "LX 101.33 \u00B7 1:00:00 ago"},
                          Case{7, -5'000, "LX 7 \u00B7 0:00 ago"}}) {
        EXPECT_EQ(LiveCuePanel::standingCueText(c.number, now.addMSecs(-c.msAgo), now, english),
                  std::optional<QString>(QString::fromUtf8(c.text)));
    }
    EXPECT_EQ(LiveCuePanel::standingCueText(12.5, now, now, QLocale(QLocale::German)),
              std::optional<QString>(QStringLiteral("LX 12,5 \u00B7 0:00 ago")));
    EXPECT_EQ(LiveCuePanel::standingCueText(std::nullopt, now, now, english), std::nullopt);
    EXPECT_EQ(LiveCuePanel::standingCueText(12, std::nullopt, now, english), std::nullopt);
}

struct PanelFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualScheduler scheduler;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    QDateTime wallNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    QList<double> seeks;
    QList<double> bibleAsked;
    QList<ShowBibleEntry> bible;
    std::unique_ptr<LiveCuePanel> panel;

    void SetUp() override
    {
        // End states at once unless a test turns motion on (other programs' tests may leave it on).
        Motion::setEnabled(false);
        panel = std::make_unique<LiveCuePanel>(cues, state, defaults, &scheduler);
        panel->setWallClock([this] { return wallNow; });
        panel->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        LiveCuePanel::Inputs in;
        in.onSeek = [this](double t) { seeks.append(t); };
        in.bibleEntries = [this](double n) {
            bibleAsked.append(n);
            return bible;
        };
        panel->setInputs(in);
        panel->resize(320, 400);
    }
};

TEST_F(PanelFixture, TheLaneFollowsTheLanesThatExist)
{
    EXPECT_EQ(panel->content()->currentWidget(), panel->emptyState());
    EXPECT_TRUE(panel->laneBar()->isHidden());
    cues.setCues({laneCue(CueSource::eos, 1, 1)});
    EXPECT_EQ(panel->lane(), Lane::lx);
    EXPECT_TRUE(panel->laneBar()->isHidden());
    EXPECT_EQ(panel->content()->currentWidget(), panel->cueList());
    EXPECT_EQ(panel->cueList()->list()->count(), 1);

    // The first marker note: the selected lane is gone, the first lane is picked.
    cues.setCues({});
    cues.setNotes({laneNote(3, true)});
    EXPECT_EQ(panel->lane(), Lane::all);
    EXPECT_FALSE(panel->laneBar()->isHidden());
    EXPECT_TRUE(panel->allRowIds().isEmpty());
    QStringList titles;
    for (QPushButton* button : panel->laneButtons())
        if (!button->isHidden())
            titles.append(button->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("All"), QStringLiteral("Notes"), QStringLiteral("Events")}));
    panel->setLane(Lane::events);
    EXPECT_EQ(panel->content()->currentWidget(), panel->eventsPanel());
    EXPECT_EQ(panel->eventsPanel()->inputs().markers.size(), 1);

    cues.setCues({laneCue(CueSource::theatreMix, 1, 1), laneCue(CueSource::eos, 1, 1)});
    panel->setLane(Lane::audio);
    // The lists empty (a saved recording's metadata): back to the first lane.
    cues.setCues({});
    cues.setNotes({});
    EXPECT_EQ(panel->lane(), Lane::lx);
    EXPECT_EQ(panel->content()->currentWidget(), panel->emptyState());
}

TEST_F(PanelFixture, AppendingAnItemInsertsItsRowAndTheTickRedrawsOnlyTheStandingLabel)
{
    QList<CueEvent> list;
    for (int i = 0; i < 50; ++i)
        list.append(laneCue(CueSource::eos, i + 1, i));
    cues.setCues(list);
    cues.setNotes({laneNote(100)});
    panel->setLane(Lane::all);
    panel->show();
    QApplication::processEvents();
    QAbstractItemModel* model = panel->allList()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    panel->allList()->verticalScrollBar()->setValue(200);

    state.setLightingCue(LXCue{1, 12.5, QStringLiteral("Warm"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    state.setLightingCueUpdatedAt(wallNow);
    EXPECT_EQ(panel->standingLabel()->text(), QStringLiteral("LX 12.5 \u00B7 0:00 ago"));
    const int redraws = panel->standingRedraws();
    wallNow = wallNow.addSecs(3);
    scheduler.advance(3s);
    EXPECT_EQ(panel->standingLabel()->text(), QStringLiteral("LX 12.5 \u00B7 0:03 ago"));
    EXPECT_EQ(panel->standingRedraws(), redraws + 3);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(panel->allList()->verticalScrollBar()->value(), 200);

    list.append(laneCue(CueSource::eos, 99, 200));
    cues.setCues(list);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(panel->allRowIds().size(), 52);
    // The newest row was scrolled into view.
    EXPECT_EQ(panel->allList()->verticalScrollBar()->value(), panel->allList()->verticalScrollBar()->maximum());
}

TEST_F(PanelFixture, WithMotionOnTheLaneChangeAndTheAutoScrollReachTheirEnds)
{
    QList<CueEvent> list;
    for (int i = 0; i < 50; ++i)
        list.append(laneCue(CueSource::eos, i + 1, i));
    cues.setCues(list);
    cues.setNotes({laneNote(100)});
    panel->show();
    Motion::setEnabled(true);
    // The new lane fades in; when it is done nothing dims the lists.
    panel->setLane(Lane::all);
    EXPECT_EQ(panel->content()->currentWidget(), panel->allList());
    EXPECT_TRUE(test::waitUntil([&] { return panel->content()->graphicsEffect() == nullptr; }));
    // A new last item scrolls the list, animated, down to it.
    QScrollBar* bar = panel->allList()->verticalScrollBar();
    bar->setValue(0);
    list.append(laneCue(CueSource::eos, 99, 200));
    cues.setCues(list);
    EXPECT_TRUE(test::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    Motion::setEnabled(false);
}

TEST_F(PanelFixture, ScrubbingKeepsTheListsStillAndGivesTheCueListNoTarget)
{
    QList<CueEvent> list;
    for (int i = 0; i < 50; ++i)
        list.append(laneCue(CueSource::eos, i + 1, i));
    cues.setCues(list);
    EXPECT_EQ(panel->cueList()->inputs().scrollTargetID, std::optional<QUuid>(list.last().id));
    state.setTimeshiftScrubbing(true);
    EXPECT_EQ(panel->cueList()->inputs().scrollTargetID, std::nullopt);

    cues.setNotes({laneNote(1)});
    panel->setLane(Lane::all);
    panel->show();
    QApplication::processEvents();
    panel->allList()->verticalScrollBar()->setValue(0);
    list.append(laneCue(CueSource::eos, 99, 200));
    cues.setCues(list);
    EXPECT_EQ(panel->allList()->verticalScrollBar()->value(), 0);
}

TEST_F(PanelFixture, ARowClickSeeksToItsTime)
{
    cues.setCues({laneCue(CueSource::eos, 1, 4.5)});
    cues.setNotes({laneNote(7.25)});
    panel->setLane(Lane::notes);
    panel->show();
    QApplication::processEvents();
    QListView* view = panel->notesList();
    const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QApplication::sendEvent(view->viewport(), &release);
    EXPECT_EQ(seeks, QList<double>{7.25});
}

TEST_F(PanelFixture, TheBibleStripShowsTheStandingCuesEntries)
{
    ShowBibleEntry titled;
    titled.id = QUuid::createUuid();
    titled.cueNumber = 12.5;
    titled.title = QStringLiteral("<b>Haze</b>");
    titled.body = QStringLiteral("Check the hazer");
    ShowBibleEntry bare;
    bare.id = QUuid::createUuid();
    bare.cueNumber = 12.5;
    bible = {titled, bare};
    EXPECT_TRUE(panel->bibleStrip()->isHidden());
    state.setLightingCue(LXCue{1, 12.5, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(bibleAsked.last(), 12.5);
    EXPECT_FALSE(panel->bibleStrip()->isHidden());
    QStringList captions;
    for (QLabel* label : panel->bibleStrip()->findChildren<QLabel*>(QStringLiteral("bibleCaption"))) {
        captions.append(label->text());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Q12.5 \u00B7 <b>Haze</b>"), QStringLiteral("Q12.5")}));
    EXPECT_EQ(panel->bibleStrip()->findChildren<QLabel*>(QStringLiteral("bibleBody")).size(), 1);
}

}  // namespace

}  // namespace LiveCuePanelLanesTest_cpp
