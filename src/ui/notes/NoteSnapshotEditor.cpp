/*
 * Edits a copy of a note's drawing on top of its still. Every change to the shapes, whether from
 * the canvas, undo, clear or the first load, passes through setShapes, which updates the buttons,
 * repaints the canvas and emits shapesChanged. Pictures are read on a folder queue and come back
 * to applyLoaded on the main thread, where the first one to arrive also brings in the saved
 * drawing. Nothing leaves the editor until save hands the shapes to the callback.
 */
#include "ui/notes/NoteSnapshotEditor.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/notes/NoteCaptureSheet.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

NoteSnapshotEditor::NoteSnapshotEditor(QString imagePath, QString noteText,
                                       std::optional<QList<AnnotationShape>> initialAnnotation, SaveAction onSave,
                                       UserDefaults& defaults, QWidget* parent)
    : QDialog(parent)
    , m_imagePath(std::move(imagePath))
    , m_noteText(std::move(noteText))
    , m_initialAnnotation(std::move(initialAnnotation))
    , m_onSave(std::move(onSave))
{
    // Its own size where the screen's free area holds it, shorter where it
    // does not (the still gives way), opened centred on its window.
    resize(700, 520);
    if (parent)
        FrameOnScreen::keepCentredOn(*this, *parent);
    else
        FrameOnScreen::keep(*this);
    m_snapSetting =
        new SettingBinding(defaults, QString::fromLatin1(NoteCaptureSheet::annotationSnapKey), true, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 12, 12, 12);
    m_title = new PlainLabel(this);
    m_title->setFont(Typography::font(Typography::TextStyle::Headline));
    // The Ignored policy keeps a long note text from setting the width of the sheet; the title
    // takes only the space the tools leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setWordWrap(false);
    m_title->setText(titleText());
    header->addWidget(m_title, 1);
    const auto tool = [this](const QString& symbol, const QString& help) {
        auto* button = new QToolButton(this);
        button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
        button->setToolTip(plainToolTip(help));
        button->setAccessibleName(help);
        return button;
    };
    // The help text is empty here because it depends on the setting; snapState fills in the
    // tooltip and accessible name.
    m_snapToggle = tool(QStringLiteral("scribble.variable"), QString());
    m_snapToggle->setCheckable(true);
    m_snapSetting->bind(m_snapToggle);
    m_undo = tool(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo last stroke"));
    m_clear = tool(QStringLiteral("trash"), QStringLiteral("Clear all annotations"));
    header->addWidget(m_snapToggle);
    header->addWidget(m_undo);
    header->addWidget(m_clear);
    column->addLayout(header);

    // The canvas keeps no list of its own through this binding: it reads m_shapes, writes through
    // setShapes and hears of changes by shapesChanged, so undo and clear reach it the same way as
    // a drawn stroke.
    Binding<QList<AnnotationShape>> shapes(
        [this] { return m_shapes; }, [this](const QList<AnnotationShape>& value) { setShapes(value); },
        [this](const QObject* context, std::function<void()> onChange) {
            return connect(this, &NoteSnapshotEditor::shapesChanged, context, [onChange] { onChange(); });
        });
    m_canvas = new AnnotationDrawingCanvas(shapes, this);
    m_canvas->setMinimumSize(480, 240);
    column->addWidget(m_canvas, 1);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(12, 12, 12, 12);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    // Push buttons in a dialog are auto-default, so Return with the focus on Close would press it;
    // with this off, Return goes to Save.
    m_close->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save Annotations"), this);
    m_save->setDefault(true);
    footer->addWidget(m_close);
    footer->addStretch(1);
    footer->addWidget(m_save);
    column->addLayout(footer);

    const auto snapState = [this] {
        const bool on = m_snapSetting->boolValue();
        const QString help = on ? QStringLiteral("Shape snapping on, rough circles/boxes/arrows snap to clean shapes")
                                : QStringLiteral("Shape snapping off, strokes stay freehand");
        m_snapToggle->setToolTip(plainToolTip(help));
        m_snapToggle->setAccessibleName(help);
        m_canvas->setSnapEnabled(on);
    };
    // Run once by hand for the starting state, then on each change of the setting. It uses the
    // toggle and the canvas, so both must exist by now.
    snapState();
    connect(m_snapSetting, &SettingBinding::valueChanged, this, snapState);
    connect(m_undo, &QToolButton::clicked, this, &NoteSnapshotEditor::undoLastShape);
    connect(m_clear, &QToolButton::clicked, this, &NoteSnapshotEditor::clearShapes);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &NoteSnapshotEditor::save);
    refreshTools();
    load();
}

