#pragma once

#include "model/AnnotationShape.h"
#include "model/NoteEvent.h"
#include "ui/kit/Motion.h"
#include "ui/notes/DepartmentSnapshot.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractAnimation;
class QHBoxLayout;
class QVariantAnimation;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class DeptIcon;
class NoteCommentsThread;
class NoteSnapshotEditor;
class NotesCloudClient;
class UserDefaults;

// How a department is shown: with a recording's department tables when the
// view has them, else with the open project's (colours through an empty
// table, so the live accent blue of stage management shows).
struct NoteDepartmentLook {
    QString label;
    QString iconName;
    QColor color;
    static NoteDepartmentLook of(NoteCategory category, const std::optional<DepartmentSnapshot>& snapshot);
};

// What every row of a list shares: the recording's department tables, the
// cloud client (none: never a cloud show) and the defaults the drawing
// switch is kept in.
struct NoteRowContext {
    std::optional<DepartmentSnapshot> departments;
    QPointer<NotesCloudClient> cloud;
    UserDefaults* defaults = nullptr;
};

// One note of the playback screen's notes list: department, last lighting
// cue, timecode, text, author, done state, still and, in a cloud show, its
// cloud save mark and comment thread. The row owns no note: every change goes
// back through the actions it is given, and an absent action removes its
// control. Notes, names and cue labels come from phones and the cloud and are
// shown as plain text. Main thread; the still is decoded off it at the size
// shown and kept in the notes' thumbnail cache.
class NoteRow : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        NoteEvent note;
        std::optional<QString> snapshotPath;
        std::function<void()> onSeek;
        std::function<void(bool done)> onSetDone;
        std::function<void()> onExportClip;
        std::function<void(const std::optional<QList<AnnotationShape>>& shapes)> onSaveAnnotation;
        std::function<void()> onShowAnnotation;
        std::function<void()> onDelete;
        bool isSelected = false;
    };

    NoteRow(Inputs inputs, NoteRowContext context, QWidget* parent = nullptr);
    ~NoteRow() override;

    // New inputs for the same note (the row's own state stays).
    void setInputs(Inputs inputs);
    void setContext(NoteRowContext context);
    const Inputs& inputs() const { return m_inputs; }

    // True while the cloud client is switched on and holds a show code.
    bool isCloudShow() const;
    // A stored identity (name or e-mail address) as the name shown, with the
    // cloud show's team.
    QString personName(const std::optional<QString>& identity) const;
    int commentCount() const;
    int unreadCount() const;
    QString commentsHelpText() const;

    // ---- Actions ----
    // A click on the header: shows the drawing when the note has one and the
    // host can show it, else seeks.
    void tapRow();
    // A click on the thumbnail: shows the drawing (as tapRow), then opens the
    // snapshot editor.
    void openSnapshot();
    void toggleComments();
    // Asks "Delete this note?"; Delete calls onDelete.
    void requestDelete();
    bool showsComments() const { return m_showComments; }
    bool isHovering() const { return m_hovering; }
    bool confirmingDelete() const { return m_confirmDelete; }
    // The fill behind the row: selection, else hover or open thread, else none.
    QColor backgroundColor() const;
    // The fill painted now: it follows backgroundColor, eased over 0.1 s for
    // hovering and 0.12 s for the comments opening or closing.
    QColor paintedFill() const { return m_fill; }
    // True while the cloud mark pulses ("Saving to cloud…": a cloud show's
    // note not yet saved); the pulse itself runs only with motion on.
    bool cloudMarkPulses() const { return m_cloudPulses; }

    // ---- Parts, for tests and the panel ----
    QToolButton* thumbnailButton() const { return m_thumbnail; }
    const std::optional<QImage>& thumbnail() const { return m_thumbnailImage; }
    QLabel* departmentLabel() const { return m_deptLabel; }
    DeptIcon* departmentIcon() const { return m_deptIcon; }
    const QList<QLabel*>& extraDepartmentLabels() const { return m_extraLabels; }
    QWidget* cueLine() const { return m_cueLine; }
    QLabel* cueNumberLabel() const { return m_cueNumber; }
    QLabel* sinceCueLabel() const { return m_sinceCue; }
    QLabel* timecodeLabel() const { return m_timecode; }
    QLabel* textLabel() const { return m_text; }
    QWidget* authorLine() const { return m_authorLine; }
    QLabel* authorLabel() const { return m_author; }
    QLabel* wallClockLabel() const { return m_wallClock; }
    QLabel* completedLabel() const { return m_completed; }
    QLabel* cloudMark() const { return m_cloudMark; }
    QToolButton* commentsButton() const { return m_comments; }
    QLabel* commentCountLabel() const { return m_commentCount; }
    QWidget* unreadDot() const { return m_unreadDot; }
    QToolButton* clipButton() const { return m_clip; }
    QToolButton* doneButton() const { return m_done; }
    QWidget* header() const { return m_header; }
    NoteCommentsThread* commentsThread() const { return m_thread; }
    NoteSnapshotEditor* snapshotEditor() const;
    // The context menu's items ("Delete Note…" when the note can be deleted).
    QStringList contextMenuItems() const;

signals:
    // The still finished reading (shown, or the placeholder when unreadable).
    void thumbnailLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    void refreshCloud();
    void refreshThumbnail();
    void loadThumbnail();
    QSize thumbnailDecodeBox() const;
    void setConfirmDelete(bool on);
    void animateFill(const Motion::Animation& motion);
    void setCloudPulse(bool on);
    bool hasDrawing() const;

    Inputs m_inputs;
    NoteRowContext m_context;
    bool m_hovering = false;
    bool m_showComments = false;
    bool m_confirmDelete = false;
    std::optional<QImage> m_thumbnailImage;
    std::optional<QString> m_loadedPath;
    quint64 m_loadGeneration = 0;
    QPointer<NoteSnapshotEditor> m_editor;
    QColor m_fill = Qt::transparent;
    QPointer<QVariantAnimation> m_fillAnimation;
    bool m_cloudPulses = false;
    QPointer<QAbstractAnimation> m_pulse;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QToolButton* m_thumbnail = nullptr;
    QLabel* m_drawingMark = nullptr;
    QLabel* m_deptLabel = nullptr;
    DeptIcon* m_deptIcon = nullptr;
    QVBoxLayout* m_extraColumn = nullptr;
    QList<QLabel*> m_extraLabels;
    QWidget* m_cueLine = nullptr;
    QLabel* m_cueNumber = nullptr;
    QLabel* m_sinceCue = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_text = nullptr;
    QWidget* m_authorLine = nullptr;
    QLabel* m_authorIcon = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_wallClock = nullptr;
    QLabel* m_completed = nullptr;
    QLabel* m_cloudMark = nullptr;
    QWidget* m_commentsBox = nullptr;
    QToolButton* m_comments = nullptr;
    QLabel* m_commentCount = nullptr;
    QWidget* m_unreadDot = nullptr;
    QLabel* m_commentsIdle = nullptr;
    QToolButton* m_clip = nullptr;
    QToolButton* m_done = nullptr;
    QWidget* m_threadBox = nullptr;
    NoteCommentsThread* m_thread = nullptr;
};

}  // namespace corvallet
