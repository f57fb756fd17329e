/*
 * Shows one frame of a recording in a dialog, lets shapes be drawn over it and saves both as a
 * PNG. grab() decodes the frame on the queue of the video's folder and posts it back to the main
 * thread, where refresh() brings the canvas, caption and buttons in line with m_image and
 * m_shapes. Every change to the shapes or the snap setting ends in refresh() too. A generation
 * counter drops frames that arrive late, and finish() ends the sheet once, whichever way it was
 * reached.
 */
#include "ui/exportsheets/ExportStillSheet.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "library/FrameGrabber.h"
#include "ui/exportsheets/ExportSheetStyle.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kStillSnapKey = QStringLiteral("notes.annotationSnap");

}  // namespace

ExportStillSheet::ExportStillSheet(const QString& videoPath, double time, const QString& suggestedName, Links links,
                                   QWidget* parent)
    : QDialog(parent), m_path(videoPath), m_time(time), m_suggestedName(suggestedName), m_links(std::move(links))
{
    setObjectName(QStringLiteral("ExportStillSheet"));
    Q_ASSERT(m_links.defaults);
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 12, 12, 12);
    top->addWidget(ExportSheetStyle::text(tr("Export Still"), Typography::font(Typography::TextStyle::Headline),
                                          Palette::primary()));
    top->addStretch(1);
    m_snap = new QToolButton;
    m_snap->setCheckable(true);
    m_snap->setIcon(SymbolIcon::icon(QStringLiteral("scribble.variable"), Palette::primary()));
    // Set before toggled is connected, so showing the stored state does not write it back to the
    // defaults or call refresh() before the other widgets exist.
    m_snap->setChecked(snapEnabled());
    connect(m_snap, &QToolButton::toggled, this, [this](bool on) {
        m_links.defaults->set(kStillSnapKey, on);
        refresh();
    });
    m_undo = new QToolButton;
    m_undo->setIcon(SymbolIcon::icon(QStringLiteral("arrow.uturn.backward"), Palette::primary()));
    m_undo->setToolTip(tr("Undo last stroke"));
    connect(m_undo, &QToolButton::clicked, this, [this] {
        if (!m_shapes.isEmpty()) {
            m_shapes.removeLast();
            refresh();
        }
    });
    m_clear = new QToolButton;
    m_clear->setIcon(SymbolIcon::icon(QStringLiteral("trash"), Palette::primary()));
    m_clear->setToolTip(tr("Clear all annotations"));
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_shapes.clear();
        refresh();
    });
    top->addWidget(m_snap);
    top->addWidget(m_undo);
    top->addWidget(m_clear);
    column->addLayout(top);

    if (m_links.makeCanvas) {
        // The canvas reads and writes m_shapes through this binding. The guarded pointer makes a
        // read after the sheet's end give an empty list and a write do nothing. Writes go through
        // setShapes(), so the caption and the undo button follow each stroke.
        const QPointer<ExportStillSheet> self(this);
        Binding<QList<AnnotationShape>> binding(
            [self] { return self ? self->m_shapes : QList<AnnotationShape>(); },
            [self](const QList<AnnotationShape>& shapes) {
                if (self)
                    self->setShapes(shapes);
            });
        m_canvas = m_links.makeCanvas(binding, this);
    } else {
        m_plainPicture = new PlainLabel;
        m_plainPicture->setAlignment(Qt::AlignCenter);
        m_canvas = m_plainPicture;
    }
    m_canvas->setMinimumSize(480, 300);
    m_canvas->setStyleSheet(QStringLiteral("background: black;"));
    column->addWidget(m_canvas, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    m_caption = ExportSheetStyle::text(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    bottom->addWidget(m_caption);
    bottom->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    // Push buttons in a QDialog are auto-default; without this, Return could press Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ExportStillSheet::finish);
    m_export = new QPushButton(tr("Export…"));
    ExportSheetStyle::makeProminent(m_export);
    connect(m_export, &QPushButton::clicked, this, &ExportStillSheet::exportAnnotatedPNG);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_export);
    column->addLayout(bottom);
    // Runs before the first frame exists, so Export starts disabled and is enabled when grab()
    // delivers an image.
    refresh();
    grab();
}

ExportStillSheet::~ExportStillSheet() = default;

bool ExportStillSheet::snapEnabled() const
{
    // Snapping is on until the user has stored a choice.
    return m_links.defaults->boolValue(kStillSnapKey).value_or(true);
}

std::optional<QImage> ExportStillSheet::grabFrame(const QString& videoPath, double time)
{
    // No size limit and no tolerance: the exact frame at its own size,
    // turned upright.
    FrameGrabber grabber(videoPath, FrameGrabber::Settings{0, 0, 0});
    std::optional<QImage> image = grabber.image(time);
    if (image)
        image->setDevicePixelRatio(1.0);
    return image;
}