QString NoteSnapshotEditor::titleText() const
{
    return m_noteText.isEmpty() ? QStringLiteral("Snapshot") : m_noteText;
}

void NoteSnapshotEditor::setImagePath(const QString& path)
{
    if (path == m_imagePath)
        return;
    m_imagePath = path;
    load();
}

void NoteSnapshotEditor::load()
{
    QPointer<NoteSnapshotEditor> self(this);
    const QString path = m_imagePath;
    // The worker touches only its own copy of the path and the local reader; the editor is reached
    // again only in the posted call. The path travels with the image so that applyLoaded can tell
    // which request it answers.
    FolderQueues::run(FolderQueues::folderOf(path), [self, handBack = m_handBack.way(), path] {
        QImageReader reader(path);
        // Applies the orientation stored in the picture, so a phone photo held sideways is drawn
        // on upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        handBack.post([self, path, image] {
            if (self)
                self->applyLoaded(path, image);
        });
    });
}

void NoteSnapshotEditor::applyLoaded(const QString& path, const QImage& image)
{
    // A read of a picture replaced since is not shown.
    if (path != m_imagePath)
        return;
    m_image = image.isNull() ? std::nullopt : std::optional<QImage>(image);
    m_canvas->setImage(m_image);
    // Only the first finished read brings in the saved drawing; later pictures leave the edited
    // shapes alone. An unreadable picture counts as finished too, so the drawing still arrives and
    // can be saved without its still.
    if (!m_loaded) {
        m_loaded = true;
        setShapes(m_initialAnnotation.value_or(QList<AnnotationShape>{}));
    }
    // Needed even after setShapes: a note without a drawing sets an empty list over an empty list,
    // which returns early, and Save would stay disabled.
    refreshTools();
    emit imageLoaded();
}

void NoteSnapshotEditor::setShapes(QList<AnnotationShape> shapes)
{
    // Equal lists end here, so a listener that writes the same value back does not start a loop of
    // signals.
    if (m_shapes == shapes)
        return;
    m_shapes = std::move(shapes);
    refreshTools();
    m_canvas->update();
    emit shapesChanged();
}

void NoteSnapshotEditor::undoLastShape()
{
    if (m_shapes.isEmpty())
        return;
    // Works on a copy, since setShapes compares with m_shapes: shortening the member in place
    // would look like no change, and neither repaint nor signal would follow. With three shapes,
    // the copy of two differs and is taken over.
    QList<AnnotationShape> shapes = m_shapes;
    shapes.removeLast();
    setShapes(shapes);
}

void NoteSnapshotEditor::clearShapes()
{
    setShapes({});
}

void NoteSnapshotEditor::save()
{
    // The button is disabled until then, but save can also be called directly.
    if (!m_loaded)
        return;
    // An empty list is handed over as no drawing, so the callback sees one form for "nothing
    // drawn".
    if (m_onSave)
        m_onSave(m_shapes.isEmpty() ? std::nullopt : std::optional<QList<AnnotationShape>>(m_shapes));
    accept();
}

void NoteSnapshotEditor::refreshTools()
{
    m_undo->setEnabled(!m_shapes.isEmpty());
    m_clear->setEnabled(!m_shapes.isEmpty());
    m_save->setEnabled(m_loaded);
}

}  // namespace corvallet
