/*
 * Ties two bool properties of the forms object to two dialogs, with one SheetPresenter for each.
 * Each binding joins a getter, a setter and a change signal of the forms to a factory, which
 * assembles the dialog's environment from the managers when it is called. The feedback texts make
 * a round trip: the factory reads them from the forms, and the open sheet writes its changes back
 * there.
 */
#include "app/wiring/AppWiringFeedbackSheets.h"

#include "app/menus/AppFeedbackForms.h"
#include "app/managers/AppManagers.h"
#include "project/ProjectManager.h"
#include "ui/feedback/AlphaFeedbackSheet.h"
#include "ui/feedback/SupportRequestSheet.h"
#include "ui/kit/Binding.h"
#include "ui/kit/SheetPresenter.h"

#include <QMainWindow>

namespace corvallet {

void installFeedbackSheets(QMainWindow& window, AppFeedbackForms& forms, AppManagers& managers)
{
    auto* sheets = new SheetPresenter(&window, &forms);
    sheets->setTrackingName(QStringLiteral("sheet: Contact Support"));
    // Both factories copy this plain pointer and can run long after this function has returned, so
    // the managers must outlive the presenters.
    AppManagers* shared = &managers;
    sheets->bind(Binding<bool>::property(&forms, &AppFeedbackForms::showSupportRequestSheet,
                                         &AppFeedbackForms::setShowSupportRequestSheet,
                                         &AppFeedbackForms::showSupportRequestSheetChanged),
                 [shared](QWidget* parent) -> QDialog* {
                     SupportRequestSheet::Environment env;
                     env.account = &shared->accountManager();
                     env.defaults = &shared->defaults();
                     return new SupportRequestSheet(env, parent);
                 });

    auto* feedback = new SheetPresenter(&window, &forms);
    feedback->setTrackingName(QStringLiteral("sheet: Beta Feedback"));
    AppFeedbackForms* state = &forms;
    feedback->bind(Binding<bool>::property(&forms, &AppFeedbackForms::showAlphaFeedbackSheet,
                                           &AppFeedbackForms::setShowAlphaFeedbackSheet,
                                           &AppFeedbackForms::showAlphaFeedbackSheetChanged),
                   [shared, state](QWidget* parent) -> QDialog* {
                       AlphaFeedbackSheet::Environment env;
                       env.account = &shared->accountManager();
                       env.diagnostics = {&shared->appState(), &shared->audioSetup(), &shared->cameraManager(),
                                          &shared->oscManager(), &shared->qlab(), &shared->projectManager()};
                       ProjectManager* project = &shared->projectManager();
                       // The name is read at each call, not when the environment is filled. The
                       // captured pointer is unguarded, so the project manager must outlive this
                       // closure.
                       env.projectName = [project] { return project->projectDisplayName(); };
                       // Only bug maps to bug. Any other category of the forms opens the sheet as
                       // feedback, so a category added there needs its own case here.
                       const auto category = state->alphaFeedbackCategory() == AppFeedbackForms::Category::bug
                           ? AlphaFeedbackSheet::Category::bug
                           : AlphaFeedbackSheet::Category::feedback;
                       auto* sheet = new AlphaFeedbackSheet(env, category, state->alphaFeedbackSubject(),
                                                            state->alphaFeedbackMessage(), parent);
                       // What is typed stays with the forms state, for a later opening.
                       QObject::connect(sheet, &AlphaFeedbackSheet::textsChanged, state,
                                        [state](const QString& subject, const QString& message) {
                                            // Each change stores both texts. With the forms as
                                            // context object, Qt drops the connection when either
                                            // the sheet or the forms is destroyed.
                                            state->setAlphaFeedbackSubject(subject);
                                            state->setAlphaFeedbackMessage(message);
                                        });
                       return sheet;
                   });
}

}  // namespace corvallet
