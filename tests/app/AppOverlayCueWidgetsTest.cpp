// The live overlay's cue widgets in the running application: Eos cues sent
// by liblo's oscsend into the real cue input move the cue number, the cue
// label and the cue elapsed pill over the live picture.
#include "WiredApp.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "ui/live/LiveView.h"
#include "ui/overlays/OverlayView.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppOverlayCueWidgetsTest_cpp {


namespace {

QString drawnText(OverlayView& overlay, OverlayWidgetKind kind)
{
    for (const OverlayView::DrawnElement& element : overlay.drawnElements())
        if (element.kind == kind)
            return element.text;
    return QStringLiteral("(not drawn)");
}

}  // namespace

TEST(AppOverlayCueWidgetsPeer, EosCuesFromOscsendMoveTheCueWidgetsAndTheElapsedPill)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    // Picked before the application is built: the settings callback hands this port to the cue
    // input, and oscsend later sends to the same number.
    const int cuePort = test::freeUdpPort();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::shownMainWindow);
    OSCManager& osc = app.managers->oscManager();
    AppState& state = app.managers->appState();
    // UDP gives the sender no word of a lost datagram, so a cue fired before the input listens
    // could vanish while oscsend still succeeds. Hence the wait before anything is sent.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();

    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Cues");
    for (OverlayWidgetKind kind : {OverlayWidgetKind::cueNumber, OverlayWidgetKind::cueLabel,
                                   OverlayWidgetKind::cueElapsed, OverlayWidgetKind::prevCueDuration})
        preset.widgets.append(OverlayWidgetConfig::defaultWidget(kind));
    // The library is copied, extended and set back whole, which keeps the presets already there.
    // Selecting the new id is what puts these four widgets on the live picture.
    OverlayLayoutLibrary library = state.overlayLayoutLibrary();
    library.presets.append(preset);
    library.selectedPresetID = preset.id;
    state.setOverlayLayoutLibrary(library);

    ASSERT_NE(app.window->liveView(), nullptr);
    OverlayView* overlay = app.window->liveView()->findChild<OverlayView*>();
    ASSERT_NE(overlay, nullptr);
    // Before any cue: en dashes live.
    EXPECT_EQ(drawnText(*overlay, OverlayWidgetKind::cueNumber), QStringLiteral("\u2013"));
    EXPECT_EQ(drawnText(*overlay, OverlayWidgetKind::cueElapsed), QStringLiteral("\u2013"));
    EXPECT_EQ(drawnText(*overlay, OverlayWidgetKind::prevCueDuration), QStringLiteral("\u2013"));

    // The address carries cue list 1 and cue 7, the text argument the label: the widgets are
    // expected to turn to "LX 7" and "Storm".
    ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/7/fire"), QStringLiteral("Storm")));
    ASSERT_TRUE(test::waitUntil([&] { return drawnText(*overlay, OverlayWidgetKind::cueNumber) == QStringLiteral("LX 7"); }))
        << drawnText(*overlay, OverlayWidgetKind::cueNumber).toStdString();
    // Read without a further wait, so number and label have to change in the same update.
    EXPECT_EQ(drawnText(*overlay, OverlayWidgetKind::cueLabel), QStringLiteral("Storm"));
    // The pill counts from the cue: tenths below a minute.
    static const QRegularExpression tenths(QStringLiteral("^[0-9]+\\.[0-9]s$"));
    // Kept as the starting value. A text such as "0.3s" matches the pattern, while the en dash or
    // a "1:05" does not.
    const QString first = drawnText(*overlay, OverlayWidgetKind::cueElapsed);
    EXPECT_TRUE(tenths.match(first).hasMatch()) << first.toStdString();
    // No further cue is sent here, so a changed text can only come from the pill counting on by
    // itself.
    ASSERT_TRUE(test::waitUntil([&] { return drawnText(*overlay, OverlayWidgetKind::cueElapsed) != first; }))
        << first.toStdString();

    // A second fire is needed to end cue 7: until then there is no finished cue whose duration
    // could be shown.
    ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/8/fire"), QStringLiteral("Calm")));
    ASSERT_TRUE(test::waitUntil([&] { return drawnText(*overlay, OverlayWidgetKind::cueNumber) == QStringLiteral("LX 8"); }));
    EXPECT_EQ(drawnText(*overlay, OverlayWidgetKind::cueLabel), QStringLiteral("Calm"));
    // The previous cue stood for the gap between the two fires.
    static const QRegularExpression minutes(QStringLiteral("^[0-9]+:[0-9]{2}$"));
    // Only the form is checked, as the gap depends on the machine's speed: two fires less than a
    // second apart may well read "0:00".
    EXPECT_TRUE(minutes.match(drawnText(*overlay, OverlayWidgetKind::prevCueDuration)).hasMatch())
        << drawnText(*overlay, OverlayWidgetKind::prevCueDuration).toStdString();
}


}  // namespace AppOverlayCueWidgetsTest_cpp
}  // namespace corvallet
