// The OSC page of the control preferences against a real OSC manager whose
// remote-control input binds real UDP ports on this machine.
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "osc/PortRegistry.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "support/WidgetGrab.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/OSCCommandsList.h"
#include "ui/preferences/OSCControlPreferencesTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace OSCControlPreferencesTabTest_cpp {

using namespace std::chrono_literals;

}  // namespace OSCControlPreferencesTabTest_cpp

namespace corvallet {
namespace OSCControlPreferencesTabTest_cpp {
using namespace ::OSCControlPreferencesTabTest_cpp;

namespace {

// These tests drive the page through its own widgets and check the result in three places: the
// manager, the stored defaults and what the page shows. The fixture joins them, since page and
// manager share one defaults store and the manager's timing runs on a scheduler the tests move by
// hand. Applying a port stores it at once, but the socket binds only after the scheduler advances,
// so a test calls settle() before it looks at the bound port. The sockets are real, so ports are
// picked at run time.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Holds a UDP port on all interfaces, so it stays taken.
class PortHolder : public test::UdpTestSocket {
public:
    PortHolder() : UdpTestSocket("0.0.0.0") {}
};

// A port the system just handed out and took back: free for the test to use.
std::uint16_t freePort()
{
    PortHolder holder;
    // The number is read before the holder is destroyed on return. A test that needs the port to
    // stay occupied must keep a PortHolder of its own.
    return holder.port();
}

// The manager is given raw pointers to the scheduler, defaults and ports, so it is declared after
// them: members are destroyed in reverse order, and the manager goes first.
struct ControlTabTest : ::testing::Test {
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(test::makeTempDir() + s("/defaults.json"));
    PortRegistry ports;
    std::unique_ptr<OSCManager> osc;
    Environment env;

    void SetUp() override
    {
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = defaults.get();
        options.ports = &ports;
        osc = std::make_unique<OSCManager>(options);
        // Leaves the control listener as the one input these tests bind.
        osc->setCueInputEnabled(false);
        env.defaults = defaults.get();
        env.oscManager = osc.get();
    }

