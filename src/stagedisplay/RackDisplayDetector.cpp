/*
 * Picks the rack panel out of the attached displays and remembers it. `refresh()` repeats the
 * search at each display change, stores the result and emits `changed` only when it differs from
 * the last one. The operator's takeover setting is announced through the same signal; this class
 * only publishes it and takes over no display itself.
 */
#include "stagedisplay/RackDisplayDetector.h"

#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

namespace corvallet {

namespace {

bool rackNameMatches(const DisplayScreens::Screen& screen)
{
    // The name is lowered before the search, so the texts compared with must be written in lower
    // case.
    const QString name = screen.name.toLower();
    return name.contains(QLatin1String("1280x400 cvt")) || name.contains(QLatin1String("wisecoco"));
}

}  // namespace

RackDisplayDetector::RackDisplayDetector(UserDefaults& defaults, DisplayScreens& screens, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_screens(screens)
{
    // Read before `refresh()`, whose log line tells whether the panel is taken over.
    m_autoTakeover = m_defaults.boolValue(QString::fromLatin1(StageDisplaySettingsKeys::rackAutoTakeover)).value_or(true);
    refresh();
    connect(&m_screens, &DisplayScreens::screensChanged, this, &RackDisplayDetector::refresh);
}

void RackDisplayDetector::setAutoTakeover(bool on)
{
    m_defaults.set(QString::fromLatin1(StageDisplaySettingsKeys::rackAutoTakeover), on);
    if (m_autoTakeover == on)
        return;
    m_autoTakeover = on;
    emit changed();
}

std::optional<DisplayScreens::Screen> RackDisplayDetector::findRackScreen(const QList<DisplayScreens::Screen>& screens)
{
    // Starts at 1 because the list has the main display first; with no or one display the loop
    // does not run. The main display can therefore win by name only when no other one matches.
    for (qsizetype i = 1; i < screens.size(); ++i) {
        if (rackNameMatches(screens.at(i)))
            return screens.at(i);
    }
    for (const DisplayScreens::Screen& screen : screens) {
        if (rackNameMatches(screen))
            return screen;
    }
    // Reached only when no name matched, so a "Wisecoco" of another size wins over an unnamed 1280
    // by 400 display. Unlike the name searches, this one needs a display number.
    for (const DisplayScreens::Screen& screen : screens) {
        if (screen.displayID && screen.pixelSize == QSize(1280, 400))
            return screen;
    }
    return std::nullopt;
}

QString RackDisplayDetector::screenLabel(const DisplayScreens::Screen& screen)
{
    // A display without a number shows "?" even when its size is known.
    const bool known = screen.displayID && screen.pixelSize.width() > 0 && screen.pixelSize.height() > 0;
    const QString size = known ? QString::number(screen.pixelSize.width()) + QChar(0x00D7)
                                     + QString::number(screen.pixelSize.height())
                               : QStringLiteral("?");
    return screen.name + QStringLiteral(" [") + size + QLatin1Char(']');
}

void RackDisplayDetector::refresh()
{
    const auto found = findRackScreen(m_screens.screens());
    const bool wasConnected = m_isConnected;
    // When both are empty, `!found` ends the test before `m_rackScreen` is dereferenced. Name and
    // connector are not compared, so a change in those alone is stored but not announced.
    const bool sameScreen = found.has_value() == m_rackScreen.has_value()
                            && (!found || (found->displayID == m_rackScreen->displayID && found->frame == m_rackScreen->frame
                                           && found->pixelSize == m_rackScreen->pixelSize));
    m_rackScreen = found;
    m_isConnected = found.has_value();
    // A panel that only moves or changes its mode is announced below but not logged.
    if (m_isConnected != wasConnected) {
        if (!found)
            applog::info(QStringLiteral("display"), QStringLiteral("Front panel display disconnected"));
        else
            applog::info(QStringLiteral("display"),
                         QStringLiteral("Front panel display detected: ") + screenLabel(*found) + QStringLiteral(", ")
                             + (m_autoTakeover ? QStringLiteral("taking it over") : QStringLiteral("auto-takeover off")));
    }
    if (!sameScreen || m_isConnected != wasConnected)
        emit changed();
}

}  // namespace corvallet
