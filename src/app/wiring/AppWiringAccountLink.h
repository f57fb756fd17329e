#pragma once

class QObject;

namespace corvallet {

class AppManagers;

// Links this installation to the signed-in account at once and then every
// half hour for the life of `context` (the account manager skips a link
// already made in this run).
void wireAccountDeviceLink(AppManagers& managers, QObject* context);

}  // namespace corvallet
