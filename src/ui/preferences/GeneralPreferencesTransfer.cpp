// The general tab's settings export and import: the panels, the file work on
// the tab's queue and the alerts around PreferencesTransfer.
#include "ui/preferences/GeneralPreferencesTab.h"
#include "ui/kit/HandBackOf.h"

#include "foundation/AtomicFile.h"
#include "foundation/DialogTracker.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "preferences/PreferencesTransfer.h"
#include "ui/kit/FilePanels.h"

#include <QPointer>
#include <QStandardPaths>

namespace corvallet {

namespace {

// For messages that need no decision: the chosen button is discarded. Questions call
// runModalAlert() directly to get the answer.
void alert(const QString& message, const QString& informative, QStringList buttons = {QStringLiteral("OK")},
           DialogTracker::ModalAlert::Style style = DialogTracker::ModalAlert::Style::warning)
{
    DialogTracker::shared().runModalAlert(DialogTracker::ModalAlert{message, informative, style, std::move(buttons)});
}

}  // namespace

// Runs in three steps: snapshot and save panel on the main thread, write on m_files, then the
// outcome posted back. A successful write shows no alert. Settings changed while the panel is open
// are not in the file.
void GeneralPreferencesTab::exportSettings(std::function<void()> done)
{
    // The snapshot is taken when the button is pressed.
    const QJsonObject document = PreferencesTransfer::makeExportDocument(m_defaults);
    FilePanels::SaveOptions options;
    options.message = QStringLiteral("Export Corvallet settings to a JSON file.");
    options.prompt = QStringLiteral("Export");
    options.suggestedName = QStringLiteral("Corvallet Settings.json");
    options.allowedExtensions = {QStringLiteral("json")};
    options.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const FilePanels::SaveResult chosen = FilePanels::shared().runSavePanel(options, this);
    // A cancelled panel and an empty path end the flow alike. `done` then runs before this method
    // returns, while after a write it runs later from the posted answer.
    if (!chosen || chosen->isEmpty()) {
        if (done)
            done();
        return;
    }
    const QString path = FilePanels::withRequiredExtension(*chosen, options.allowedExtensions);
    const QPointer<GeneralPreferencesTab> self(this);
    // The captured queue reference keeps the queue alive while the write runs, even if the tab is
    // destroyed meanwhile. The lambda is mutable so that it can let go of that reference itself.
    m_files->async([self, back = handBackOf(*this), path, document, done, queue = m_files]() mutable {
        const Expected<void> written = writeFileAtomically(path, PreferencesTransfer::serialize(document));
        // Released as soon as the file work is over, so that the task does not hold on to the
        // queue that runs it while the answer is prepared.
        queue.reset();
        // Only the message travels back to the main thread; an empty optional means the write
        // succeeded.
        const std::optional<QString> failure =
            written ? std::nullopt : std::optional<QString>(written.error().message);
        // A tab that has gone shows no alert, but `done` still runs, so whoever waits for the end
        // of the flow is not left waiting.
        back.post([self, failure, done] {
            if (self && failure)
                alert(QStringLiteral("Export Failed"), *failure);
            if (done)
                done();
        });
    });
}

// Nothing is stored until the file has been read, checked for size, compared with the live
// settings and confirmed. Each way out calls `done`, if given.
void GeneralPreferencesTab::importSettings(std::function<void()> done)
{
    FilePanels::OpenOptions options;
    options.message = QStringLiteral("Choose a Corvallet settings export.");
    options.allowedExtensions = {QStringLiteral("json")};
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, this);
    if (!chosen || chosen->isEmpty()) {
        if (done)
            done();
        return;
    }
    // Multiple selection is off and the empty list was handled above, so the first entry is the
    // chosen file.
    const QString path = chosen->first();
    const QPointer<GeneralPreferencesTab> self(this);
    // The values as they are now (shared, not copied): the import must leave
    // a store small enough to be read back at the next launch.
    const QVariantMap current = m_defaults.dictionaryRepresentation();
    m_files->async([self, back = handBackOf(*this), path, done, current, queue = m_files]() mutable {
        Expected<QVariantMap> read = PreferencesTransfer::readFile(path);
        queue.reset();
        // The size is checked only after a good read, since value() needs one. Replacing the
        // result with an error lets a file that is too large take the same "Import Failed" path as
        // one that could not be read.
        if (read && !PreferencesTransfer::fitsInStore(current, read.value()))
            read = Error{QStringLiteral("File"), 0, PreferencesTransfer::storeTooLargeMessage()};
        back.post([self, read = std::move(read), done] {
            // Captures `done` by reference, which holds because it is called only while the posted
            // lambda is running.
            const auto finish = [&done] {
                if (done)
                    done();
            };
            if (!self)
                return finish();
            if (!read) {
                alert(QStringLiteral("Import Failed"), read.error().message);
                return finish();
            }
            const QVariantMap& kept = read.value();
            // Compared with the values as they are now, after the file was read.
            const QStringList changed = PreferencesTransfer::changedKeys(self->m_defaults, kept);
            // With nothing to change, the flow ends here without a question and without a write.
            if (changed.isEmpty()) {
                alert(QStringLiteral("No Changes"), QStringLiteral("The imported settings already match this computer."),
                      {QStringLiteral("OK")}, DialogTracker::ModalAlert::Style::informational);
                return finish();
            }
            const int answer = DialogTracker::shared().runModalAlert(DialogTracker::ModalAlert{
                QStringLiteral("Import Settings?"), PreferencesTransfer::changeSummary(changed),
                DialogTracker::ModalAlert::Style::warning, {QStringLiteral("Import"), QStringLiteral("Cancel")}});
            // Tested a second time because the tab can be destroyed while the alert is up, and the
            // next line uses its defaults.
            if (!self || answer != DialogTracker::firstButtonResponse)
                return finish();
            // Hands over all the values kept from the file, not only the changed ones. With 40
            // values of which 3 differ, the question above summarises 3 keys and the closing
            // message is given 40.
            PreferencesTransfer::writeImported(self->m_defaults, kept);
            alert(QStringLiteral("Settings Imported"), PreferencesTransfer::importedMessage(kept.size()),
                  {QStringLiteral("OK")}, DialogTracker::ModalAlert::Style::informational);
            finish();
        });
    });
}

}  // namespace corvallet
