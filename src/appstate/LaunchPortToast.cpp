/*
 * Turns the port conflicts found at launch into one toast, with a bulleted line per conflict in
 * the order given. With several conflicts the button can lead to one tab only, so the first
 * conflict decides it.
 */
#include "appstate/LaunchPortToast.h"

#include <QStringList>

namespace corvallet {

QString LaunchPortToast::preferenceTabFor(const QString& listener)
{
    if (listener == QLatin1String("OSC Input"))
        return QStringLiteral("Lighting");
    if (listener == QLatin1String("OSC Control"))
        return QStringLiteral("Control");
    if (listener == QLatin1String("Live Notes"))
        return QStringLiteral("NotesServer");
    if (listener == QLatin1String("Stage Display"))
        return QStringLiteral("Stage Display");
    if (listener == QLatin1String("QLab Reply"))
        return QStringLiteral("MediaServers");
    // The names are matched exactly, case included; one that is not listed above lands here.
    return QStringLiteral("General");
}

std::optional<LaunchPortToast> LaunchPortToast::forConflicts(const QList<PortConflict>& conflicts, const QDateTime& now)
{
    // This return also guards the first() call below, which needs a list that is not empty.
    if (conflicts.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const PortConflict& conflict : conflicts) {
        // For example, "OSC Input" on port 9000 with no known owner gives "• OSC Input :9000,
        // already in use".
        QString line = QStringLiteral("\u2022 ") + conflict.listener + QStringLiteral(" :") + QString::number(conflict.port);
        line += conflict.owner ? QStringLiteral(", in use by ") + *conflict.owner : QStringLiteral(", already in use");
        lines.append(line);
    }
    LaunchPortToast toast;
    toast.id = QUuid::createUuid();
    toast.title = QStringLiteral("Some network ports are unavailable");
    toast.message = lines.join(QLatin1Char('\n'));
    toast.buttonTitle = QStringLiteral("Open Settings");
    toast.targetPreferenceTab = preferenceTabFor(conflicts.first().listener);
    // The lifetime is in seconds and addMSecs takes milliseconds: 6.0 becomes 6000.
    toast.expiresAt = now.addMSecs(qint64(lifetimeSeconds * 1000));
    return toast;
}

}  // namespace corvallet
