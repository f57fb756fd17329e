// The crew monitor's two stores, made with the other managers: the session
// with another station's show, and its chat, whose peer mesh is TLS between
// the crew stations found over DNS-SD (the setting "crew.discovery" turns
// the advertising and browsing off, as tests on one machine need).
#include "app/wiring/AppWiringCrewStores.h"


#include "foundation/UserDefaults.h"
#include "shared-client/ChatStore.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "shared-client/session/SessionStore.h"

namespace corvallet {

CrewStores makeCrewStores(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler)
{
    CrewStores stores;
    CorvalletKit::SessionStore::Options session;
    session.defaults = &defaults;
    session.secrets = &secrets;
    session.scheduler = &mainScheduler;
    stores.session = std::make_unique<CorvalletKit::SessionStore>(session);

    CorvalletKit::ChatStore::Environment chat = CorvalletKit::ChatStore::Environment::system();
    CorvalletKit::TlsPeerChatMesh::Options mesh;
    mesh.identityFile = CorvalletKit::TlsPeerChatMesh::defaultIdentityFile();
    mesh.discovery = defaults.boolValue(QStringLiteral("crew.discovery")).value_or(true);
    chat.makeMesh = CorvalletKit::TlsPeerChatMesh::factory(mesh);
    stores.chat = std::make_unique<CorvalletKit::ChatStore>(chat);
    return stores;
}

}  // namespace corvallet
