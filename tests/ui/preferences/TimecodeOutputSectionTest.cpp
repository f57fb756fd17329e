/*
 * Drives the timecode output settings with clicks, key presses and hand-emitted signals, then
 * checks which rows show, what the output manager holds and what the defaults store. Most tests go
 * through OutputView, which ties a rig, a list of network interfaces and the section together. The
 * gate test builds these parts itself, because it also needs an OSC manager and an output safety
 * gate. Widgets follow state changes through the event loop, so processEvents() has to run between
 * a change and a look at what it did to the view.
 */
#include "TimecodeTabRig.h"

#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OutputSafetyGate.h"
#include "osc/PortRegistry.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/TimecodeOutputSection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace TimecodeOutputSectionTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using Mode = TimecodeOutputManager::DestinationMode;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The member order matters: the section is built from rig.env and interfaces, so both are declared
// before it and are destroyed after it.
struct OutputView {
    TimecodeTabRig rig;
    State<QList<NetworkInterfaceOption>> interfaces{QList<NetworkInterfaceOption>{{QStringLiteral("10.0.0.20"), QStringLiteral("en7")}}};
    std::unique_ptr<TimecodeOutputSection> section;

    // The stored values go into the rig before the section is built, so the section starts from
    // them like settings saved earlier.
    explicit OutputView(const QVariantMap& stored = {}) : rig(stored)
    {
        section = std::make_unique<TimecodeOutputSection>(rig.env, interfaces, [] { return QList<NetworkInterfaceOption>{}; });
        showAndSettle(*section, {620, 900});
    }
    template <typename T>
    T* find(const QString& name) const { return child<T>(*section, name); }
    // Asks about visibility relative to the section, so a widget hidden by its own block is told
    // apart from a window that is not on screen.
    bool shows(const QString& name) const { return find<QWidget>(name)->isVisibleTo(section.get()); }
    // Finds a row by its label text and tests the label's parent, which stands for the whole row.
    // A row that was never built and one that is hidden both give false.
    bool showsRow(const QString& name) const
    {
        for (QLabel* label : section->findChildren<QLabel*>()) {
            if (label->text() == name)
                return label->parentWidget()->isVisibleTo(section.get());
        }
        return false;
    }
    // The text must match a switch exactly. If none matches, a failure with the wanted text is
    // recorded and null is returned.
    ToggleSwitch* toggle(const QString& label) const
    {
        for (ToggleSwitch* t : section->findChildren<ToggleSwitch*>()) {
            if (t->text() == label)
                return t;
        }
        ADD_FAILURE() << label.toStdString();
        return nullptr;
    }
};

}  // namespace

