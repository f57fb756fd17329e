#pragma once

#include "model/AnnotationShape.h"
#include "model/NoteEvent.h"
#include "ui/kit/Binding.h"
#include "ui/notes/DepartmentSnapshot.h"
#include "ui/notes/NoteRow.h"
#include "ui/notes/NoteStillLookup.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class FlowLayout;
class NotesCloudClient;
class SearchField;
class ToggleSwitch;
class UserDefaults;

// What the notes list shows, narrowed: by department (the note's main or an
// extra one), by a search of the note's text alone, and without done notes.
struct NotesFilter {
    QString searchText;
    std::optional<NoteCategory> category;
    bool hideDone = false;

    // One pass over the notes, order kept; a search of white space only
    // narrows nothing, letters match in either case, accents still count.
    QList<NoteEvent> apply(const QList<NoteEvent>& notes) const;
    bool passes(const NoteEvent& note, const QString& trimmedSearch) const;
};

// The notes list of the playback screen: the open recording's notes through
// one NoteRow each, narrowed by department, search and hiding done notes,
// with a compose area to add notes, the selected note kept in view, and the
// export of all notes as a PDF. It owns no notes: every change is asked of
// the playback screen through the actions it was given. Main thread.
class NotesPanel : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        QList<NoteEvent> notes;
        std::optional<QUrl> videoURL;
        std::optional<QString> cloudSnapshotDir;
        QString showName;
        QString sessionType;
        std::function<void(double seconds)> onSeek;
        // Unset: no compose area and no add button.
        std::function<void(const QString& text, NoteCategory category, const std::optional<QString>& author,
                           const std::optional<QString>& role)>
            onAddNote;
        // Set true by the screen to open the compose area; set back to false
        // when the panel acts on it.
        std::optional<Binding<bool>> composeRequested;
        Binding<std::optional<QUuid>> selectedNoteID;
        std::function<void(const QUuid& id, bool done)> onSetNoteDone;
        std::function<void(const NoteEvent& note)> onExportClip;
        std::function<void(const QUuid& id, const std::optional<QList<AnnotationShape>>& shapes)> onSaveAnnotation;
        std::function<void(const NoteEvent& note)> onShowAnnotation;
        std::function<void(const QUuid& id)> onDeleteNote;
    };

    struct Services {
        UserDefaults* defaults = nullptr;
        QPointer<NotesCloudClient> cloud;
        // The open project's still folder, when it has one (the take's stills
        // may live there instead of beside the movie).
        std::function<std::optional<QUrl>()> projectSnapshotsFolder;
        // Writes one log line (level, category, message); unset: nothing.
        std::function<void(const QString& level, const QString& category, const QString& message)> log;
        // The notes PDF of the recording; unset: no export button.
        std::function<void(NotesPanel& panel)> exportNotesPDF;
    };

    static constexpr const char* authorNameKey = "notes.authorName";
    static constexpr const char* authorRoleKey = "notes.authorRole";
    static constexpr const char* hideDoneKey = "notes.hideDone";

    NotesPanel(Inputs inputs, std::optional<DepartmentSnapshot> departments, Services services, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    void setDepartments(std::optional<DepartmentSnapshot> departments);
    const Inputs& inputs() const { return m_inputs; }
    const std::optional<DepartmentSnapshot>& departments() const { return m_departments; }

    // ---- Operations ----
    // The notes to list, timed: a pass of 5 ms or more is logged ("perf").
    QList<NoteEvent> filteredNotes() const;
    // The still's path beside the movie, else in the cloud show's folder;
    // none for a name that is not a plain file name or names no file, and
    // none until the lookup has answered. The names of a recording are looked
    // up once, together, on the thread pool (names without a still again when
    // the notes change) and handed back to the main thread in order.
    std::optional<QString> snapshotPath(const QString& fileName) const;
    // True while a lookup of stills is running.
    bool resolvingStills() const { return !m_stillsAsked.isEmpty(); }
    void selectAndSeek(const NoteEvent& note);
    void handleComposeRequest();
    void toggleCompose();
    void submitDraft();
    // Brings the selected note's row into view, first clearing the filters
    // that hide it.
    void scrollToSelected();

    // ---- View state ----
    QString searchText() const;
    void setSearchText(const QString& text);
    std::optional<NoteCategory> selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(std::optional<NoteCategory> category);
    bool hideDoneNotes() const;
    void setHideDoneNotes(bool hide);
    bool isComposing() const { return m_composing; }
    QString draftText() const;
    void setDraftText(const QString& text);
    NoteCategory draftCategory() const { return m_draftCategory; }
    void setDraftCategory(NoteCategory category);

    // ---- Parts, for tests ----
    QLabel* countLabel() const { return m_count; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* composeButton() const { return m_composeButton; }
    QWidget* composeArea() const { return m_compose; }
    QLineEdit* draftField() const { return m_draft; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* draftDepartmentLabel() const { return m_draftDepartment; }
    const QList<QPushButton*>& draftChips() const { return m_draftChips; }
    QWidget* filterBar() const { return m_filterBar; }
    SearchField* searchField() const { return m_search; }
    ToggleSwitch* hideDoneSwitch() const { return m_hideDone; }
    // "All" first, then the twelve departments.
    const QList<QPushButton*>& filterChips() const { return m_filterChips; }
    FlowLayout* filterGrid() const { return m_filterGrid; }
    QWidget* emptyState() const { return m_emptyState; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QScrollArea* list() const { return m_scroll; }
    // The rows shown, in order.
    QList<NoteRow*> rows() const;
    NoteRow* rowFor(const QUuid& id) const { return m_rows.value(id); }

signals:
    // The list was rebuilt (after any change of notes or filters).
    void listRefreshed();
    // Every still name of the notes has had its lookup answered.
    void stillsResolved();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildHeader(QVBoxLayout* column);
    void buildCompose(QVBoxLayout* column);
    void buildFilterBar(QVBoxLayout* column);
    void buildList(QVBoxLayout* column);
    void refresh();
    void refreshHeader();
    void refreshCompose();
    void refreshFilterChips();
    void refreshList();
    NoteRow::Inputs rowInputs(const NoteEvent& note);
    NoteRowContext rowContext() const;
    void observeBindings();
    NoteStillLookup::StillFolders stillFolders() const;
    void lookUpStills(bool again);

    Inputs m_inputs;
    std::optional<DepartmentSnapshot> m_departments;
    Services m_services;
    std::optional<NoteCategory> m_selectedCategory;
    bool m_composing = false;
    NoteCategory m_draftCategory = NoteCategory::general;
    std::optional<QUuid> m_shownSelection;
    bool m_listShown = false;
    QList<QMetaObject::Connection> m_bindingConnections;
    NoteStillLookup::StillFolders m_stillFolders;
    QHash<QString, std::optional<QString>> m_stillPaths;
    QSet<QString> m_stillsAsked;
    quint64 m_stillGeneration = 0;
    QPointer<QPropertyAnimation> m_scrollAnimation;

    QLabel* m_count = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_composeButton = nullptr;
    QWidget* m_compose = nullptr;
    QList<QPushButton*> m_draftChips;
    QLineEdit* m_draft = nullptr;
    QLabel* m_draftDepartment = nullptr;
    QLabel* m_draftAuthor = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_filterBar = nullptr;
    SearchField* m_search = nullptr;
    ToggleSwitch* m_hideDone = nullptr;
    FlowLayout* m_filterGrid = nullptr;
    QList<QPushButton*> m_filterChips;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QHash<QUuid, NoteRow*> m_rows;
    QList<QUuid> m_order;
};

}  // namespace corvallet
