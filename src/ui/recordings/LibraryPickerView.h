#pragma once

#include "library/RecordingDurations.h"

#include "foundation/Clock.h"
#include "library/ExtraLibraryFiles.h"
#include "library/ExtraLibraryFilesListing.h"
#include "library/LibraryPickerModel.h"
#include "library/TimecodeIndex.h"
#include "model/SidecarData.h"
#include "project/ProjectRecording.h"
#include "ui/recordings/ShareTarget.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvallet {

class AppState;
class LibraryRemovalBanner;
class LibraryRemovals;
class LibraryRowList;
class LibraryTimecodeView;
class OtherFileMetaIndex;
class PlayerManager;
class ProjectManager;
class SceneStorage;
class ThumbnailProvider;
class LibraryThumbnail;
class UndoManager;
class UserDefaults;
struct LibraryRow;

// What the playback screen asks of its recordings list.
struct LibraryPickerActions {
    std::function<void()> onBrowse;
    std::function<void(const QString& text)> onNotice;
    std::function<void(const QUrl& file)> onLoad;
    std::function<void(const QUrl& file)> onAudioSettings;
    std::function<void(const QUrl& file, double seconds)> onLoadSeeking;
    std::function<void(const TimecodeTake& take)> onExportSection;
};

// The shared services the list uses; the seams may stay empty (the step they
// stand for is then skipped).
struct LibraryPickerServices {
    ProjectManager* project = nullptr;
    PlayerManager* player = nullptr;
    AppState* appState = nullptr;
    UserDefaults* defaults = nullptr;
    UndoManager* undo = nullptr;  // the window's
    // What the other files hold (their pills); none: no pills.
    OtherFileMetaIndex* metaIndex = nullptr;
    Scheduler* scheduler = nullptr;  // timed steps: the banner, hover delay
    // Any thread: a movie's cue data, and its count of audio tracks.
    std::function<std::optional<SidecarData>(const QString& moviePath)> readSidecar;
    std::function<int(const QString& moviePath)> countAudioTracks;
    // Any thread: writes one clip of a take (Export all); the error text or none.
    std::function<std::optional<QString>(const QString& source, const QString& destination, double start, double end,
                                         const std::optional<QList<int>>& tracks)>
        writeClip;
    // A folder chosen by the user (none: cancelled). Main thread.
    std::function<void(const QString& prompt, const QString& message, std::function<void(std::optional<QString>)> done)>
        chooseFolder;
    std::function<void(const QString& path)> reveal;
    // Any thread: an Export all clip that failed to write, for the
    // application log ("ERROR", "export") and telemetry.
    std::function<void(const QString& message)> reportExportFailure;
    // An alert with a message and detail lines.
    std::function<void(const QString& message, const QString& details)> alert;
    // Sheets made elsewhere: the join of takes and the share sheet.
    std::function<QDialog*(const QList<QUrl>& takes, QWidget* parent)> makeJoinSheet;
    std::function<QDialog*(const ShareTarget& target, QWidget* parent)> makeShareSheet;
    // A still for a take's tile (any thread; JPEG or image data), and the
    // hover frames of a file (none: no hover preview).
    std::function<void(const QString& moviePath, std::function<void(std::optional<QPixmap>)> done)> thumbnail;
    std::function<ThumbnailProvider*(const QString& moviePath, QObject* parent)> makeHoverProvider;
    // The wall clock, read once per rebuild of the rows (none: the system's).
    std::function<QDateTime()> now;
};

// The recordings list of the playback screen: the open project's takes in
// sessions, the other video files, and the timecode tab. One flattened row
// model in one view per mode; project changes update rows in place.
class LibraryPickerView : public QWidget {
    Q_OBJECT

public:
    LibraryPickerView(LibraryPickerActions actions, LibraryPickerServices services, QWidget* parent = nullptr);
    ~LibraryPickerView() override;

    LibraryPickerModel::Mode mode() const;
    // The mode button under the pointer, unless it is the selected one.
    std::optional<LibraryPickerModel::Mode> hoveredMode() const { return m_hoveredMode; }
    void setMode(LibraryPickerModel::Mode mode);
    QString searchText() const;
    void setSearchText(const QString& text);
    LibrarySort sort() const;
    void setSort(LibrarySort sort);
    // The other files' own order ("library.otherSort") and its menu.
    ExtraLibraryFiles::Sort otherSort() const;
    void setOtherSort(ExtraLibraryFiles::Sort sort);
    QMenu* otherSortMenu() const { return m_otherSortMenu; }
    bool selectMode() const { return m_selectMode; }
    void setSelectMode(bool on);
    const QSet<QUuid>& selectedIDs() const { return m_selectedIDs; }
    void toggleSelection(const QList<QUuid>& ids);

    LibraryRowList* list() const { return m_list; }
    LibraryTimecodeView* timecodeView() const { return m_timecode; }
    LibraryRemovalBanner* removalBanner() const { return m_banner; }
    QPushButton* findMissingButton() const { return m_findMissing; }
    QPushButton* selectButton() const { return m_selectButton; }
    QPushButton* compareButton() const { return m_compareButton; }
    QLabel* projectTitle() const { return m_projectTitle; }
    LibraryRemovals* removals() const { return m_removals; }
    // The outline shown while a drag is over the list.
    QWidget* dropOutline() const { return m_dropOutline; }
    bool isBuildingIndex() const { return m_buildingIndex; }
    const QList<TimecodeGroup>& timecodeGroups() const { return m_timecodeGroups; }