// The steps build on each other: MTC stays on when sACN is added, and both stay on when the
// destination becomes unicast and Art-Net joins. Moving a step changes what the later checks
// should see.
TEST(TimecodeOutputSection, BlocksComeAndGoWithTheProtocolsAndDestination)
{
    OutputView view;
    // Everything off: no header status, no network block; protocols and scrub switch shown.
    EXPECT_FALSE(view.shows(QStringLiteral("sending")));
    EXPECT_FALSE(view.shows(QStringLiteral("waiting")));
    EXPECT_FALSE(view.shows(QStringLiteral("networkBlock")));
    EXPECT_TRUE(view.toggle(QStringLiteral("Send timecode when scrubbing"))->isVisibleTo(view.section.get()));
    EXPECT_FALSE(view.shows(QStringLiteral("scrubFrames")));

    // MTC alone: waiting, still no network settings.
    view.toggle(QStringLiteral("MTC, virtual MIDI source “Corvallet Timecode”"))->click();
    test::processEvents();
    EXPECT_TRUE(view.rig.output->mtcEnabled());
    EXPECT_EQ(view.rig.defaults->boolValue(QStringLiteral("corvallet.tc.out.mtcEnabled")), true);
    EXPECT_TRUE(view.shows(QStringLiteral("waiting")));
    EXPECT_EQ(view.find<QLabel>(QStringLiteral("waiting"))->text(), QStringLiteral("Waiting for playback…"));
    EXPECT_FALSE(view.shows(QStringLiteral("networkBlock")));

    // sACN on, Art-Net off: the network block with the universe row and no stream row.
    view.toggle(QStringLiteral("sACN (E1.31)"))->click();
    test::processEvents();
    EXPECT_TRUE(view.shows(QStringLiteral("networkBlock")));
    EXPECT_TRUE(view.showsRow(QStringLiteral("sACN universe")));
    EXPECT_FALSE(view.showsRow(QStringLiteral("Art-Net stream")));
    EXPECT_FALSE(view.showsRow(QStringLiteral("IP")));

    // Unicast adds the IP row below Destination; Art-Net adds its stream row above it.
    auto* destination = view.find<SegmentedControl>(QStringLiteral("destination"));
    // Selecting the segment and announcing the choice are done separately here: the signal emitted
    // by hand takes the place of a user's click. Index 1 is unicast, as the mode check below
    // confirms.
    destination->setCurrentIndex(1);
    emit destination->activated(1);
    view.toggle(QStringLiteral("Art-Net"))->click();
    test::processEvents();
    EXPECT_EQ(view.rig.output->destinationMode(), Mode::unicast);
    EXPECT_EQ(view.rig.defaults->stringValue(QStringLiteral("corvallet.tc.out.destMode")), QStringLiteral("unicast"));
    EXPECT_TRUE(view.showsRow(QStringLiteral("IP")));
    EXPECT_TRUE(view.showsRow(QStringLiteral("Art-Net stream")));
    // The parents are the row containers. Their tops are measured in their own parent's
    // coordinates, so the comparison holds only while both rows sit in the same parent.
    auto* stream = view.find<QWidget>(QStringLiteral("outputStream"))->parentWidget();
    auto* ip = view.find<QWidget>(QStringLiteral("unicastIP"))->parentWidget();
    EXPECT_LT(stream->geometry().top(), ip->geometry().top());

    // The address is written as typed.
    auto* address = view.find<QLineEdit>(QStringLiteral("unicastIP"));
    // No Return key follows and the focus does not move, so the address has to reach the manager
    // while it is being typed.
    QTest::keyClicks(address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(view.rig.output->unicastIP(), QStringLiteral("10.0.0.5"));

    auto* streams = view.find<QComboBox>(QStringLiteral("outputStream"));
    EXPECT_EQ(streams->currentText(), QStringLiteral("0 (default)"));
    // Emits the menu's signal directly, without changing its current entry. The entries start at
    // stream 0, so index 7 is stream 7.
    streams->activated(7);
    EXPECT_EQ(view.rig.output->artnetStreamID(), 7);
}

TEST(TimecodeOutputSection, ScrubSettingsWarningAndStatus)
{
    OutputView view({{QStringLiteral("corvallet.tc.out.scrubFrames"), 0}});
    std::optional<QString> reason = QStringLiteral("outputs disarmed");
    view.rig.appState->setOutputBlockReason([&] { return reason; });
    // The same pointer is used to the end of the test, so the warning must be hidden and shown,
    // not rebuilt.
    auto* warning = view.find<QWidget>(QStringLiteral("scrubWarning"));
    EXPECT_FALSE(warning->isVisibleTo(view.section.get()));  // scrub sending is off

    view.toggle(QStringLiteral("Send timecode when scrubbing"))->click();
    test::processEvents();
    auto* frames = view.find<QSpinBox>(QStringLiteral("scrubFrames"));
    EXPECT_TRUE(frames->isVisibleTo(view.section.get()));
    EXPECT_EQ(frames->value(), 3);  // a stored 0 reads as 3
    EXPECT_EQ(frames->text(), QStringLiteral("Frames sent per scrub: 3"));
    EXPECT_TRUE(warning->isVisibleTo(view.section.get()));
    EXPECT_TRUE(warning->findChildren<QLabel*>().last()->text() == QStringLiteral("Scrubbing sends nothing right now: outputs disarmed."));

    // The callback holds `reason` by reference, so clearing it changes the next answer but
    // notifies nobody. Arming the outputs then gives the section an app state change to react to.
    reason.reset();
    view.rig.appState->setOutputsArmed(true);
    test::processEvents();
    EXPECT_FALSE(warning->isVisibleTo(view.section.get()));

    // Up at 30 and Down at 1 change nothing, which pins the range to 1 to 30 at both ends.
    frames->setValue(30);
    QTest::keyClick(frames, Qt::Key_Up);
    EXPECT_EQ(view.rig.output->scrubFrameCount(), 30);
    EXPECT_EQ(view.rig.defaults->integerValue(QStringLiteral("corvallet.tc.out.scrubFrames")), 30);
    frames->setValue(1);
    QTest::keyClick(frames, Qt::Key_Down);
    EXPECT_EQ(view.rig.output->scrubFrameCount(), 1);
}

// The warning reads the output safety gate of the application, so it follows
// every condition the gate reads: each change below, alone, brings the
// warning or takes it away.
TEST(TimecodeOutputSection, ScrubWarningFollowsEveryGateCondition)
{
    TimecodeTabRig rig({{QStringLiteral("corvallet.tc.out.sendOnScrub"), true}});
    PortRegistry ports;
    OSCManager::Options oscOptions;
    oscOptions.scheduler = &rig.scheduler;
    oscOptions.defaults = rig.defaults.get();
    oscOptions.ports = &ports;
    OSCManager osc(oscOptions);
    ManualClock auditClock;
    OutputAuditLog audit(auditClock);
    const OutputSafetyGate gate = OutputSafetyGate::forApplication(rig.appState.get(), &osc, audit);
    AppState& app = *rig.appState;
    // This closes a loop: the gate is built from the app state and the OSC manager, and the app
    // state asks the gate for the block reason.
    app.setOutputBlockReason([&gate] { return gate.blockReason(); });
    // Armed outputs and a technical rehearsal make a starting point where nothing blocks. The
    // assertion before the steps confirms it, so a warning seen later comes from a step.
    app.setOutputsArmed(true);
    app.setSessionType(SessionType::techRehearsal);
    // The section is built from env below, so the OSC manager has to be in place first. Two of the
    // steps change nothing but this manager.
    rig.env.oscManager = &osc;

    State<QList<NetworkInterfaceOption>> interfaces{QList<NetworkInterfaceOption>{}};
    TimecodeOutputSection section(rig.env, interfaces, [] { return QList<NetworkInterfaceOption>{}; });
    showAndSettle(section, {620, 900});
    auto* warning = child<QWidget>(section, QStringLiteral("scrubWarning"));
    // A hidden warning gives an empty string, so one comparison covers both visibility and
    // wording. The sentence is taken from the last label inside the warning.
    const auto shown = [&]() -> QString {
        processEvents();
        return warning->isVisibleTo(&section) ? warning->findChildren<QLabel*>().last()->text() : QString();
    };
    ASSERT_EQ(shown(), QString());

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* reason;  // none: no warning
    };
    // Each step starts from the state the previous one left. Recording stays on from the third
    // step to the end: it brings no warning in a technical rehearsal, brings the lock once the
    // session is a show, and brings none again in a dress rehearsal.
    const Step steps[] = {
        {"time-shift scrubbing starts", [&] { app.setTimeshiftScrubbing(true); }, "TimeWarp scrub"},
        {"time-shift scrubbing ends", [&] { app.setTimeshiftScrubbing(false); }, nullptr},
        {"a rehearsal records", [&] { app.setRecording(true); }, nullptr},
        {"the session becomes a show", [&] { app.setSessionType(SessionType::show); }, "show-recording lock"},
        {"console output may go during shows", [&] { osc.setBlockConsoleOutDuringShowRecording(false); }, nullptr},
        {"console output blocked during shows", [&] { osc.setBlockConsoleOutDuringShowRecording(true); }, "show-recording lock"},
        {"the session becomes a dress rehearsal", [&] { app.setSessionType(SessionType::dressRehearsal); }, nullptr},
        {"Monitor Only on", [&] { app.setMonitorOnly(true); }, "Monitor Only"},
        {"Monitor Only off", [&] { app.setMonitorOnly(false); }, nullptr},
        {"outputs disarmed", [&] { app.setOutputsArmed(false); }, "outputs disarmed"},
    };
    for (const Step& step : steps) {
        // All steps share one expectation, so the trace tells which of them failed.
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(shown(), step.reason ? QStringLiteral("Scrubbing sends nothing right now: ") + QString::fromUtf8(step.reason) +
                                             QLatin1Char('.')
                                       : QString());
    }
}

