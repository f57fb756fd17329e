// The playback screen's "Export Notes Reel…": the sheet that configures and
// runs the notes reel of the open recording.

#include "app/wiring/AppWiringNotesReel.h"

#include "app/managers/AppManagers.h"
#include "ui/kit/FilePanels.h"
#include "ui/notes/NotesReelSheet.h"

#include <QApplication>

namespace corvallet {

std::function<void(const QList<NoteEvent>&, const QUrl&, const QString&)> notesReelOpener(AppManagers& managers)
{
    UserDefaults* defaults = &managers.defaults();
    return [defaults](const QList<NoteEvent>& notes, const QUrl& video, const QString& showName) {
        auto* sheet = new NotesReelSheet(notes, video.toLocalFile(), showName, *defaults, FilePanels::shared(), {},
                                         QApplication::activeWindow());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    };
}

}  // namespace corvallet
