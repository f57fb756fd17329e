#pragma once

#include <memory>

namespace CorvalletKit {
class ChatStore;
class SessionStore;
}  // namespace CorvalletKit

namespace corvallet {

class Scheduler;
class SecretStore;
class UserDefaults;

// The crew monitor's two stores, made with the other managers: the session
// with another station's show, and its chat, whose peer mesh is TLS between
// the crew stations found over DNS-SD (the setting "crew.discovery" turns
// the advertising and browsing off, as tests on one machine need).
struct CrewStores {
    std::unique_ptr<CorvalletKit::SessionStore> session;
    std::unique_ptr<CorvalletKit::ChatStore> chat;
};
CrewStores makeCrewStores(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler);

}  // namespace corvallet
