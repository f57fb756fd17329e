#include "AppInfo.h"

#include "AppBuildNumber.h"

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
    return qEnvironmentVariableIsSet("CORVALLET_TESTING");
}

}  // namespace corvallet
