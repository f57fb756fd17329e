#pragma once

#include <QString>

namespace corvallet {

// Identity of the application: the bundle identifier is the keychain service,
// the caches sub-folder and the prefix of queue labels.
struct AppInfo {
    static QString bundleIdentifier() { return QStringLiteral("com.corvallet.Corvallet"); }
    static QString displayName() { return QStringLiteral("Corvallet"); }
    static QString version();
    // The build number (the count of commits the build was made from); empty
    // when the build did not come from a git checkout.
    static QString buildNumber();
    // True under the test programs, which set CORVALLET_TESTING.
    static bool isRunningTests();
    // The name this computer goes by on the network (its host name), for
    // texts others read: the author of its chat messages, its name on the
    // crew mesh. "This computer" when the system gives no name.
    static QString computerName();
    // The same for a given host name.
    static QString computerName(const QString& hostName);
};

}  // namespace corvallet
