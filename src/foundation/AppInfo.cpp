/*
 * Answers from build-time macros, the environment and the system's host name, keeping no state.
 */
#include "AppInfo.h"

#include "AppBuildNumber.h"

#include <QSysInfo>
#include <QtGlobal>

namespace corvallet {

QString AppInfo::version()
{
    return QStringLiteral(CORVALLET_VERSION_TEXT);
}

QString AppInfo::buildNumber()
{
    return QStringLiteral(CORVALLET_BUILD_NUMBER_TEXT);
}

bool AppInfo::isRunningTests()
{
    // Only presence counts: an empty value or "0" also means testing.
    return qEnvironmentVariableIsSet("CORVALLET_TESTING");
}

QString AppInfo::computerName()
{
    return computerName(QSysInfo::machineHostName());
}

QString AppInfo::computerName(const QString& hostName)
{
    const QString host = hostName.trimmed();
    // "localhost" in any letter case tells others nothing, so it counts as no name.
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("This computer");
    return host;
}

}  // namespace corvallet
