#pragma once

#include "ui/playback/PlaybackScreenLinks.h"

#include <functional>

class QWidget;

namespace corvallet {

class AppManagers;
class UndoManager;

// The playback screen's recordings list as the running application makes it:
// the library picker over the shared project, player and defaults, with the
// window's undo list.
std::function<QWidget*(const PlaybackRecordingsListActions& actions, QWidget* parent)>
appRecordingsListFactory(AppManagers& managers, UndoManager* undo);

}  // namespace corvallet
