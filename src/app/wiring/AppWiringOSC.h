#pragma once

class QObject;

namespace corvallet {

class AppManagers;
class AppOutputGate;
class Subscriptions;

// OSC links: the output safety gate on every sender, the project OSC event
// actions, the ignored cue lists, the audit trail's log lines and the remote
// control commands.
void wireOSC(AppManagers& managers, AppOutputGate& outputGate, Subscriptions& subscriptions, QObject* context);
void wireCompanionFeedback(AppManagers& managers, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
