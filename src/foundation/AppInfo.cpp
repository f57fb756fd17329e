#include "AppInfo.h"

#include <QtGlobal>

namespace corvallet {

QString AppInfo::version()
{
    return QStringLiteral(CORVALLET_VERSION_TEXT);
}

bool AppInfo::isRunningTests()
{
    return qEnvironmentVariableIsSet("CORVALLET_TESTING");
}

}  // namespace corvallet
