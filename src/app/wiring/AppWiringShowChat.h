#pragma once

#include <QVariantMap>

namespace corvallet {

class AppManagers;
class AppMenuBar;
class CorvalletLiveServer;
class ProjectManager;
class WindowRegistry;

// The show chat's links beyond its switches and cloud path
// (AppWiringChat.cpp): its peer mesh (TLS between this computer and the crew
// stations, advertised unless "crew.discovery" is off), the mesh's peer count
// for the cloud client, the alert flash for the crew's alerts, and the stage
// messages that travel over the mesh both ways.
void wireShowChat(AppManagers& managers);

// The cuepoint caller's sources (the project's caller switches, the player's
// clock or the locked timecode, the open take's cuepoints) and outputs (the
// playback mix, else the Caller row's bus), and its 0.1 s tick.
void wireCuepointCaller(AppManagers& managers);

// The "Show Chat" window with its View menu item, and the alert flash laid
// over the crew monitor window.
void installShowChatWindow(AppMenuBar& menus, WindowRegistry& registry, AppManagers& managers);

// Carries out a stage message a peer sent over the mesh: its own echoes
// ("current" true) are ignored, and while the stage display has a PIN the
// message must carry it. False when it was refused or did nothing.
bool applyMeshStageMessage(CorvalletLiveServer& stage, const QVariantMap& message);

}  // namespace corvallet
