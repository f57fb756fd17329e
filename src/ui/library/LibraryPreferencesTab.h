#pragma once

#include "foundation/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class MiddleElidedLabel;
class RecordingLibraryManager;

// The Library tab of the preferences: the recording folder, the watched
// folders with their remove buttons and "+ Add Folder…", the last scan (its
// age redrawn every second) with "Scan Now", and the library's count.
class LibraryPreferencesTab : public QWidget {
    Q_OBJECT

public:
    LibraryPreferencesTab(RecordingLibraryManager& library, std::function<QString()> recordingFolder,
                          Scheduler& scheduler, QWidget* parent = nullptr);
    ~LibraryPreferencesTab() override;

    // The folder chooser the tab's button runs; it answers through `done`
    // (none: cancelled). Without one the button does nothing.
    using ChooseFolder = std::function<void(std::function<void(std::optional<QString>)> done)>;
    void setChooseFolder(ChooseFolder choose) { m_chooseFolder = std::move(choose); }

    void addFolder(const QString& path);
    void removeWatchedFolder(const QUuid& id);
    void scanNow();

    QLabel* scanText() const { return m_scanText; }
    QLabel* countText() const { return m_count; }
    QPushButton* scanButton() const { return m_scan; }
    int folderRowCount() const;

private:
    void rebuildFolders();
    void refreshScan();
    void tick();

    QPointer<RecordingLibraryManager> m_library;
    std::function<QString()> m_recordingFolder;
    Scheduler& m_scheduler;
    ChooseFolder m_chooseFolder;
    QVBoxLayout* m_folders;
    MiddleElidedLabel* m_recordingPath;
    QLabel* m_skipped;
    QLabel* m_scanText;
    QLabel* m_count;
    QPushButton* m_scan;
    DelayedWork m_ticker;
};

}  // namespace corvallet
