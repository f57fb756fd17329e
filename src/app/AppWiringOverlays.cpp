/*
 * Adds an export and an import item to the View menu and takes each choice through a file panel, a
 * worker thread for the disk work, and back to the main thread for the result. Export copies the
 * active preset before the worker starts; import hands the parsed preset back and merges it into
 * the library on the main thread. The application state and the window are held through QPointer,
 * because either may be gone by the time a later step runs.
 */
#include "app/AppWiringOverlays.h"

#include "app/AppMenuBar.h"
#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "overlays/OverlayPresetFile.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QtConcurrent>

namespace corvallet {

namespace {

void overlayFilesAlert(QWidget* window, const QString& title, const QString& detail)
{
    AlertDialog::Spec spec;
    spec.messageText = title;
    spec.informativeText = detail;
    AlertPresenter::shared().beginSheet(spec, window, [](const AlertDialog::Result&) {});
}

void exportOverlayLayout(QPointer<AppState> state, QWidget* window)
{
    FilePanels::SaveOptions options;
    options.title = QStringLiteral("Export Overlay Layout");
    // Dereferences the state without a test, so the caller must have checked it; the menu handler
    // does.
    options.suggestedName = OverlayPresetFile::proposedFileName(state->activeOverlayPreset().name);
    options.allowedExtensions = {QStringLiteral("qvlayout")};
    QPointer<QWidget> parent(window);
    FilePanels::shared().beginSavePanel(options, window, [state, parent](const FilePanels::SaveResult& chosen) {
        if (!chosen || !state)
            return;
        // Read after the panel closes, so the file holds the preset active at that moment. The
        // worker gets its own copy and never touches AppState.
        const OverlayLayoutPreset preset = state->activeOverlayPreset();
        const QString path = *chosen;
        (void)QtConcurrent::run([preset, path, parent] {
            const Expected<void> written = OverlayPresetFile::writeFile(preset, path);
            // The outcome crosses to the main thread as a plain string, with empty meaning that
            // the file was written.
            const QString failure = written ? QString() : written.error().message;
            runOnMain([failure, parent] {
                if (failure.isEmpty())
                    return;
                applog::error(QStringLiteral("overlay"), QStringLiteral("Overlay layout export failed: ") + failure);
                overlayFilesAlert(parent, QStringLiteral("The overlay layout couldn\u2019t be exported."), failure);
            });
        });
    });
}

void importOverlayLayout(QPointer<AppState> state, QWidget* window)
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Import Overlay Layout");
    // Import accepts two extensions, while export offers only the first.
    options.allowedExtensions = {QStringLiteral("qvlayout"), QStringLiteral("plimlayout")};
    QPointer<QWidget> parent(window);
    FilePanels::shared().beginOpenPanel(options, window, [state, parent](const FilePanels::OpenResult& chosen) {
        if (!chosen || chosen->isEmpty())
            return;
        const QString path = chosen->first();
        (void)QtConcurrent::run([path, state, parent] {
            Expected<OverlayLayoutPreset> read = OverlayPresetFile::readFileForImport(path);
            // The lambda is mutable so that the preset can be moved out of the captured result
            // below.
            runOnMain([read = std::move(read), state, parent]() mutable {
                if (!state)
                    return;
                if (!read) {
                    applog::error(QStringLiteral("overlay"),
                                  QStringLiteral("Overlay layout import failed: ") + read.error().message);
                    overlayFilesAlert(parent, QStringLiteral("The overlay layout couldn\u2019t be imported."),
                                      read.error().message);
                    return;
                }
                // The library as it is now, not as it was when the panel opened.
                OverlayLayoutLibrary library = state->overlayLayoutLibrary();
                // Changes only the local copy; nothing reaches the application state until the
                // setter runs.
                OverlayPresetFile::addImported(library, std::move(*read));
                state->setOverlayLayoutLibrary(library);  // stores the library too
            });
        });
    });
}

}  // namespace

// The window is asked for through a function when an item is triggered, not at installation, so it
// may be created or replaced later. Without a View menu nothing is added.
void installOverlayLayoutFileItems(AppMenuBar& menus, AppState& state, std::function<QWidget*()> window)
{
    QMenu* view = menus.menu(QStringLiteral("View"));
    if (!view)
        return;
    QPointer<AppState> target(&state);
    view->addSeparator();
    QAction* exportItem = view->addAction(QStringLiteral("Export Overlay Layout\u2026"));
    // The menu is the context object, so the connection ends with it.
    QObject::connect(exportItem, &QAction::triggered, view, [target, window] {
        if (target)
            exportOverlayLayout(target, window ? window() : nullptr);
    });
    QAction* importItem = view->addAction(QStringLiteral("Import Overlay Layout\u2026"));
    QObject::connect(importItem, &QAction::triggered, view, [target, window] {
        if (target)
            importOverlayLayout(target, window ? window() : nullptr);
    });
}

}  // namespace corvallet
