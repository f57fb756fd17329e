#pragma once

#include "FilePanels.h"

#include <QList>

#include <deque>

namespace corvallet {

// File panels for tests: every panel is recorded and answered from a queue
// (none queued answers "cancelled"). begin...Panel answers on a later turn.
class ScriptedFilePanels : public FilePanels {
public:
    void answerOpen(const OpenResult& result) { m_open.push_back(result); }
    void answerSave(const SaveResult& result) { m_save.push_back(result); }

    const QList<OpenOptions>& openPanels() const { return m_openShown; }
    const QList<SaveOptions>& savePanels() const { return m_saveShown; }

    OpenResult runOpenPanel(const OpenOptions& options, QWidget* parent = nullptr) override;
    SaveResult runSavePanel(const SaveOptions& options, QWidget* parent = nullptr) override;
    void beginOpenPanel(const OpenOptions& options, QWidget* window, std::function<void(const OpenResult&)> done) override;
    void beginSavePanel(const SaveOptions& options, QWidget* window, std::function<void(const SaveResult&)> done) override;

private:
    std::deque<OpenResult> m_open;
    std::deque<SaveResult> m_save;
    QList<OpenOptions> m_openShown;
    QList<SaveOptions> m_saveShown;
};

}  // namespace corvallet
