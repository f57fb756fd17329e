// The show bible sheet on the main window: presented while the application
// state's flag is set (the "Show Bible…" command sets it), given the project,
// the cloud notes client, the account's name, the recording library and the
// notes server, which keeps a note deleted there as deleted here too.

#include "app/wiring/AppWiringShowBible.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "library/RecordingLibraryManager.h"
#include "notesserver/NotesServer.h"
#include "ui/kit/Binding.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/showbible/ShowBibleView.h"

#include <QMainWindow>
#include <QPointer>

namespace corvallet {

void installShowBible(QMainWindow& window, AppManagers& app)
{
    static const QString kPresenterName = QStringLiteral("showBibleSheets");
    if (window.findChild<SheetPresenter*>(kPresenterName, Qt::FindDirectChildrenOnly))
        return;
    auto* sheets = new SheetPresenter(&window, &window);
    sheets->setObjectName(kPresenterName);
    AppState* state = &app.appState();
    QPointer<AccountManager> account(&app.accountManager());
    AppManagers* managers = &app;
    sheets->bind(Binding<bool>::property(state, &AppState::showBiblePresented, &AppState::setShowBiblePresented,
                                         &AppState::showBiblePresentedChanged),
                 [managers, account](QWidget* parent) -> QDialog* {
                     ShowBibleModel::Environment env;
                     env.project = &managers->projectManager();
                     env.cloud = &managers->notesCloudClient();
                     env.appState = &managers->appState();
                     env.library = &RecordingLibraryManager::shared();
                     env.defaults = &managers->defaults();
                     env.accountUserName = [account]() -> std::optional<QString> {
                         return account ? account->userName() : std::nullopt;
                     };
                     env.noteDeletedHere = [notes = QPointer<NotesServer>(&managers->notesServer())](
                                               const QUuid& note, const std::optional<QString>& record,
                                               std::function<void(bool)> kept) {
                         if (notes)
                             notes->rememberDeletedNote(note, record, std::move(kept));
                         else if (kept)
                             kept(false);
                     };
                     return new ShowBibleView(env, parent);
                 });
}

}  // namespace corvallet
