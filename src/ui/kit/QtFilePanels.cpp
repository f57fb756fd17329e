/*
 * Builds QFileDialogs from open or save options and shows them in one of two ways. The run methods
 * block in exec() and return the chosen paths, while the begin methods open the dialog, return at
 * once and hand the paths to a callback. Both ways share the same two factory functions, so a
 * dialog is set up alike however it is shown. Cancelling gives an empty, default-made result, and
 * every accepted save path goes through withRequiredExtension before the caller sees it.
 */
#include "QtFilePanels.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/TransientWindows.h"

#include <QFileDialog>

namespace corvallet {

QFileDialog* QtFilePanels::makeOpenDialog(const OpenOptions& options, QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, options.title, FilePanels::startingFolder(options.directory));
    TransientWindows::mark(*dialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Folder mode applies only when files are excluded; otherwise the dialog picks existing files,
    // one or several.
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // A panel that picks only folders gets no name filter, even if extensions were given.
    if (!options.allowedExtensions.isEmpty() && options.canChooseFiles)
        dialog->setNameFilter(FilePanels::nameFilter(options.allowedExtensions));
    if (!options.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.prompt);
    // The flag is added to the filter already set, so what the dialog listed before stays listed.
    if (options.showsHiddenFiles)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (!options.message.isEmpty())
        dialog->setToolTip(plainToolTip(options.message));
    return dialog;
}

QFileDialog* QtFilePanels::makeSaveDialog(const SaveOptions& options, QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, options.title, FilePanels::startingFolder(options.directory));
    TransientWindows::mark(*dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!options.allowedExtensions.isEmpty()) {
        dialog->setNameFilter(FilePanels::nameFilter(options.allowedExtensions));
        QString ext = options.allowedExtensions.first();
        // The default suffix is the first allowed extension without its leading dot, so both
        // ".mp4" and "mp4" give "mp4".
        dialog->setDefaultSuffix(ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext);
    }
    if (!options.suggestedName.isEmpty())
        dialog->selectFile(options.suggestedName);
    if (!options.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.prompt);
    // ReadOnly is the dialog's switch against changing the file system, which takes folder
    // creation away.
    if (!options.canCreateDirectories)
        dialog->setOption(QFileDialog::ReadOnly, true);
    if (!options.confirmsOverwrite)
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!options.message.isEmpty())
        dialog->setToolTip(plainToolTip(options.message));
    return dialog;
}

FilePanels::OpenResult QtFilePanels::runOpenPanel(const OpenOptions& options, QWidget* parent)
{
    QFileDialog* dialog = makeOpenDialog(options, TransientWindows::parentFor(parent));
    OpenResult result;
    if (dialog->exec() == QDialog::Accepted)
        result = dialog->selectedFiles();
    // The selection has been copied into the result by now, so the dialog can go at once.
    delete dialog;
    return result;
}

FilePanels::SaveResult QtFilePanels::runSavePanel(const SaveOptions& options, QWidget* parent)
{
    QFileDialog* dialog = makeSaveDialog(options, TransientWindows::parentFor(parent));
    SaveResult result;
    // The result stays empty on cancel, and also when an accepted dialog reports no file, so
    // first() is never called on an empty list.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        result = withRequiredExtension(dialog->selectedFiles().first(), options.allowedExtensions);
    delete dialog;
    return result;
}

void QtFilePanels::beginOpenPanel(const OpenOptions& options, QWidget* window, std::function<void(const OpenResult&)> done)
{
    QWidget* parent = TransientWindows::parentFor(window);
    QFileDialog* dialog = makeOpenDialog(options, parent);
    // The dialog blocks just its window when it sits on the top-level window of the one asked for;
    // with no window, or another parent, it blocks the whole application.
    dialog->setWindowModality(window && parent == window->window() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
        OpenResult result;
        if (code == QDialog::Accepted)
            result = dialog->selectedFiles();
        // This runs inside the dialog's own finished signal, so deletion waits for the event loop;
        // deleting it here would destroy the sender in mid-signal.
        dialog->deleteLater();
        if (done)
            done(result);
    });
    dialog->open();
}

void QtFilePanels::beginSavePanel(const SaveOptions& options, QWidget* window, std::function<void(const SaveResult&)> done)
{
    QWidget* parent = TransientWindows::parentFor(window);
    QFileDialog* dialog = makeSaveDialog(options, parent);
    dialog->setWindowModality(window && parent == window->window() ? Qt::WindowModal : Qt::ApplicationModal);
    // The list is copied because the lambda runs after this method has returned, when the caller's
    // options may no longer exist.
    const QStringList extensions = options.allowedExtensions;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, extensions, done = std::move(done)](int code) {
        SaveResult result;
        if (code == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            result = withRequiredExtension(dialog->selectedFiles().first(), extensions);
        dialog->deleteLater();
        if (done)
            done(result);
    });
    dialog->open();
}

}  // namespace corvallet
