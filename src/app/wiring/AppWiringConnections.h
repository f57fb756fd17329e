#pragma once

class QObject;
class QString;

namespace corvallet {

class AppManagers;
class Subscriptions;

// The integrations' connection changes: a drop or return during a take is
// stamped into it.
void recordIntegrationConnectionChange(AppManagers& managers, bool connected, const QString& name);
void wireConnectionEvents(AppManagers& managers, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
