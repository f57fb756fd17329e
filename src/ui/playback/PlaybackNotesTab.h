#pragma once

#include "model/AnnotationShape.h"
#include "model/NoteCategory.h"
#include "model/NoteEvent.h"
#include "ui/notes/DepartmentSnapshot.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class PlaybackView;

// What the Notes tab's list is given: the take's notes (never its markers or
// cuepoints), its file, the still folder of its cloud show, its show and
// session names, its department tables, and the screen's note operations.
struct PlaybackNotesTabInputs {
    QList<NoteEvent> notes;
    std::optional<QUrl> videoURL;
    std::optional<QString> cloudSnapshotDir;
    QString showName;
    QString sessionType;
    std::optional<DepartmentSnapshot> departments;
    std::function<void(double seconds)> onSeek;
    std::function<void(const QString& text, NoteCategory category, const std::optional<QString>& author,
                       const std::optional<QString>& role)>
        onAddNote;
    std::function<void(const QUuid& id, bool done)> onSetNoteDone;
    std::function<void(const QUuid& id, const std::optional<QList<AnnotationShape>>& shapes)> onSaveAnnotation;
    std::function<void(const NoteEvent& note)> onShowAnnotation;
    std::function<void(const QUuid& id)> onDeleteNote;
    // Only while the file is loaded and there: none offers no clip export.
    std::function<void(const NoteEvent& note)> onExportClip;
};

// The Notes tab: hosts the notes list the application supplies (made once,
// then handed new inputs whenever what it shows changes). Without one the
// tab stays empty.
class PlaybackNotesTab : public QWidget {
    Q_OBJECT

public:
    using Make = std::function<QWidget*(const PlaybackNotesTabInputs& inputs, QWidget* parent)>;
    using Update = std::function<void(QWidget* panel, const PlaybackNotesTabInputs& inputs)>;

    PlaybackNotesTab(PlaybackView& view, Make make, Update update, QWidget* parent = nullptr);

    void refresh();
    QWidget* panel() const { return m_panel; }
    const PlaybackNotesTabInputs& shownInputs() const { return m_shown; }

    // The tab's inputs from the screen as it is now. `cloudSnapshotFolder`
    // gives a cloud show code's still folder.
    static PlaybackNotesTabInputs inputs(PlaybackView& view,
                                         const std::function<std::optional<QString>(const QString&)>& cloudSnapshotFolder);
    // The cloud still folder's show code: the take's own, else the cloud
    // client's session code (an empty code counts as none).
    static std::optional<QString> cloudShowCode(const std::optional<QString>& takeCode,
                                                const std::optional<QString>& sessionCode);

private:
    PlaybackView& m_view;
    Make m_make;
    Update m_update;
    QWidget* m_panel = nullptr;
    PlaybackNotesTabInputs m_shown;
    bool m_exportShown = false;
    bool m_filled = false;
};

}  // namespace corvallet
