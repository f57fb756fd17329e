#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvallet {

// Open and save panels behind an interface, so views read like their macOS
// counterparts (run the panel, act on the chosen URLs) and tests answer the panels without
// any dialog. The shared instance shows Qt file dialogs until a test installs
// a ScriptedFilePanels.
class FilePanels {
public:
    struct OpenOptions {
        QString title;
        QString message;                 // shown as the dialog's label/hint
        QString prompt;                  // the accept button's text
        QString directory;               // starting folder; empty: startingFolder()
        QStringList allowedExtensions;   // without dots; empty allows any file
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        bool showsHiddenFiles = false;
    };

    struct SaveOptions {
        QString title;
        QString message;
        QString prompt;
        QString directory;               // empty: startingFolder()
        QString suggestedName;           // the name field's first text
        QStringList allowedExtensions;   // the first is appended when the name has none of them
        bool canCreateDirectories = true;
        // Off when the caller asks about an existing file itself.
        bool confirmsOverwrite = true;
    };

    // Where a panel opens when its caller names no folder: `directory`,
    // else the person's Documents folder (else their home), never the
    // folder the program happened to be started from.
    static QString startingFolder(const QString& directory);

    using OpenResult = std::optional<QStringList>;  // none when cancelled
    using SaveResult = std::optional<QString>;

    virtual ~FilePanels() = default;

    // Modal runs (the real panels run a nested event loop; tests replace them).
    virtual OpenResult runOpenPanel(const OpenOptions& options, QWidget* parent = nullptr) = 0;
    virtual SaveResult runSavePanel(const SaveOptions& options, QWidget* parent = nullptr) = 0;
    // Window-modal panels that return at once and answer through `done`.
    virtual void beginOpenPanel(const OpenOptions& options, QWidget* window, std::function<void(const OpenResult&)> done) = 0;
    virtual void beginSavePanel(const SaveOptions& options, QWidget* window, std::function<void(const SaveResult&)> done) = 0;

    static FilePanels& shared();
    // nullptr restores the Qt panels.
    static void setShared(std::shared_ptr<FilePanels> panels);

    // The chosen save path with the first allowed extension appended unless
    // it already ends in one of them (case-insensitive), as the platform's
    // save panel does.
    static QString withRequiredExtension(const QString& path, const QStringList& allowedExtensions);
    // A name filter ("Files (*.mov *.mp4)") for the extensions.
    static QString nameFilter(const QStringList& allowedExtensions);
};

}  // namespace corvallet