    // The menus and actions of rows, as the pointer reaches them.
    QList<QAction*> rowMenuActions(int row, QObject* owner);
    void runRowAction(int row, const QString& action);
    void findMissingTakes();
    void exportAll(const TimecodeGroup& section);
    void compare(const TimecodeGroup& section);
    void joinSelection();
    void groupSelection();
    void removeSelection();
    // Rebuilds the timecode index now (the mode's own trigger does it too),
    // once the project's takes are found.
    void rebuildIndex();
    // The extra files and folders ("library.extraFilePaths", "library.extraSearchDirPaths").
    void addExtraFile(const QString& path);
    void addExtraFolder(const QString& path);
    // Every entry equal to the path leaves its list; the file stays on disk.
    void removeExtraFile(const QString& path);
    void removeExtraFolder(const QString& path);
    // The picture of the open hover preview over the file's tile: the frame
    // under the pointer, else the still; none while no preview is open.
    std::optional<QPixmap> hoverFrame(const QUrl& file) const;
    LibraryThumbnail* thumbnailHover() const { return m_thumbnailHover; }

signals:
    void rowsRebuilt();
    void indexBuilt();
    void sheetPresented(QDialog* sheet);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void rebuildRows();
    // The timecode index of the takes `resolved` finds, for build `generation`.
    void buildIndex(const QHash<QUuid, QUrl>& resolved, quint64 generation);
    // Asks for the folder and writes each take of `section` there as a clip.
    void exportAllBeside(const TimecodeGroup& section, const QStringList& projectTakes);
    void rebuildHeaderState();
    void rescanOtherFiles();
    void refreshLibraryOtherURLs();
    void bindSceneStorage();
    void popUpOtherSortMenu(int row);
    void styleModeButtons();
    QList<LibraryRow> projectRows(const QList<ProjectRecording>& visible);
    void otherRows(QList<LibraryRow>& rows);
    LibraryRow recordingRow(const ProjectRecording& recording, const std::optional<QUrl>& url, int indent,
                            bool lonelySession, const QString& sessionKey);
    void rowClicked(int row);
    void showRowMenu(int row, const QPoint& globalPos);
    void presentSheet(QDialog* sheet);
    // The take whose share sheet is shown (none while none is).
    std::optional<ShareTarget> m_shareTarget;
    void presentMoveSheet();
    bool isLoadedPath(const QString& path) const;
    // The other file's duration: cached, else probed once off the main thread.
    std::optional<double> otherFileDuration(const QString& path);
    // A take's duration: cached, else probed once off the main thread (every
    // row of a take asks, a take alone in its session too).
    std::optional<double> recordingDuration(const ProjectRecording& r);
    // The duration cached under `key`, else none while `probe` runs once.
    std::optional<double> durationOnce(const QString& key, const std::function<void(RecordingDurations::Done)>& probe);
    void requestThumbnail(const QString& path);
    void tileHover(int row, double fraction);
    bool customMovesAllowed() const;
    // The ticked takes whose files resolve, earliest first; hidden ones too.
    QList<ProjectRecording> selectedRecordings() const;

    LibraryPickerActions m_actions;
    LibraryPickerServices m_services;
    QPointer<ProjectManager> m_project;
    LibraryRemovals* m_removals;
    std::unique_ptr<ManualScheduler> m_ownScheduler;

    QPushButton* m_findMissing = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_modeButtons[2] = {nullptr, nullptr};
    std::optional<LibraryPickerModel::Mode> m_hoveredMode;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_projectTitle = nullptr;
    QLabel* m_projectCount = nullptr;
    QToolButton* m_sortButton = nullptr;
    QMenu* m_otherSortMenu = nullptr;
    QWidget* m_dropOutline = nullptr;
    QPointer<SceneStorage> m_scene;  // the window's: the search text
    QPushButton* m_selectButton = nullptr;
    LibraryRemovalBanner* m_banner = nullptr;
    LibraryRowList* m_list = nullptr;
    QWidget* m_selectionBar = nullptr;
    QLabel* m_selectionCount = nullptr;
    QPushButton* m_joinButton = nullptr;
    QPushButton* m_compareButton = nullptr;
    QPushButton* m_groupButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    LibraryTimecodeView* m_timecode = nullptr;

    bool m_selectMode = false;
    QSet<QUuid> m_selectedIDs;
    QList<ProjectRecording> m_visible;
    QHash<QUuid, QUrl> m_resolved;
    QList<QUrl> m_otherURLs;  // existing other files, sorted (off the main thread)
    QHash<QString, QDateTime> m_otherDates;  // their creation, else modification, dates
    QSet<QString> m_durationsAsked;
    QList<TimecodeGroup> m_timecodeGroups;
    int m_withoutTimecode = 0;
    bool m_buildingIndex = false;
    quint64 m_indexGeneration = 0;
    ExtraLibraryFilesListing m_otherListing;  // the other files' folder scan
    QPointer<QDialog> m_sheet;
    QDateTime m_rowsNow;  // the time the rows being built are dated against

    QHash<QString, QPixmap> m_thumbnails;
    QSet<QString> m_thumbnailsAsked;
    LibraryThumbnail* m_thumbnailHover = nullptr;
    int m_hoverRow = -1;
    DelayedWork m_rescanTimer;
    bool m_rebuildPosted = false;
};

}  // namespace corvallet
