#pragma once

#include "model/AnnotationShape.h"
#include "model/NoteCategory.h"
#include "ui/kit/Binding.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class AnnotationDrawingCanvas;
class SettingBinding;
class UserDefaults;

// The small sheet in which one note about an already locked moment is
// written: text, department, and a drawing on a still of the picture once the
// caller delivers one; for cuepoints also the fade and the spoken standby. It
// owns no notes: it edits the caller's bindings and hands the result to
// `onCommit`. Configured entirely by its inputs, so the live screen's quick
// note and the playback screen's marker and cuepoint sheets are this one view.
// The presenting dialog installs `dismiss`. Main thread.
class NoteCaptureSheet : public QWidget {
    Q_OBJECT

public:
    using FrameCompletion = std::function<void(std::optional<QImage>)>;
    using CommitAction =
        std::function<void(const QString& text, NoteCategory category, const std::optional<QList<AnnotationShape>>& shapes)>;

    struct Inputs {
        Binding<QString> noteText;
        Binding<NoteCategory> category;
        QString lockedTime;
        double lockedTimestamp = 0;
        std::optional<QString> lastCueLabel;
        QString titleText;
        QString iconName;
        QString actionLabel;
        bool allowEmpty = false;
        // Present: the Fade row is shown.
        std::optional<Binding<std::optional<double>>> fadeSeconds;
        // Both present: the Standby / Say as row is shown.
        std::optional<Binding<std::optional<double>>> callerLead;
        std::optional<Binding<QString>> pronunciation;
        bool showsDepartments = false;
        // Asked once each time the sheet is shown; the completion may come at
        // any later time on the main thread, or never.
        std::function<void(FrameCompletion)> onRequestFrame;
        CommitAction onCommit;
    };

    // One switch for every drawing surface (this sheet, the snapshot editor,
    // the still export sheet); on by default.
    static constexpr const char* annotationSnapKey = "notes.annotationSnap";

    NoteCaptureSheet(Inputs inputs, UserDefaults& defaults, QWidget* parent = nullptr);
    ~NoteCaptureSheet() override;

    // ---- Actions (buttons, Return and Escape run these) ----
    // Unless empty text is allowed, blank text does nothing; otherwise hands
    // the text as typed, the department and the drawing (none when nothing is
    // drawn) to onCommit, empties the text and the drawing and dismisses.
    void commit();
    // Empties the text and dismisses; the department stays.
    void cancel();
    // Adds a quick note to the text (", " after text that is not blank).
    void appendQuickNote(const QString& entry);
    void undoLastShape();
    void clearShapes();

    // ---- State ----
    bool canCommit() const;
    const QList<AnnotationShape>& shapes() const { return m_shapes; }
    const std::optional<QImage>& snapshot() const { return m_snapshot; }
    // What the frame completion does: a picture shows the drawing section
    // (shapes kept), none hides it.
    void setSnapshot(const std::optional<QImage>& picture);
    bool snapEnabled() const;
    void setSnapEnabled(bool on);
    // The quick notes offered for the current department.
    QStringList quickNotes() const;
    // 460 while a picture is shown, else 380.
    int sheetWidth() const;
    const Inputs& inputs() const { return m_inputs; }

    // ---- Parts, for tests and the host ----
    QLineEdit* noteField() const { return m_noteField; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* drawingSection() const { return m_drawing; }
    AnnotationDrawingCanvas* canvas() const { return m_canvas; }
    QToolButton* snapToggle() const { return m_snapToggle; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* clearButton() const { return m_clear; }
    const QList<QPushButton*>& departmentChips() const { return m_departmentChips; }
    const QList<QPushButton*>& quickNoteChips() const { return m_quickNoteChips; }
    QLineEdit* fadeField() const { return m_fadeField; }
    QLineEdit* callerLeadField() const { return m_leadField; }
    QLineEdit* pronunciationField() const { return m_sayAsField; }
    QLabel* lockedTimeLabel() const { return m_lockedLabel; }
    QLabel* lastCueLabel() const { return m_lastCueLabel; }

signals:
    void shapesChanged();
    // After a commit or a cancel: the presenting sheet closes.
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildDrawing(QVBoxLayout* column);
    void buildDepartments(QVBoxLayout* column);
    void buildNumberRows(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* column);
    void setShapes(QList<AnnotationShape> shapes);
    void setNoteText(const QString& text);
    void refreshText();
    void refreshCategory();
    void refreshQuickNotes();
    // The sheet (and the window holding it) takes the size its rows ask for.
    void fitSheet();
    void refreshDrawingTools();
    void focusNoteField();
    QLineEdit* numberField(const Binding<std::optional<double>>& binding, int decimals);

    Inputs m_inputs;
    SettingBinding* m_snapSetting = nullptr;
    std::optional<QImage> m_snapshot;
    QList<AnnotationShape> m_shapes;

    QLabel* m_lockedLabel = nullptr;
    QLabel* m_lastCueLabel = nullptr;
    QWidget* m_drawing = nullptr;
    AnnotationDrawingCanvas* m_canvas = nullptr;
    QToolButton* m_snapToggle = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_clear = nullptr;
    QList<QPushButton*> m_departmentChips;
    QScrollArea* m_departmentScroller = nullptr;
    QScrollArea* m_quickNoteScroller = nullptr;
    QHBoxLayout* m_quickNoteRow = nullptr;
    QList<QPushButton*> m_quickNoteChips;
    QLineEdit* m_noteField = nullptr;
    QLineEdit* m_fadeField = nullptr;
    QLineEdit* m_leadField = nullptr;
    QLineEdit* m_sayAsField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_action = nullptr;
};

}  // namespace corvallet
