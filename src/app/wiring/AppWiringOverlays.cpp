/*
 * Adds export and import of overlay layouts to the View menu. Each item opens a file panel and
 * hands the chosen file to a shared OverlayLayoutFiles, whose result arrives in a callback.
 * Cancelling and success stay silent here, while a failure is both logged and shown as a sheet.
 * Windows and state can disappear between these steps, so the callbacks hold them through
 * QPointers.
 */
#include "app/wiring/AppWiringOverlays.h"

#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "log/AppLog.h"
#include "overlays/OverlayPresetFile.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/overlaylayouts/OverlayLayoutFiles.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <memory>

namespace corvallet {

namespace {

// The sheet only informs, so its result handler is empty and the caller continues at once.
void overlayFilesAlert(QWidget* window, const QString& title, const QString& detail)
{
    AlertDialog::Spec spec;
    spec.messageText = title;
    spec.informativeText = detail;
    AlertPresenter::shared().beginSheet(spec, window, [](const AlertDialog::Result&) {});
}

void exportOverlayLayout(QPointer<AppState> state, const std::shared_ptr<OverlayLayoutFiles>& files, QWidget* window)
{
    FilePanels::SaveOptions options;
    options.title = QStringLiteral("Export Overlay Layout");
    options.suggestedName = OverlayPresetFile::proposedFileName(state->activeOverlayPreset().name);
    options.allowedExtensions = {QStringLiteral("qvlayout")};
    QPointer<QWidget> parent(window);
    FilePanels::shared().beginSavePanel(options, window, [state, files, parent](const FilePanels::SaveResult& chosen) {
        if (!chosen || !state)
            return;
        // The active preset is read again once the panel is confirmed. The proposed name comes
        // from the preset active at opening, but the file receives the one active now.
        files->exportTo(state->activeOverlayPreset(), *chosen, [parent](const Expected<void>& written) {
            if (written)
                return;
            applog::error(QStringLiteral("overlay"),
                          QStringLiteral("Overlay layout export failed: ") + written.error().message);
            // The window may have closed during the write; parent is then null and not a dangling
            // pointer.
            overlayFilesAlert(parent, QStringLiteral("The overlay layout couldn\u2019t be exported."),
                              written.error().message);
        });
    });
}

void importOverlayLayout(const std::shared_ptr<OverlayLayoutFiles>& files, QWidget* window)
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Import Overlay Layout");
    options.allowedExtensions = {QStringLiteral("qvlayout"), QStringLiteral("plimlayout")};
    QPointer<QWidget> parent(window);
    FilePanels::shared().beginOpenPanel(options, window, [files, parent](const FilePanels::OpenResult& chosen) {
        // Cancelling gives no result, and an empty selection is treated the same way. Of several
        // files, only the first is imported.
        if (!chosen || chosen->isEmpty())
            return;
        files->importFrom(chosen->first(), [parent](const Expected<OverlayLayoutPreset>& read) {
            // The preset that was read is not used here; this callback deals only with failure.
            if (read)
                return;
            applog::error(QStringLiteral("overlay"), QStringLiteral("Overlay layout import failed: ") + read.error().message);
            overlayFilesAlert(parent, QStringLiteral("The overlay layout couldn\u2019t be imported."),
                              read.error().message);
        });
    });
}

}  // namespace

// Does nothing when the menu bar has no View menu. The window is passed as a function and asked
// for at each click, so the panel attaches to the window current at that time; an empty function
// gives no parent.
void installOverlayLayoutFileItems(AppMenuBar& menus, AppState& state, std::function<QWidget*()> window)
{
    QMenu* view = menus.menu(QStringLiteral("View"));
    if (!view)
        return;
    QPointer<AppState> target(&state);
    // One file flow for both items (and the same as the layouts view's).
    auto files = std::make_shared<OverlayLayoutFiles>(state);
    view->addSeparator();
    QAction* exportItem = view->addAction(QStringLiteral("Export Overlay Layout\u2026"));
    // The menu is the connection's context, so the handler and its share of files go away with it.
    QObject::connect(exportItem, &QAction::triggered, view, [target, files, window] {
        if (target)
            exportOverlayLayout(target, files, window ? window() : nullptr);
    });
    QAction* importItem = view->addAction(QStringLiteral("Import Overlay Layout\u2026"));
    QObject::connect(importItem, &QAction::triggered, view, [target, files, window] {
        if (target)
            importOverlayLayout(files, window ? window() : nullptr);
    });
}

}  // namespace corvallet
