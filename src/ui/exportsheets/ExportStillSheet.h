#pragma once

#include "foundation/MainThread.h"
#include "model/AnnotationShape.h"
#include "ui/kit/Binding.h"

#include <QDialog>
#include <QImage>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QPushButton;
class QToolButton;

namespace corvallet {

class UserDefaults;

// Saves one frame of a recording as a PNG, with red annotations drawn on it
// if the user likes: the exact frame at the time (decoded off the main
// thread, turned upright by the track's display matrix, full size), drawn on
// at the frame's own pixel size. The drawing canvas and the shape drawing
// are the notes views' (given through the links).
class ExportStillSheet : public QDialog {
    Q_OBJECT

public:
    struct Links {
        UserDefaults* defaults = nullptr;  // required: "notes.annotationSnap"
        // The drawing surface over the shapes; none: the plain picture.
        std::function<QWidget*(Binding<QList<AnnotationShape>> shapes, QWidget* parent)> makeCanvas;
        std::function<void(QWidget* canvas, const std::optional<QImage>& image, bool snap)> updateCanvas;
        // Strokes the shapes over a target rectangle.
        std::function<void(const QList<AnnotationShape>& shapes, QPainter& painter, const QRectF& target)> drawShapes;
        // Called once the sheet is done (saved, failed or cancelled).
        std::function<void()> onClose;
    };

    ExportStillSheet(const QString& videoPath, double time, const QString& suggestedName, Links links,
                     QWidget* parent = nullptr);
    ~ExportStillSheet() override;

    // Blocking: the frame at exactly `time`, upright and full size.
    static std::optional<QImage> grabFrame(const QString& videoPath, double time);
    // The frame with the shapes drawn at its own size, as PNG bytes; empty on failure.
    static QByteArray annotatedPNG(const QImage& frame, const QList<AnnotationShape>& shapes,
                                   const std::function<void(const QList<AnnotationShape>&, QPainter&, const QRectF&)>& draw);
    // "Draw to annotate (optional)", "1 annotation", "3 annotations".
    static QString captionText(int count);

    const std::optional<QImage>& image() const { return m_image; }
    const QList<AnnotationShape>& shapes() const { return m_shapes; }
    void setShapes(const QList<AnnotationShape>& shapes);
    bool snapEnabled() const;
    void setTime(double time);
    void exportAnnotatedPNG();

    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* snapButton() const { return m_snap; }
    QLabel* captionLabel() const { return m_caption; }
    QWidget* canvas() const { return m_canvas; }

signals:
    void frameChanged();

private:
    void grab();
    void refresh();
    void finish();

    QString m_path;
    double m_time = 0;
    QString m_suggestedName;
    Links m_links;
    std::optional<QImage> m_image;
    QList<AnnotationShape> m_shapes;
    quint64 m_generation = 0;
    bool m_done = false;
    QWidget* m_canvas = nullptr;
    QLabel* m_plainPicture = nullptr;
    QToolButton* m_snap = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
