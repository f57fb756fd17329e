#pragma once

namespace corvallet {

class AppManagers;
class WindowRegistry;
class AppCommands;

// The stage display messages window: the operator's desk for the message on
// every stage display screen, with the operator's own buttons (kept in the
// custom message preset store) beside the built-in calls. Opened by its
// identifier from the View menu, next to the stage display's other items.
void hookStageMessagesWindow(AppManagers& app, AppCommands* commands, WindowRegistry& registry);

}  // namespace corvallet
