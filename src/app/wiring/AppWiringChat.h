#pragma once

namespace corvallet {

class AppManagers;

// The show chat's links: the open project's chat switches mirrored into the
// chat, the take stamp of messages stored with a recording, the operator's
// name from the account, the taskbar alert when a message is addressed to
// the operator while another application is in front, and the cloud path
// (the poll, new messages and the actions on them, and the realtime nudge).
// The crew pages reach the chat through the live notes server
// (AppWiringNotesServer.cpp).
void wireChat(AppManagers& managers);
void wireCloudChat(AppManagers& managers);

}  // namespace corvallet
