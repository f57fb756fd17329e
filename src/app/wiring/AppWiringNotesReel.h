#pragma once

#include "model/NoteEvent.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace corvallet {

class AppManagers;

// What the playback screen calls to export a recording's notes reel: the
// notes reel sheet over the application's defaults, as a window-modal sheet
// of the active window.
std::function<void(const QList<NoteEvent>& notes, const QUrl& video, const QString& showName)>
notesReelOpener(AppManagers& managers);

}  // namespace corvallet
