#pragma once

#include "FilePanels.h"

class QFileDialog;

namespace corvallet {

// The file panels as QFileDialogs.
class QtFilePanels : public FilePanels {
public:
    OpenResult runOpenPanel(const OpenOptions& options, QWidget* parent = nullptr) override;
    SaveResult runSavePanel(const SaveOptions& options, QWidget* parent = nullptr) override;
    void beginOpenPanel(const OpenOptions& options, QWidget* window, std::function<void(const OpenResult&)> done) override;
    void beginSavePanel(const SaveOptions& options, QWidget* window, std::function<void(const SaveResult&)> done) override;

    // The configured dialogs (exposed so their set-up can be tested).
    static QFileDialog* makeOpenDialog(const OpenOptions& options, QWidget* parent);
    static QFileDialog* makeSaveDialog(const SaveOptions& options, QWidget* parent);
};

}  // namespace corvallet
