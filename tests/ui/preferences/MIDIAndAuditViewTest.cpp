// The grandMA2 page against the MIDI input on a JACK dummy server, with a
// desk that sends MSC GO as SysEx; and the output audit trail as a list that
// follows the trail row by row.

#include "foundation/Clock.h"
#include "links/MIDIInputManager.h"
#include "log/OutputAuditLog.h"
#include "platform/midi/MidiOutput.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/MIDIPreferencesTab.h"
#include "ui/preferences/OutputAuditModel.h"
#include "ui/preferences/OutputAuditView.h"
#include "ui/preferences/StatusDot.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace MIDIAndAuditViewTest_cpp {

using namespace corvallet;
using test::waitUntil;

class MIDIPreferencesTabJack : public test::JackServerSuite {};

// No GO yet: the em dash; a desk's GO (any device, any format) shows "0s
// ago", aged on the page's one-second ticks; the source is listed by name.
TEST_F(MIDIPreferencesTabJack, ShowsTheSourcesAndTheLastGo)
{
    MidiOutput desk(QStringLiteral("corvallet-test-ma2"), QStringLiteral("grandMA2 MSC"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    MIDIInputManager midi(MidiBackend::jack);
    midi.setLog([](const QString&, const QString&, const QString&) {});
    ManualScheduler scheduler;
    QDateTime now = QDateTime::currentDateTimeUtc();
    MIDIPreferencesTab::Options options;
    options.scheduler = &scheduler;
    options.now = [&] { return now; };
    MIDIPreferencesTab tab(midi, options);
    tab.show();
    test::processEvents();
    EXPECT_EQ(tab.statusLabel()->text(), QStringLiteral("No MIDI sources"));
    EXPECT_EQ(tab.statusDot()->color(), Palette::accentBlue());
    EXPECT_EQ(tab.sourceCountLabel()->text(), QStringLiteral("None detected"));
    EXPECT_FALSE(tab.sourcesCard()->isVisible());
    EXPECT_EQ(tab.lastCueLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(tab.guide()->isExpanded());
    EXPECT_FALSE(tab.reference()->isExpanded());

    midi.start();
    ASSERT_TRUE(waitUntil([&] { return tab.sourceRows().join(u'\n').contains(QStringLiteral("grandMA2 MSC")); }));
    EXPECT_EQ(tab.statusLabel()->text(), QStringLiteral("MIDI listening"));
    EXPECT_EQ(tab.statusDot()->color(), Palette::green());
    EXPECT_TRUE(tab.sourcesCard()->isVisible());
    EXPECT_EQ(tab.sourceCountLabel()->text(), QString::number(midi.sources().size()) + QStringLiteral(" connected"));

    // GO cue 7 list 2, device 0x10, command format "lighting".
    const std::vector<std::uint8_t> go{0xF0, 0x7F, 0x10, 0x02, 0x01, 0x01, '7', 0x00, '2', 0xF7};
    ASSERT_TRUE(waitUntil([&] {
        desk.send(go);
        return midi.lastCueTime().has_value();
    }));
    now = *midi.lastCueTime();
    test::processEvents();
    EXPECT_EQ(tab.lastCueLabel()->text(), QStringLiteral("0s ago"));
    const struct {
        qint64 msecs;
        const char* shown;
    } ages[] = {{59'900, "59s ago"}, {60'000, "1m ago"}, {3'599'000, "59m ago"}, {3'600'000, "1h ago"},
                {90'000'000, "25h ago"}, {-5'000, "0s ago"}};
    for (const auto& age : ages) {
        now = midi.lastCueTime()->addMSecs(age.msecs);
        scheduler.advance(std::chrono::seconds(1));
        scheduler.runDue();
        EXPECT_EQ(tab.lastCueLabel()->text(), QString::fromLatin1(age.shown)) << age.msecs;
    }
    tab.reference()->setExpanded(true);
    EXPECT_EQ(tab.layoutLine()->text(), QStringLiteral("7F  <devID>  02  <cmdFmt>  01  <cueNum>  00  <cueList>  00"));
    EXPECT_TRUE(tab.layoutLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    midi.stop();
}

// Most recent first; the 501st entry pushes the oldest out at the bottom;
// a model that follows insertions and removals, checked by Qt's model tester.
TEST(OutputAuditView, ListsTheTrailMostRecentFirst)
{
    ManualClock clock;
    QDateTime wall = QDateTime(QDate(2026, 12, 18), QTime(23, 59, 59), Qt::LocalTime).toUTC();
    OutputAuditLog audit(clock, [&] { return wall; });
    audit.setLogHandler([](const QString&, const QString&) {});
    OutputAuditView view(audit, nullptr);
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.show();
    EXPECT_EQ(view.armingLabel()->text(), QStringLiteral("OUTPUTS OFF (safe)"));
    EXPECT_FALSE(view.clearButton()->isEnabled());
    EXPECT_TRUE(view.emptyLabel()->isVisible());

    audit.record(QStringLiteral("OSC console"), QStringLiteral("Go Sequence 1 Cue 1"), true);
    wall = wall.addSecs(1);
    clock.advance(std::chrono::seconds(2));
    audit.recordBlocked(QStringLiteral("Pixera"), QStringLiteral("show-recording lock"));
    test::processEvents();
    ASSERT_EQ(view.model()->rowCount(), 2);
    EXPECT_EQ(view.rowText(0), QStringLiteral("00:00:00 Pixera blocked, show-recording lock"));
    EXPECT_EQ(view.rowText(1), QStringLiteral("23:59:59 OSC console Go Sequence 1 Cue 1"));
    EXPECT_FALSE(view.model()->index(0).data(OutputAuditModel::SentRole).toBool());
    EXPECT_TRUE(view.list()->isVisible());
    EXPECT_FALSE(view.emptyLabel()->isVisible());

    QSignalSpy removed(view.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 499; ++i)
        audit.record(QStringLiteral("QLab"), QStringLiteral("cue %1").arg(i), true);
    EXPECT_EQ(view.model()->rowCount(), 500);
    EXPECT_EQ(removed.count(), 1);  // the oldest, at the bottom
    EXPECT_EQ(reset.count(), 0);    // never rebuilt for an entry
    EXPECT_TRUE(view.rowText(0).endsWith(QStringLiteral("QLab cue 498")));
    EXPECT_TRUE(view.rowText(499).endsWith(QStringLiteral("Pixera blocked, show-recording lock")));

    view.clearButton()->click();
    test::processEvents();
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_TRUE(audit.entries().isEmpty());
    EXPECT_FALSE(view.clearButton()->isEnabled());
    EXPECT_TRUE(view.emptyLabel()->isVisible());
}

}  // namespace MIDIAndAuditViewTest_cpp