TEST(TimecodeOutputSection, UniverseFieldAndInterfaceMenu)
{
    OutputView view({{QStringLiteral("corvallet.tc.out.nic"), QStringLiteral("172.16.0.9")}});
    view.rig.output->setSacnEnabled(true);
    test::processEvents();
    auto* menu = view.find<QComboBox>(QStringLiteral("outputInterface"));
    // The three entries are the automatic one, en7, and the stored address, which is not among the
    // interfaces but stays selectable.
    ASSERT_EQ(menu->count(), 3);
    EXPECT_EQ(menu->itemText(2), QStringLiteral("172.16.0.9 (not present)"));
    EXPECT_EQ(menu->currentIndex(), 2);

    auto* universe = view.find<QLineEdit>(QStringLiteral("outputUniverse"));
    // 70000, abc and -4 end as 1. 64000 still fits in 16 bits but lies above the highest universe,
    // so it is stored as 63999.
    const struct {
        const char* typed;
        int stored;
    } cases[] = {{"70000", 1}, {"abc", 1}, {"-4", 1}, {"64000", 63999}, {"12", 12}};
    for (const auto& c : cases) {
        universe->setText(QString::fromUtf8(c.typed));
        // setText() does not count as a finished edit, so the commit is called directly. The field
        // is then rewritten as QLocale formats the number, which may add a group separator to
        // 63999.
        view.section->commitUniverseText();
        test::processEvents();
        EXPECT_EQ(view.rig.output->sacnUniverse(), c.stored) << c.typed;
        EXPECT_EQ(universe->text(), QLocale().toString(c.stored)) << c.typed;
    }

    view.rig.output->setArtnetEnabled(true);
    view.interfaces = QList<NetworkInterfaceOption>{};
    test::processEvents();
    // With no interfaces left, the automatic entry and the stored address remain: losing the
    // hardware does not drop the choice.
    EXPECT_EQ(menu->count(), 2);
    menu->activated(0);
    EXPECT_EQ(view.rig.output->networkInterfaceIP(), QString());
    EXPECT_EQ(view.rig.defaults->stringValue(QStringLiteral("corvallet.tc.out.nic")), QString());

}  // namespace TimecodeOutputSectionTest_cpp
}
