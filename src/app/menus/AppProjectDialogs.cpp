/*
 * Answers the project manager's questions by running a panel or a modal alert and returning the
 * person's choice as a plain value. Unlike the panels of AppProjectCommands, which answer through
 * a callback, these calls give their result directly to the caller. An empty optional means that
 * no file was chosen.
 */
#include "app/menus/AppProjectDialogs.h"

#include "foundation/DialogTracker.h"
#include "ui/kit/FilePanels.h"

namespace corvallet {

std::optional<QUrl> AppProjectDialogs::chooseProjectToOpen(const QStringList& extensions)
{
    FilePanels::OpenOptions options;
    options.prompt = QStringLiteral("Open");
    options.allowedExtensions = extensions;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    const auto chosen = FilePanels::shared().runOpenPanel(options);
    // Guards both the cancelled panel and an empty list, since first() on an empty list is
    // undefined.
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(chosen->first());
}

std::optional<QUrl> AppProjectDialogs::chooseSaveLocation(const QString& proposedName, const QString& extension)
{
    FilePanels::SaveOptions options;
    options.suggestedName = proposedName;
    options.allowedExtensions = {extension};
    options.canCreateDirectories = true;
    const auto chosen = FilePanels::shared().runSavePanel(options);
    if (!chosen)
        return std::nullopt;
    return QUrl::fromLocalFile(*chosen);
}

ProjectDialogs::OtherStationChoice AppProjectDialogs::askOtherStationChange(const QString& message,
                                                                            const QString& informativeText)
{
    DialogTracker::ModalAlert alert;
    alert.messageText = message;
    alert.informativeText = informativeText;
    alert.style = DialogTracker::ModalAlert::Style::warning;
    // The order here is tied to the switch below: first is Save As, second is Overwrite. Moving a
    // button without its case would swap the answers.
    alert.buttons = {QStringLiteral("Save As\u2026"), QStringLiteral("Overwrite"), QStringLiteral("Cancel")};
    switch (DialogTracker::shared().runModalAlert(alert)) {
    case DialogTracker::firstButtonResponse:
        return OtherStationChoice::saveAs;
    case DialogTracker::secondButtonResponse:
        return OtherStationChoice::overwrite;
    // Cancel, the third button, lands here with every other response, so only an explicit second
    // button leads to overwriting.
    default:
        return OtherStationChoice::cancel;
    }
}

void AppProjectDialogs::showWarning(const QString& message, const QString& informativeText)
{
    DialogTracker::ModalAlert alert;
    alert.messageText = message;
    alert.informativeText = informativeText;
    alert.style = DialogTracker::ModalAlert::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    // With a single button there is nothing to choose, so the response is dropped.
    DialogTracker::shared().runModalAlert(alert);
}

}  // namespace corvallet