// Works at the frame's own pixel size, whatever size the canvas has on screen. A null frame or a
// failed encode gives empty bytes; no shapes, or no draw function, gives the bare frame.
QByteArray ExportStillSheet::annotatedPNG(const QImage& frame, const QList<AnnotationShape>& shapes,
                                          const std::function<void(const QList<AnnotationShape>&, QPainter&, const QRectF&)>& draw)
{
    if (frame.isNull())
        return {};
    // QPainter cannot draw on every image format, such as indexed ones. The conversion also leaves
    // the caller's frame untouched.
    QImage canvas = frame.convertToFormat(QImage::Format_ARGB32);
    // With a ratio of 2, a canvas 3840 pixels wide would be 1920 units wide to the painter, and
    // the target rectangle below, given in pixels, would put the shapes at twice their size.
    canvas.setDevicePixelRatio(1.0);
    if (!shapes.isEmpty() && draw) {
        // The painter lives in this block so that it has finished with the canvas before save()
        // reads it.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(shapes, painter, QRectF(0, 0, canvas.width(), canvas.height()));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QString ExportStillSheet::captionText(int count)
{
    if (count == 0)
        return tr("Draw to annotate (optional)");
    return QString::number(count) + QStringLiteral(" annotation") + (count == 1 ? QString() : QStringLiteral("s"));
}

void ExportStillSheet::setShapes(const QList<AnnotationShape>& shapes)
{
    m_shapes = shapes;
    refresh();
}

void ExportStillSheet::setTime(double time)
{
    if (time == m_time)
        return;
    m_time = time;
    grab();
}

void ExportStillSheet::grab()
{
    // Each request makes the earlier ones stale: if the time changes while request 1 decodes,
    // request 2 raises the counter, and the result carrying 1 is dropped when it arrives.
    const quint64 generation = ++m_generation;
    const QPointer<ExportStillSheet> self(this);
    // The worker gets copies of the path and time, since the members belong to the main thread and
    // may change or go away while it decodes.
    const QString path = m_path;
    const double time = m_time;
    FolderQueues::run(FolderQueues::folderOf(path), [self, handBack = m_handBack.way(), generation, path, time] {
        std::optional<QImage> image = grabFrame(path, time);
        // The sheet is touched again only in this posted step. A failed decode is delivered as
        // well: it clears m_image, which disables Export.
        handBack.post([self, generation, image = std::move(image)] {
            if (!self || self->m_generation != generation)
                return;
            self->m_image = image;
            self->refresh();
            emit self->frameChanged();
        });
    });
}

void ExportStillSheet::exportAnnotatedPNG()
{
    if (!m_image || m_done)
        return;
    // The bytes are made before the panel opens, so what is saved is the picture as it stood when
    // Export was pressed.
    const QByteArray png = annotatedPNG(*m_image, m_shapes, m_links.drawShapes);
    if (png.isEmpty())
        return;
    FilePanels::SaveOptions options;
    options.suggestedName = m_suggestedName;
    options.allowedExtensions = {QStringLiteral("png")};
    const FilePanels::SaveResult chosen = FilePanels::shared().runSavePanel(options, this);
    if (chosen && !chosen->isEmpty()) {
        const QString destination = FilePanels::withRequiredExtension(*chosen, options.allowedExtensions);
        // The write goes to the folder's queue; the sheet closes whatever the outcome.
        FolderQueues::run(FolderQueues::folderOf(destination), [destination, png] {
            // QSaveFile writes to a temporary file and replaces the destination in commit(). After
            // a failed open or a short write, commit() is skipped and a file already there stays
            // as it was.
            QSaveFile file(destination);
            if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size())
                file.commit();
        });
    }
    finish();
}

void ExportStillSheet::finish()
{
    if (m_done)
        return;
    // Set before onClose runs, so a second call from within it returns at once. Raising the
    // generation also drops a frame still being decoded.
    m_done = true;
    ++m_generation;
    if (m_links.onClose)
        m_links.onClose();
    else
        reject();
}

void ExportStillSheet::refresh()
{
    const int count = int(m_shapes.size());
    m_caption->setText(captionText(count));
    m_undo->setEnabled(count > 0);
    m_clear->setEnabled(count > 0);
    m_export->setEnabled(m_image.has_value());
    const bool snap = snapEnabled();
    m_snap->setToolTip(plainToolTip(snap ? tr("Shape snapping on, rough circles/boxes/arrows snap to clean shapes")
                            : tr("Shape snapping off, strokes stay freehand")));
    // A canvas from the links gets the image even when there is none. The plain label scales the
    // frame to fit, with at least 16 by 9 as the target so that an empty label size cannot yield a
    // null picture.
    if (m_links.updateCanvas)
        m_links.updateCanvas(m_canvas, m_image, snap);
    else if (m_plainPicture && m_image)
        m_plainPicture->setPixmap(QPixmap::fromImage(m_image->scaled(m_plainPicture->size().expandedTo(QSize(16, 9)),
                                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace corvallet