    // Runs the bind that a restart schedules and waits for its outcome.
    bool settle(const std::function<bool()>& done)
    {
        // Manual time moves 400 ms once per call. The polling then runs whatever has become due in
        // the meantime, without moving the time further.
        scheduler.advance(400ms);
        return test::waitUntil([&] {
            scheduler.runDue();
            return done();
        });
    }
    // An absent key gives an invalid QVariant, which tells "never written" apart from a stored
    // value equal to the default.
    QVariant stored(const QString& key) const { return defaults->dictionaryRepresentation().value(key); }
};

TEST_F(ControlTabTest, ShowsDefaultsAndAppliesOnlyReadablePorts)
{
    OSCControlPreferencesTab tab(env);
    tab.show();
    EXPECT_TRUE(tab.enableSwitch()->isChecked());
    EXPECT_EQ(tab.portField()->text(), s("8001"));
    EXPECT_EQ(tab.portField()->placeholderText(), s("8001"));
    EXPECT_FALSE(tab.statusLabel()->isVisible());

    const struct {
        const char* text;
        std::optional<quint16> port;
    } table[] = {
        {"9001", 9001}, {"+9001", 9001}, {"65535", 65535}, {"0", 0}, {"-1", {}}, {"70000", {}},
        {"abc", {}},    {"", {}},        {" 9001", {}},    {"9001 ", {}}, {"+", {}}, {"900a", {}},
    };
    // An empty optional means the text does not read as a port. "0" does read, as 0, and is turned
    // down only on applying, which is why it is also in the refused list below.
    for (const auto& row : table)
        EXPECT_EQ(OSCControlPreferencesTab::parsePort(s(row.text)), row.port) << row.text;

    // Refused texts change nothing and stay in the field.
    for (const char* text : {"-1", "70000", "abc", "0", "", " 9001"}) {
        tab.portField()->setText(s(text));
        QTest::keyClick(tab.portField(), Qt::Key_Return);
        QTest::mouseClick(tab.applyButton(), Qt::LeftButton);
        EXPECT_EQ(osc->remoteControlPort(), 8001) << text;
        // The port alone would still read 8001 if the default had been written back; the missing
        // key shows that nothing was stored.
        EXPECT_FALSE(stored(s("corvallet.osc.control.port")).isValid()) << text;
        EXPECT_EQ(tab.portField()->text(), s(text));
        EXPECT_FALSE(osc->isRebindPending(OSCManager::ListenerKind::control)) << text;
    }
}

TEST_F(ControlTabTest, ApplyStoresThePortAndRebindsThere)
{
    OSCControlPreferencesTab tab(env);
    tab.show();
    const std::uint16_t first = freePort();
    tab.portField()->setText(QString::number(first));
    QTest::keyClick(tab.portField(), Qt::Key_Return);
    // Checked before settle(): storing does not wait for the bind.
    EXPECT_EQ(stored(s("corvallet.osc.control.port")).toLongLong(), first);
    ASSERT_TRUE(settle([&] { return osc->isRemoteControlListening(); }));
    EXPECT_EQ(osc->boundPort(OSCManager::ListenerKind::control), first);

    // "Apply" with a leading "+".
    const std::uint16_t second = freePort();
    tab.portField()->setText(s("+") + QString::number(second));
    QTest::mouseClick(tab.applyButton(), Qt::LeftButton);
    EXPECT_EQ(osc->remoteControlPort(), second);
    // Listening alone is not enough here, because the listener on the first port may still be up;
    // the bound port has to match too.
    ASSERT_TRUE(settle([&] {
        return osc->isRemoteControlListening() && osc->boundPort(OSCManager::ListenerKind::control) == second;
    }));

    // A typed but unapplied port is replaced when the page shows again.
    tab.portField()->setText(s("1234"));
    tab.hide();
    tab.show();
    EXPECT_EQ(tab.portField()->text(), QString::number(second));
}

TEST_F(ControlTabTest, SwitchStoresAndStopsOrRebinds)
{
    const std::uint16_t port = freePort();
    osc->setRemoteControlPort(port);
    osc->restartControlListener(true);
    // The listener must be up before the click below, or switching off would have nothing to stop.
    ASSERT_TRUE(settle([&] { return osc->isRemoteControlListening(); }));

    OSCControlPreferencesTab tab(env);
    tab.show();
    QTest::mouseClick(tab.enableSwitch(), Qt::LeftButton);
    EXPECT_FALSE(osc->remoteControlEnabled());
    EXPECT_EQ(stored(s("corvallet.osc.control.enabled")), QVariant(false));
    // Waits without advancing the scheduler, so the stop must not depend on a scheduled delay,
    // whereas the rebind further down goes through settle().
    ASSERT_TRUE(test::waitUntil([&] { return !osc->isRemoteControlListening(); }));

    QTest::mouseClick(tab.enableSwitch(), Qt::LeftButton);
    EXPECT_TRUE(osc->remoteControlEnabled());
    EXPECT_EQ(stored(s("corvallet.osc.control.enabled")), QVariant(true));
    // Switching on again starts with the attempt count at zero, read before the scheduled bind
    // runs.
    EXPECT_EQ(osc->rebindAttempt(OSCManager::ListenerKind::control), 0);
    ASSERT_TRUE(settle([&] { return osc->isRemoteControlListening(); }));

    // A change made elsewhere shows in the switch.
    osc->setRemoteControlEnabled(false);
    test::processEvents();
    EXPECT_FALSE(tab.enableSwitch()->isChecked());
}

TEST_F(ControlTabTest, StatusLineFollowsTheListener)
{
    PortHolder holder;
    ASSERT_TRUE(holder.isBound());
    OSCControlPreferencesTab tab(env);
    tab.show();
    tab.portField()->setText(QString::number(holder.port()));
    QTest::mouseClick(tab.applyButton(), Qt::LeftButton);
    const QString inUse = s("Port ") + QString::number(holder.port()) + s(" is already in use.");
    // The bind is meant to fail while the holder has the port, so the wait is for the message and
    // not for a listener.
    ASSERT_TRUE(settle([&] { return osc->remoteControlStatusMessage() == inUse; }));
    test::processEvents();
    EXPECT_TRUE(tab.statusLabel()->isVisible());
    EXPECT_EQ(tab.statusLabel()->text(), inUse);
    EXPECT_EQ(tab.statusLabel()->palette().color(QPalette::WindowText), QColor(59, 110, 246));

    // The status line is drawn in its blue below the port row, and the
    // switch shows "on" in the same blue.
    const QImage picture = test::grabToPng(tab, s("osc-control-preferences-busy-port"), {680, 900});
    const QColor blue(59, 110, 246);
    const QRect status = test::rectIn(tab, *tab.statusLabel(), picture);
    const QRect port = test::rectIn(tab, *tab.portField(), picture);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_GE(status.top(), port.bottom());
    // Text is thin and its edges blend into the background, so it gets a wider colour tolerance
    // and a lower pixel count than the switch below.
    EXPECT_GT(test::pixelsNear(picture, status, blue, 30), 20);
    const QRect toggle = test::rectIn(tab, *tab.enableSwitch(), picture);
    EXPECT_GT(test::pixelsNear(picture, toggle, blue, 8), 150);

    holder.close();
    // Nothing is clicked after the port is released: the manager has to retry by itself. Each poll
    // moves manual time on by a second, so retries further off than settle()'s 400 ms are reached
    // as well.
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.advance(1s);
        return osc->isRemoteControlListening();
    }));
    test::processEvents();
    EXPECT_FALSE(tab.statusLabel()->isVisible());
}

}  // namespace

}  // namespace OSCControlPreferencesTabTest_cpp
}  // namespace corvallet
