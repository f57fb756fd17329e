#pragma once

class QObject;

namespace corvallet {

class AppManagers;

// The control surface's one-second refresh of every status value.
void wireCompanionRefresh(AppManagers& managers, QObject* context);

}  // namespace corvallet
