#pragma once

namespace corvallet {

class AppManagers;
class WindowRegistry;

// The "account" window (File > Account…): the AccountView over the
// application's account manager.
void registerAccountWindow(WindowRegistry& registry, AppManagers& managers);

}  // namespace corvallet
