#pragma once

#include "foundation/MainThread.h"
#include "model/AnnotationShape.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvallet {

class AnnotationDrawingCanvas;
class SettingBinding;
class UserDefaults;

// The sheet in which the still taken with a note is drawn on. The picture is
// read off the main thread; the note's saved drawing is brought in once the
// first read has finished, and Save stays off until then, so a Save pressed
// early cannot hand back "no drawing" for a note that has one. Save hands the
// shapes (none when there are none) to `onSave` and closes; Close discards.
// Neither reads nor writes the note itself.
class NoteSnapshotEditor : public QDialog {
    Q_OBJECT

public:
    using SaveAction = std::function<void(const std::optional<QList<AnnotationShape>>& shapes)>;

    NoteSnapshotEditor(QString imagePath, QString noteText, std::optional<QList<AnnotationShape>> initialAnnotation,
                       SaveAction onSave, UserDefaults& defaults, QWidget* parent = nullptr);

    // Reads another picture; the shapes being edited stay.
    void setImagePath(const QString& path);

    QString titleText() const;
    bool isLoaded() const { return m_loaded; }
    const std::optional<QImage>& image() const { return m_image; }
    const QList<AnnotationShape>& shapes() const { return m_shapes; }
    void setShapes(QList<AnnotationShape> shapes);
    void undoLastShape();
    void clearShapes();
    void save();

    AnnotationDrawingCanvas* canvas() const { return m_canvas; }
    QToolButton* snapToggle() const { return m_snapToggle; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* clearButton() const { return m_clear; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }

signals:
    void shapesChanged();
    // A read finished and its picture (or none) is shown.
    void imageLoaded();

private:
    void load();
    void applyLoaded(const QString& path, const QImage& image);
    void refreshTools();

    QString m_imagePath;
    QString m_noteText;
    std::optional<QList<AnnotationShape>> m_initialAnnotation;
    SaveAction m_onSave;
    SettingBinding* m_snapSetting = nullptr;

    std::optional<QImage> m_image;
    QList<AnnotationShape> m_shapes;
    bool m_loaded = false;

    QLabel* m_title = nullptr;
    AnnotationDrawingCanvas* m_canvas = nullptr;
    QToolButton* m_snapToggle = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_clear = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_save = nullptr;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
