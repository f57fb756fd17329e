#pragma once

class QObject;

namespace corvallet {

class AppManagers;
class Subscriptions;

// The take writer's links to the rest of the running application: encoder
// restarts and their banner, the NDI output's share of the composited
// programme picture, and the operator's crop and image settings.
void wireTakeWriter(AppManagers& managers, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
