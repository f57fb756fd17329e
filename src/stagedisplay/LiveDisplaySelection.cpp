/*
 * Holds the chosen display's number and mirrors it to the settings; the toggle changes it through
 * `setSecondaryDisplayID()` as well. It opens no window itself: others learn of the choice from
 * `secondaryDisplayIDChanged`. A stored number is taken over without checking that its display is
 * attached.
 */
#include "stagedisplay/LiveDisplaySelection.h"

#include "foundation/UserDefaults.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

namespace corvallet {

LiveDisplaySelection::LiveDisplaySelection(UserDefaults& defaults, DisplayScreens& screens, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_screens(screens)
{
    const qint64 stored = m_defaults.integerValue(QString::fromLatin1(StageDisplaySettingsKeys::secondaryDisplay)).value_or(0);
    // A stored number outside 32 bits is no display.
    m_secondaryDisplayID = stored > 0 && stored <= qint64(UINT32_MAX) ? std::uint32_t(stored) : 0;
}

// Writes the setting even when the number is unchanged: a stored 5000000000 was read as 0, and
// choosing 0 must still replace it.
void LiveDisplaySelection::setSecondaryDisplayID(std::uint32_t displayID)
{
    m_defaults.set(QString::fromLatin1(StageDisplaySettingsKeys::secondaryDisplay), qint64(displayID));
    if (m_secondaryDisplayID == displayID)
        return;
    m_secondaryDisplayID = displayID;
    emit secondaryDisplayIDChanged();
}

QList<DisplayScreens::Screen> LiveDisplaySelection::secondaryScreens() const
{
    const auto mainID = m_screens.mainDisplayID();
    QList<DisplayScreens::Screen> list;
    for (const DisplayScreens::Screen& screen : m_screens.screens()) {
        if (screen.displayID && *screen.displayID != 0 && screen.displayID != mainID)
            list.append(screen);
    }
    return list;
}

void LiveDisplaySelection::toggleSecondaryDisplay(CorvalletLiveServer& server)
{
    if (m_secondaryDisplayID != 0) {
        setSecondaryDisplayID(0);
        return;
    }
    const QList<DisplayScreens::Screen> candidates = secondaryScreens();
    if (candidates.isEmpty()) {
        emit noSecondaryDisplay();
        return;
    }
    // The server is switched on before the choice is announced, so it comes first for receivers of
    // the signal. Switching the display off leaves the server as it is.
    if (!server.enabled())
        server.setEnabled(true);
    setSecondaryDisplayID(candidates.first().displayID.value_or(0));
}

}  // namespace corvallet
