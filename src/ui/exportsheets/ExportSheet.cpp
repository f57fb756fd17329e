/*
 * Runs the clip export dialog from choosing a range to the finished file. ExportSheetModel holds
 * the choices and the state of the run: widgets write to it, its changed signal calls refresh(),
 * and refresh() copies the model back into the widgets and schedules the frame jobs. Reading the
 * source, grabbing frames and exporting happen on other threads, which return results by posts
 * that first check whether the sheet still exists. startExport() settles the destination and
 * runExport() starts the worker. Cancel and closing the window ask a running export to stop.
 */
#include "ui/exportsheets/ExportSheet.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/ExportsUnderWay.h"
#include "export/ExportSpace.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/TextFormat.h"
#include "log/AppLogManager.h"
#include "library/FrameGrabber.h"
#include "project/ProjectManager.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/exportsheets/ExportSheetStyle.h"
#include "ui/exportsheets/ExportTimelineView.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <mutex>

namespace corvallet {

namespace {

// The latest progress and preview of a run: the worker overwrites them and
// posts at most one update at a time, so a fast engine never floods the
// main thread and the sheet always shows the newest value.
struct ExportSheetRunBox {
    // Atomic because the worker stores it while the main thread may be reading it.
    std::atomic<double> progress{0};
    // True from the moment an update is posted until the main thread starts to take it. The worker
    // uses exchange() to set it and learn in one step whether a post is already on its way.
    std::atomic<bool> progressPosted{false};
    // Guards preview alone. A QImage must not be assigned on one thread while another copies it,
    // so both sides take this lock.
    std::mutex previewLock;
    QImage preview;
    std::atomic<bool> previewPosted{false};
};

// A null pointer in the list stands for a stretch: {a, nullptr, b} puts a at the left edge and b
// at the right. The row is made without a parent and gets one from the layout it is added to.
QWidget* exportSheetRow(std::initializer_list<QWidget*> widgets, int spacing = 8)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch(1);
    }
    return row;
}

// Rows that pass the same width have their controls start in one column.
QLabel* exportSheetFixedLabel(const QString& text, int width)
{
    QLabel* label = ExportSheetStyle::text(text, Typography::font(Typography::TextStyle::Body), Palette::secondary());
    label->setFixedWidth(width);
    return label;
}

}  // namespace

// The order of the steps counts. The model comes first because the page builders connect to it.
// The timers are made before the changed connection and the first refresh(), which may start them.
// load() and watchFreeSpace() follow when the widgets that their answers touch exist.
ExportSheet::ExportSheet(const ExportRequest& request, Links links, QWidget* parent)
    : QDialog(parent), m_links(std::move(links))
{
    setObjectName(QStringLiteral("ExportSheet"));
    setWindowTitle(request.title);
    Q_ASSERT(m_links.defaults);
    m_model = std::make_unique<ExportSheetModel>(request, *m_links.defaults);
    // runExport() takes the engine as it stands, so a missing one is filled in here.
    if (!m_links.engine)
        m_links.engine = ExportSheetEngine::standard();
    if (ProjectManager* project = m_links.project) {
        // The project is the connection's receiver, so the connection ends with it. An edited
        // watermark is stored in the project as JSON and the project is marked as changed, which
        // is how load() finds the setting when a later sheet is opened.
        const QPointer<ProjectManager> weak(project);
        connect(m_model.get(), &ExportSheetModel::watermarkEdited, project,
                [weak](const ExportWatermarkSetting& setting) {
                    if (!weak)
                        return;
                    weak->setExportWatermark(setting.toJson());
                    weak->setIsDirty(true);
                });
    }
    // One thread makes the preview and strip jobs run one after another, so two grabbers never
    // decode for this sheet at once. A preview job queued behind a strip job waits until that one
    // has ended.
    m_frames.setMaxThreadCount(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(ExportSheetStyle::text(request.title, Typography::font(Typography::TextStyle::Title2, Typography::Weight::Semibold),
                                             Palette::primary()));
    QLabel* fileName = ExportSheetStyle::text(QFileInfo(request.source.toLocalFile()).fileName(),
                                              Typography::font(Typography::TextStyle::Callout), Palette::secondary());
    // Keeps a file name that contains markup, such as "<b>take</b>.mp4", from being read as rich
    // text.
    fileName->setTextFormat(Qt::PlainText);
    header->addWidget(fileName);
    column->addLayout(header);

    // refresh() selects the pages by number, so they have to be added in this order: 0 for the
    // editor, 1 for the progress, 2 for the finished card.
    m_main = new QStackedWidget;
    m_main->addWidget(buildEditor());
    m_main->addWidget(buildProgress());
    m_main->addWidget(buildFinished());
    column->addWidget(m_main, 1);

    m_spaceLabel = ExportSheetStyle::caption(QString(), Palette::orange());
    m_errorLabel = ExportSheetStyle::caption(QString(), Palette::red());
    m_errorLabel->setObjectName(QStringLiteral("exportError"));
    column->addWidget(m_spaceLabel);
    column->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise. Without this, Return typed
    // in a time or cue field could press Cancel when it was meant to commit the text.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ExportSheet::cancelAndClose);
    m_export = new QPushButton(tr("Export…"));
    ExportSheetStyle::makeProminent(m_export);
    connect(m_export, &QPushButton::clicked, this, &ExportSheet::startExport);
    m_reveal = new QPushButton(tr("Show in Folder"));
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // The path is asked for at each click, so the button acts on the file of the last finished
        // run and does nothing when there is none.
        const std::optional<QString> file = m_model->finished();
        if (!file)
            return;
        if (m_links.reveal)
            m_links.reveal(*file);
        else
            Workspace::shared().revealFile(*file);
    });
    m_close = new QPushButton(tr("Close"));
    ExportSheetStyle::makeProminent(m_close);
    connect(m_close, &QPushButton::clicked, this, [this] {
        m_closed = true;
        if (m_links.onClose)
            m_links.onClose();
    });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_reveal);
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    buttons->addWidget(m_close);
    column->addLayout(buttons);

    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    // Starting a running timer begins its wait again. While the playhead is dragged the job is put
    // off, and it runs once, 120 ms after the last move. The strip timer below works the same way
    // with 250 ms.
    m_previewTimer->setInterval(120);
    connect(m_previewTimer, &QTimer::timeout, this, &ExportSheet::runPreviewJob);
    m_stripTimer = new QTimer(this);
    m_stripTimer->setSingleShot(true);
    m_stripTimer->setInterval(250);
    connect(m_stripTimer, &QTimer::timeout, this, &ExportSheet::runStripJob);
    m_progressTick = new QTimer(this);
    // The time left depends on the clock as well as on the progress, so during a run the sheet is
    // redrawn once a second even when the engine reports nothing new.
    m_progressTick->setInterval(1000);
    connect(m_progressTick, &QTimer::timeout, this, &ExportSheet::refresh);

    connect(m_model.get(), &ExportSheetModel::changed, this, &ExportSheet::refresh);
    resize(1180, 780);
    // On a 768-pixel screen the sheet is shorter: its title bar stays on it.
    // It opens centred on the window it belongs to, wherever the window
    // manager would have put it.
    if (parent)
        FrameOnScreen::keepCentredOn(*this, *parent);
    else
        FrameOnScreen::keep(*this);
    refresh();
    load();
    watchFreeSpace();
}

ExportSheet::~ExportSheet()
{
    // The frame jobs end early; a running export carries on only to clean
    // up its file (the Cancel button has already asked it to stop).
    m_closed = true;
    if (m_previewGrabber)
        m_previewGrabber->cancel();
    if (m_stripGrabber)
        m_stripGrabber->cancel();
    // clear() removes only jobs that have not started, so on this one-thread pool waitForDone()
    // has at most one job to wait for. The grabbers are cancelled before it, so that this job need
    // not go through all its frames. Waiting also means no frame job is left when the pool is
    // destroyed.
    m_frames.clear();
    m_frames.waitForDone();
}

// ---- Layout ------------------------------------------------------------------------------

QWidget* ExportSheet::buildEditor()
{
    auto* editor = new QWidget;
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    // The picture column scrolls where the sheet is smaller than its rows
    // need (a laptop's screen at 200 % leaves it 683 x 384): its rows stay
    // whole and apart rather than squeezed over one another.
    auto* pictureScroll = new QScrollArea;
    pictureScroll->setObjectName(QStringLiteral("exportPictureScroll"));
    pictureScroll->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the viewport's size. Scroll bars appear only when the viewport is
    // smaller than the column's minimum.
    pictureScroll->setWidgetResizable(true);
    pictureScroll->setWidget(buildPictureColumn());
    pictureScroll->viewport()->setAutoFillBackground(false);
    row->addWidget(pictureScroll, 1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("exportSettingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The settings keep this width, so a wider sheet gives the extra room to the picture column
    // alone.
    scroll->setFixedWidth(360);
    scroll->setWidget(buildSettingsColumn());
    row->addWidget(scroll, 0, Qt::AlignTop);
    return editor;
}

QWidget* ExportSheet::buildPictureColumn()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_preview = new PlainLabel;
    m_preview->setObjectName(QStringLiteral("exportPreview"));
    // The picture takes what the column's rows leave of the sheet: at its
    // own size most of it, on a small or scaled screen's free area (960 x
    // 540 at 200 %) less, never the strip's or the hint's room.
    m_preview->setMinimumHeight(120);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_preview->setStyleSheet(QStringLiteral("background: black; border-radius: 8px;"));
    // A child of the preview label and in no layout, so it floats over the picture at the offset
    // set below.
    m_badge = new PlainLabel(tr("Preview shows the watermark"), m_preview);
    m_badge->setFont(Typography::font(Typography::TextStyle::Caption2));
    m_badge->setStyleSheet(QStringLiteral("color: rgba(255,255,255,204); background: rgba(0,0,0,140);"
                                          " border-radius: 8px; padding: 2px 6px;"));
    m_badge->move(8, 8);
    // eventFilter() scales the picture again when the label changes size.
    m_preview->installEventFilter(this);
    layout->addWidget(m_preview, 1);

    const auto small = [](const QString& text, const QString& help) {
        auto* button = new QPushButton(text);
        button->setAutoDefault(false);
        // Tab reaches these buttons, but a mouse click leaves the focus where it was. Clicking Set
        // In while a time field has the focus therefore does not set off the focus-out handling in
        // eventFilter().
        button->setFocusPolicy(Qt::TabFocus);
        if (!help.isEmpty())
            button->setToolTip(plainToolTip(help));
        return button;
    };
    QPushButton* setIn = small(tr("Set In"), tr("Start the export here (I)"));
    setIn->setIcon(SymbolIcon::icon(QStringLiteral("arrow.right.to.line"), Palette::primary()));
    connect(setIn, &QPushButton::clicked, m_model.get(), &ExportSheetModel::setInAtPlayhead);
    QPushButton* setOut = small(tr("Set Out"), tr("End the export here (O)"));
    setOut->setIcon(SymbolIcon::icon(QStringLiteral("arrow.left.to.line"), Palette::primary()));
    connect(setOut, &QPushButton::clicked, m_model.get(), &ExportSheetModel::setOutAtPlayhead);
    QPushButton* back = small(QStringLiteral("\u22121s"), tr("Back one second"));
    connect(back, &QPushButton::clicked, this, [this] { m_model->stepPlayhead(-1); });
    QPushButton* forward = small(QStringLiteral("+1s"), tr("Forward one second"));
    connect(forward, &QPushButton::clicked, this, [this] { m_model->stepPlayhead(1); });
    QPushButton* goIn = small(tr("Go to In"), QString());
    connect(goIn, &QPushButton::clicked, this, [this] { m_model->setPlayhead(m_model->inPoint()); });
    QPushButton* goOut = small(tr("Go to Out"), QString());
    connect(goOut, &QPushButton::clicked, this, [this] { m_model->setPlayhead(m_model->outPoint()); });
    auto* readout = new QWidget;
    auto* readoutLayout = new QVBoxLayout(readout);
    readoutLayout->setContentsMargins(0, 0, 0, 0);
    readoutLayout->setSpacing(1);
    m_readout = ExportSheetStyle::text(QString(), Typography::monospacedFont(13, Typography::Weight::Semibold), Palette::primary());
    m_readoutDetail = ExportSheetStyle::text(QString(), Typography::monospacedFont(10), Palette::secondary());
    m_readout->setAlignment(Qt::AlignRight);
    m_readoutDetail->setAlignment(Qt::AlignRight);
    readoutLayout->addWidget(m_readout);
    readoutLayout->addWidget(m_readoutDetail);
    QPushButton* fit = small(tr("Fit range"), tr("Zoom the strip to the range"));
    connect(fit, &QPushButton::clicked, this, [this] {
        const auto [lower, upper] = m_model->zoomWindowForRange();
        m_model->setWindow(lower, upper);
    });
    QPushButton* all = small(tr("Show all"), tr("Show the whole recording"));
    // The lower bound of 0.001 keeps the window from having no width while the duration is still
    // 0.
    connect(all, &QPushButton::clicked, this, [this] { m_model->setWindow(0, std::max(m_model->duration(), 0.001)); });
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    layout->addWidget(exportSheetRow({setIn, setOut, divider, back, forward, goIn, goOut, nullptr, readout, fit, all}, 10));

    m_strip = new ExportTimelineView;
    // The strip is given the model's own shortest clip, so both work to one limit.
    m_strip->setMinLength(ExportSheetModel::kMinimumClip);
    m_strip->setTrackHeight(64);
    m_strip->setHandleWidth(10);
    m_strip->setMarkers(m_model->exportMarkers());
    // The strip reports edits to the model and does not have the last word on them: refresh()
    // hands back the values the model holds through setPoints() and setWindow().
    connect(m_strip, &ExportTimelineView::inPointEdited, m_model.get(), &ExportSheetModel::setInPoint);
    connect(m_strip, &ExportTimelineView::outPointEdited, m_model.get(), &ExportSheetModel::setOutPoint);
    connect(m_strip, &ExportTimelineView::playheadEdited, m_model.get(), &ExportSheetModel::setPlayhead);
    connect(m_strip, &ExportTimelineView::windowEdited, m_model.get(), &ExportSheetModel::setWindow);
    layout->addWidget(m_strip);
    layout->addWidget(ExportSheetStyle::caption(
        tr("Drag the strip to move the picture. Pinch to zoom, two-finger swipe sideways to move along, up or down to "
           "zoom. Drag the green and red handles, or press I and O at the picture. Hold Alt to place a handle between "
           "cues."),
        Palette::secondary()));
    return column;
}

QWidget* ExportSheet::buildSettingsColumn()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(18);

    // OUTPUT
    auto* output = new QVBoxLayout;
    output->setSpacing(4);
    output->addWidget(ExportSheetStyle::heading(QStringLiteral("OUTPUT")));
    m_length = ExportSheetStyle::text(QString(), Typography::monospacedFont(15, Typography::Weight::Semibold), Palette::primary());
    output->addWidget(m_length);
    m_summary = ExportSheetStyle::caption(QString(), Palette::secondary());
    output->addWidget(m_summary);
    layout->addLayout(output);

    // RANGE
    auto* range = new QVBoxLayout;
    range->setSpacing(10);
    m_scope = new QPushButton(SymbolIcon::icon(QStringLiteral("scope"), Palette::primary()), tr("Set range"));
    m_scope->setFlat(true);
    m_scope->setAutoDefault(false);
    connect(m_scope, &QPushButton::clicked, this, [this] {
        // Built anew at each click, so it lists the sections known at that moment, including those
        // that arrived after the sheet opened. It can live on the stack because exec() returns
        // only when the menu has closed. Each action holds its own copy of its section.
        QMenu menu(this);
        menu.addAction(tr("Whole take"), this, [this] { m_model->setRange(0, m_model->duration()); });
        const QList<ExportSheetModel::Section> sections = m_model->showSections();
        if (!sections.isEmpty())
            menu.addSeparator();
        for (const ExportSheetModel::Section& section : sections)
            menu.addAction(plainButtonText(section.label), this, [this, section] { m_model->setRange(section.lower, section.upper); });
        menu.exec(m_scope->mapToGlobal(QPoint(0, m_scope->height())));
    });
    range->addWidget(exportSheetRow({ExportSheetStyle::heading(QStringLiteral("RANGE")), nullptr, m_scope}));
    // Run once for In and once for Out. isIn picks the model's setter, the object name and colour,
    // and at the end the member pointers that receive the widgets. The handlers capture their
    // values by copy, since the lambda's locals are gone by the time a signal arrives.
    const auto pointBlock = [this, range](bool isIn) {
        QLabel* name = ExportSheetStyle::text(isIn ? QStringLiteral("IN") : QStringLiteral("OUT"),
                                              Typography::monospacedFont(10, Typography::Weight::Bold),
                                              isIn ? Palette::green() : Palette::red());
        name->setFixedWidth(28);
        auto* field = new QLineEdit;
        field->setObjectName(isIn ? QStringLiteral("exportInField") : QStringLiteral("exportOutField"));
        field->setPlaceholderText(QStringLiteral("0:00"));
        field->setFixedWidth(100);
        field->setFont(Typography::monospacedFont(12));
        field->installEventFilter(this);
        // textEdited is emitted for typing and not for setText(), so refresh() can correct the
        // field without its text coming back as an edit.
        connect(field, &QLineEdit::textEdited, this, [this, isIn](const QString& text) {
            if (isIn)
                m_model->setInText(text);
            else
                m_model->setOutText(text);
        });
        // Return commits the text here. Leaving the field takes another way: eventFilter() sees
        // the focus go and calls timeFieldLostFocus().
        connect(field, &QLineEdit::returnPressed, this, [this, field, isIn] { m_model->commitTimeText(field->text(), isIn); });
        auto* cue = new QLineEdit;
        cue->setPlaceholderText(QStringLiteral("LX"));
        cue->setFixedWidth(52);
        cue->setFont(Typography::monospacedFont(11));
        connect(cue, &QLineEdit::textEdited, this, [this, isIn](const QString& text) {
            if (isIn)
                m_model->setInCueText(text);
            else
                m_model->setOutCueText(text);
        });
        // Applied on Return and when the field is left with a changed number
        // (Tab, a click elsewhere), as a typed time is.
        connect(cue, &QLineEdit::editingFinished, this, [this, cue, isIn] { m_model->commitCueText(cue->text(), isIn); });
        auto* cueRow = exportSheetRow({ExportSheetStyle::text(tr("at cue"), Typography::systemFont(10), Palette::secondary()), cue});
        // The source has not been read at this point, so load() sets the visibility again when the
        // lighting cues are known.
        cueRow->setVisible(!m_model->lightingCues().isEmpty());
        QLabel* detail = ExportSheetStyle::text(QStringLiteral(" "), Typography::monospacedFont(10), Palette::secondary());
        // 36 is the name's width of 28 plus the row's spacing of 8, which puts this line right
        // under the time field.
        detail->setContentsMargins(36, 0, 0, 0);
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        block->addWidget(exportSheetRow({name, field, cueRow, nullptr}));
        block->addWidget(detail);
        range->addLayout(block);
        if (isIn) {
            m_inField = field;
            m_inCueField = cue;
            m_inCueRow = cueRow;
            m_inDetail = detail;
        } else {
            m_outField = field;
            m_outCueField = cue;
            m_outCueRow = cueRow;
            m_outDetail = detail;
        }
    };
    pointBlock(true);
    pointBlock(false);
    layout->addLayout(range);

    // VIDEO
    auto* video = new QVBoxLayout;
    video->setSpacing(8);
    video->addWidget(ExportSheetStyle::heading(QStringLiteral("VIDEO")));
    m_bitRate = new SegmentedControl;
    m_bitRate->setObjectName(QStringLiteral("exportBitRate"));
    // Each segment's tag is the rate handed to setMbps(). Original carries 0, the value refresh()
    // tests when it hides the unit and disables the resolution row.
    m_bitRate->setSegments({{tr("Original"), {}, 0.0, {}, true},
                            {QStringLiteral("1"), {}, 1.0, {}, true},
                            {QStringLiteral("2"), {}, 2.0, {}, true},
                            {QStringLiteral("4"), {}, 4.0, {}, true},
                            {QStringLiteral("8"), {}, 8.0, {}, true}});
    connect(m_bitRate, &SegmentedControl::activated, this, [this](int index) {
        m_model->setMbps(m_bitRate->segments().value(index).tag.toDouble());
    });
    m_mbpsUnit = ExportSheetStyle::text(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    video->addWidget(exportSheetRow({m_bitRate, m_mbpsUnit, nullptr}));
    m_resolution = new SegmentedControl;
    m_resolution->setObjectName(QStringLiteral("exportResolution"));
    // The tags are the heights handed to setMaxHeight(), with 0 for Source.
    m_resolution->setSegments({{QStringLiteral("1080p"), {}, 1080, {}, true},
                               {QStringLiteral("720p"), {}, 720, {}, true},
                               {tr("Source"), {}, 0, {}, true}});
    connect(m_resolution, &SegmentedControl::activated, this, [this](int index) {
        m_model->setMaxHeight(m_resolution->segments().value(index).tag.toInt());
    });
    m_resolutionRow = exportSheetRow({exportSheetFixedLabel(tr("Resolution"), 90), m_resolution, nullptr});
    // refresh() sets this to 0.4 while the rate is Original and to 1.0 otherwise, together with
    // the row's enabled state.
    m_resolutionFade = new QGraphicsOpacityEffect(m_resolutionRow);
    m_resolutionRow->setGraphicsEffect(m_resolutionFade);
    video->addWidget(m_resolutionRow);
    layout->addLayout(video);

    // AUDIO
    m_audio = new ExportAudioRoutingPicker(*m_model);
    // The picker connects to the model's changed signal by itself, so refresh() in this sheet does
    // not touch it.
    layout->addWidget(m_audio);

    // Metadata
    m_metadata = new QCheckBox(tr("Include cues and notes"));
    m_metadata->setChecked(true);
    // toggled is also emitted for setChecked(). The call above comes before the connection and
    // does not reach the model, and refresh() blocks the box's signals while it writes the state.
    connect(m_metadata, &QCheckBox::toggled, m_model.get(), &ExportSheetModel::setIncludeMetadata);
    layout->addWidget(m_metadata);
    layout->addWidget(ExportSheetStyle::caption(
        tr("Keeps it a Corvallet recording: it opens in playback and in the web trainer with its cues."),
        Palette::secondary()));

    // Watermark
    auto* watermark = new QVBoxLayout;
    watermark->setSpacing(8);
    m_watermarkOn = new QCheckBox(tr("Add a watermark"));
    m_watermarkOn->setObjectName(QStringLiteral("exportWatermarkOn"));
    connect(m_watermarkOn, &QCheckBox::clicked, m_model.get(), &ExportSheetModel::setWatermarkOn);
    watermark->addWidget(m_watermarkOn);
    watermark->addWidget(ExportSheetStyle::caption(
        tr("Text or a logo burned into the picture, such as DRAFT or a company mark."), Palette::secondary()));
    m_watermarkRows = new QWidget;
    auto* rows = new QVBoxLayout(m_watermarkRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    m_watermarkKind = new SegmentedControl;
    // The tags are the argument of setWatermarkIsImage(): false for text, true for a logo.
    m_watermarkKind->setSegments({{tr("Text"), {}, false, {}, true}, {tr("Logo"), {}, true, {}, true}});
    m_watermarkKind->setFixedWidth(160);
    connect(m_watermarkKind, &SegmentedControl::activated, this, [this](int index) {
        m_model->setWatermarkIsImage(m_watermarkKind->segments().value(index).tag.toBool());
    });
    rows->addWidget(m_watermarkKind);
    auto* choose = new QPushButton(tr("Choose image…"));
    choose->setObjectName(QStringLiteral("exportChooseLogo"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, [this] {
        FilePanels::OpenOptions options;
        options.message = tr("Choose the logo to put on the export");
        options.allowedExtensions = ExportWatermark::logoFileExtensions();
        const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, this);
        // No result and an empty list are two different answers. The first leaves the image as it
        // is, the second passes nullopt to the model.
        if (!chosen)
            return;
        m_model->chooseWatermarkImage(chosen->isEmpty() ? std::nullopt : std::optional<QString>(chosen->first()));
    });
    m_logoName = ExportSheetStyle::text(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    m_logoRow = exportSheetRow({choose, m_logoName, nullptr});
    rows->addWidget(m_logoRow);
    m_watermarkText = new QLineEdit;
    m_watermarkText->setObjectName(QStringLiteral("exportWatermarkText"));
    m_watermarkText->setPlaceholderText(tr("Text to show"));
    connect(m_watermarkText, &QLineEdit::textEdited, m_model.get(), &ExportSheetModel::setWatermarkText);
    rows->addWidget(m_watermarkText);
    m_position = new QComboBox;
    m_position->setFixedWidth(160);
    // The item's data carries the enum value, so the menu's order is free of the enum's. The
    // handler below reads that data, and refresh() finds the item again with findData().
    for (const auto position : {ExportWatermark::Position::topLeft, ExportWatermark::Position::topCenter,
                                ExportWatermark::Position::topRight, ExportWatermark::Position::bottomLeft,
                                ExportWatermark::Position::bottomCenter, ExportWatermark::Position::bottomRight,
                                ExportWatermark::Position::center})
        m_position->addItem(ExportWatermark::label(position), int(position));
    connect(m_position, &QComboBox::activated, this, [this](int index) {
        m_model->setWatermarkPosition(ExportWatermark::Position(m_position->itemData(index).toInt()));
    });
    rows->addWidget(exportSheetRow({exportSheetFixedLabel(tr("Position"), 90), m_position, nullptr}));
    // Assigns the slider and its value label to the members passed by reference. m_opacity and
    // m_size point to nothing before these calls, so the connections have to come after them.
    const auto slider = [rows](const QString& name, int low, int high, QSlider*& out, QLabel*& value) {
        out = new QSlider(Qt::Horizontal);
        out->setRange(low, high);
        value = ExportSheetStyle::text(QString(), Typography::monospacedDigitFont(10), Palette::secondary());
        value->setFixedWidth(40);
        rows->addWidget(exportSheetRow({exportSheetFixedLabel(name, 90), out, value}));
    };
    // Continuous sliders: a thousand steps across each range.
    slider(tr("Opacity"), 100, 1000, m_opacity, m_opacityValue);
    slider(tr("Size"), 100, 600, m_size, m_sizeValue);
    // The slider counts in thousandths, so a position of 350 is stored as 0.35. actionTriggered is
    // emitted when the user moves the slider, before value() has followed, which is why
    // sliderPosition() is read. setValue() does not emit it, so refresh() causes no edit here.
    connect(m_opacity, &QSlider::actionTriggered, this, [this](int) {
        m_model->setWatermarkOpacity(m_opacity->sliderPosition() / 1000.0);
    });
    connect(m_size, &QSlider::actionTriggered, this, [this](int) {
        m_model->setWatermarkSize(m_size->sliderPosition() / 1000.0);
    });
    m_watermarkHint = ExportSheetStyle::caption(QString(), Palette::orange());
    rows->addWidget(m_watermarkHint);
    watermark->addWidget(m_watermarkRows);
    layout->addLayout(watermark);
    layout->addStretch(1);
    return column;
}

QWidget* ExportSheet::buildProgress()
{
    auto* box = new QWidget;
    box->setMaximumWidth(640);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_progressPreview = new PlainLabel;
    m_progressPreview->setAlignment(Qt::AlignCenter);
    m_progressPreview->setMinimumSize(320, 180);
    m_progressPreview->setStyleSheet(QStringLiteral("background: black; border-radius: 6px;"));
    layout->addWidget(m_progressPreview, 1);
    m_progressBar = new QProgressBar;
    // The bar counts in thousandths: a progress of 0.425 is shown as 425.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);
    m_progressText = ExportSheetStyle::text(QString(), Typography::font(Typography::TextStyle::Callout), Palette::secondary());
    m_progressText->setObjectName(QStringLiteral("exportProgressText"));
    m_timeLeft = ExportSheetStyle::text(QString(), Typography::font(Typography::TextStyle::Callout), Palette::secondary());
    layout->addWidget(exportSheetRow({m_progressText, nullptr, m_timeLeft}));
    return box;
}

QWidget* ExportSheet::buildFinished()
{
    auto* card = new QFrame;
    // The selector names the card's object. A plain QFrame rule would also match the labels
    // inside, since QLabel is a QFrame, and give each its own background.
    card->setStyleSheet(QStringLiteral("QFrame#exportFinishedCard { background: rgba(255,255,255,13); border-radius: 10px; }"));
    card->setObjectName(QStringLiteral("exportFinishedCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* mark = new PlainLabel;
    // The pixmap is drawn for the screen's scale, so the mark stays sharp on a scaled display.
    mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 34, Palette::green(), devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ExportSheetStyle::text(tr("Export complete"), Typography::font(Typography::TextStyle::Headline),
                                            Palette::primary()));
    m_finishedName = ExportSheetStyle::text(QString(), Typography::monospacedFont(12), Palette::secondary());
    m_finishedDetail = ExportSheetStyle::text(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    texts->addWidget(m_finishedName);
    texts->addWidget(m_finishedDetail);
    row->addLayout(texts, 1);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(card);
    // Takes the spare height, so the card stays at the top at its own size.
    holderLayout->addStretch(1);
    return holder;
}

// ---- Jobs --------------------------------------------------------------------------------

void ExportSheet::load()
{
    const QString source = m_model->request().source.toLocalFile();
    // Without a folder of its own the encoder probe uses the system's temporary folder.
    const QString probe = m_links.probeFolder.isEmpty() ? QDir::tempPath() : m_links.probeFolder;
    // Read here, before the work is queued. The closure gets a copy, so the worker touches neither
    // the project nor the model.
    std::optional<ExportWatermarkSetting> project;
    if (m_links.project && m_links.project->exportWatermark())
        project = ExportWatermarkSetting::fromJson(*m_links.project->exportWatermark());
    // The sheet may be deleted while the source is being read. The closure carries this pointer in
    // place of "this", and it is tested only in the posted part.
    const QPointer<ExportSheet> self(this);
    const MainHandBack::Way handBack = m_handBack.way();
    // The source's facts and the encoder probe are read on the source's
    // folder's queue.
    FolderQueues::run(FolderQueues::folderOf(source), [self, handBack, source, probe, project] {
        const ExportSheetModel::SourceFacts facts = ExportSheetModel::readSource(source, probe);
        handBack.post([self, facts, project] {
            if (!self)
                return;
            // Has to come first: the markers, bands and lighting cues read below are taken from
            // the model after it has received the facts.
            self->m_model->applyLoaded(facts, project);
            self->m_strip->setMarkers(self->m_model->exportMarkers());
            self->m_strip->setBands(self->m_model->exportBands());
            self->m_inCueRow->setVisible(!self->m_model->lightingCues().isEmpty());
            self->m_outCueRow->setVisible(!self->m_model->lightingCues().isEmpty());
        });
    });
}

void ExportSheet::watchFreeSpace()
{
    m_spaceTimer = new QTimer(this);
    m_spaceTimer->setInterval(5000);
    // One look at a time: a folder that does not answer gathers no more.
    const auto measuring = std::make_shared<std::atomic<bool>>(false);
    // The worker clears the flag even when the sheet has gone, so the flag sits in a shared
    // pointer and not in the sheet. While a look at the folder is under way, each tick finds it
    // set and returns at once.
    const auto measure = [this, measuring] {
        if (measuring->exchange(true))
            return;
        const QString source = m_model->request().source.toLocalFile();
        const QPointer<ExportSheet> self(this);
        const MainHandBack::Way handBack = m_handBack.way();
        FolderQueues::run(FolderQueues::folderOf(source), [self, handBack, source, measuring] {
            // The folder that holds the source is measured, on that folder's queue, so a slow disk
            // does not stall the sheet.
            const std::optional<std::int64_t> free = ExportSpace::availableCapacity(QFileInfo(source).absolutePath());
            measuring->store(false);
            handBack.post([self, free] {
                if (self)
                    self->m_model->setSourceFreeBytes(free);
            });
        });
    };
    connect(m_spaceTimer, &QTimer::timeout, this, measure);
    m_spaceTimer->start();
    // The timer fires for the first time after five seconds; this call asks for a first figure
    // right away.
    measure();
}

// refresh() calls this for every change of the model, including those that leave the picture
// alone. The key pairs the playhead with whether a duration is known. A playhead still at 0 when
// the source has loaded turns {0, false} into {0, true}, which starts the first grab.
void ExportSheet::schedulePreview()
{
    const std::pair<double, bool> key{m_model->playhead(), m_model->duration() > 0};
    if (key == m_frameKey)
        return;
    m_frameKey = key;
    ++m_previewGeneration;
    if (key.second)
        m_previewTimer->start();
}

// Runs when the timer fires and reads the playhead then, so the positions passed during a drag are
// not decoded. Jobs already queued run in order on the single frame thread, so an earlier position
// is grabbed before a later one.
void ExportSheet::runPreviewJob()
{
    if (m_model->duration() <= 0)
        return;
    // Made at the first preview and kept for the later ones, as the source stays the same for the
    // life of the sheet.
    if (!m_previewGrabber)
        m_previewGrabber = std::make_shared<FrameGrabber>(m_model->request().source.toLocalFile(),
                                                          FrameGrabber::Settings{1600, 900, 0.5});
    const std::shared_ptr<FrameGrabber> grabber = m_previewGrabber;
    const double time = m_model->playhead();
    const QPointer<ExportSheet> self(this);
    const MainHandBack::Way handBack = m_handBack.way();
    m_frames.start([grabber, time, self, handBack] {
        const std::optional<QImage> image = grabber->image(time);
        // A grab that fails leaves the last picture on show.
        if (!image)
            return;
        handBack.post([self, frame = *image] {
            if (!self)
                return;
            // Kept without the watermark, so a changed mark can be drawn anew without decoding the
            // frame again.
            self->m_rawFrame = frame;
            self->refreshShownFrame();
        });
    });
}

// Called from each refresh() as well, and starts the timer only when the model's strip key has
// changed and a duration is known.
void ExportSheet::scheduleStrip()
{
    const QString key = m_model->stripJobKey();
    if (key == m_stripKey)
        return;
    m_stripKey = key;
    // Frames of an earlier strip job that arrive from now on carry an older number and are
    // dropped.
    ++m_stripGeneration;
    if (m_model->duration() > 0)
        m_stripTimer->start();
}

void ExportSheet::runStripJob()
{
    if (m_model->duration() <= 0)
        return;
    const auto [lower, upper] = m_model->window();
    QList<double> wanted;
    for (const double t : ExportSheetModel::stripSampleTimes(lower, upper)) {
        // Frames already held are not decoded again, so after a small move of the window only the
        // missing sample times are grabbed.
        if (!m_stripFrames.contains(ExportSheetModel::frameKey(t)))
            wanted.append(t);
    }
    if (wanted.isEmpty())
        return;
    // The earlier job has its own pointer to the old grabber, so replacing the member does not
    // pull it away. Cancelling lets that job finish early and makes room on the single frame
    // thread.
    if (m_stripGrabber)
        m_stripGrabber->cancel();
    // A wide window can do with frames further from the wanted time. At 120 seconds the tolerance
    // is 120 / 40 = 3 seconds; at 10 seconds it would be 0.25 and is raised to 0.5.
    const double tolerance = std::max((upper - lower) / 40.0, 0.5);
    m_stripGrabber = std::make_shared<FrameGrabber>(m_model->request().source.toLocalFile(),
                                                    FrameGrabber::Settings{320, 180, tolerance});
    const std::shared_ptr<FrameGrabber> grabber = m_stripGrabber;
    const quint64 generation = m_stripGeneration;
    const QPointer<ExportSheet> self(this);
    const MainHandBack::Way handBack = m_handBack.way();
    m_frames.start([grabber, wanted, generation, self, handBack, lower, upper] {
        for (const double t : wanted) {
            const std::optional<QImage> image = grabber->image(t);
            // A frame that cannot be read leaves a gap, and the remaining times are still tried.
            if (!image)
                continue;
            handBack.post([self, generation, t, frame = *image] {
                // A different generation means the strip has moved on since this job was queued.
                if (!self || self->m_stripGeneration != generation)
                    return;
                self->m_stripFrames.insert(ExportSheetModel::frameKey(t), frame);
                self->m_strip->setFrames(self->m_stripFrames);
            });
        }
        // Posted after the job's frames. It does nothing until more than 400 frames are held, then
        // keeps only those at this window's sample times. This bounds the memory used while
        // someone moves along a long recording.
        handBack.post([self, generation, lower, upper] {
            if (!self || self->m_stripGeneration != generation || self->m_stripFrames.size() <= 400)
                return;
            QSet<int> visible;
            for (const double t : ExportSheetModel::stripSampleTimes(lower, upper))
                visible.insert(ExportSheetModel::frameKey(t));
            // erase() returns the entry after the removed one, so the iterator moves forward in
            // both cases and is not used after its entry has gone.
            for (auto it = self->m_stripFrames.begin(); it != self->m_stripFrames.end();)
                it = visible.contains(it.key()) ? std::next(it) : self->m_stripFrames.erase(it);
            self->m_strip->setFrames(self->m_stripFrames);
        });
    });
}

// Always starts from the raw frame, so a new watermark is never drawn over an older one. Without a
// watermark, or when it gives no overlay, the raw frame itself is shown.
void ExportSheet::refreshShownFrame()
{
    if (m_rawFrame.isNull())
        return;
    m_shownFrame = m_rawFrame;
    if (const std::optional<ExportWatermark> mark = m_model->currentWatermark()) {
        if (const std::optional<ExportWatermark::Overlay> overlay = mark->overlayImage(m_rawFrame.width(), m_rawFrame.height())) {
            // The mark is painted on a copy in a format QPainter can blend on, and m_rawFrame
            // stays unmarked for the next change.
            QImage composed = m_rawFrame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&composed);
            p.drawImage(overlay->rasterLeft(), overlay->rasterTop(composed.height()), overlay->image);
            // Painting has to end before the image is shared with m_shownFrame.
            p.end();
            m_shownFrame = composed;
        }
    }
    showPreview();
}

void ExportSheet::showPreview()
{
    if (m_shownFrame.isNull())
        return;
    // The box is held between 16 x 9 and 4000 x 4000, so a label that has no size yet still gives
    // a usable one. The picture is fitted whole: a frame of 1600 x 900 in a label of 800 x 600
    // becomes 800 x 450.
    const QSize box = m_preview->size().boundedTo(QSize(4000, 4000)).expandedTo(QSize(16, 9));
    m_preview->setPixmap(QPixmap::fromImage(m_shownFrame.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// ---- The run -----------------------------------------------------------------------------

void ExportSheet::startExport()
{
    if (!m_model->canExport())
        return;
    FilePanels::SaveOptions options;
    options.suggestedName = m_model->defaultExportFileName();
    options.allowedExtensions = {QStringLiteral("mp4")};
    // The panel opens in the folder of the source.
    options.directory = QFileInfo(m_model->request().source.toLocalFile()).absolutePath();
    const FilePanels::SaveResult chosen = FilePanels::shared().runSavePanel(options, this);
    // m_closed is tested after the panel has answered, because the sheet may have been closed
    // while the panel was up. No run may start then.
    if (!chosen || chosen->isEmpty() || m_closed)
        return;
    // For a typed "clip" the result is "clip.mp4". It differs from the chosen name, so the call
    // below passes false for the approval. A typed "clip.mp4" stays the same and passes true.
    const QString destination = FilePanels::withRequiredExtension(*chosen, options.allowedExtensions);
    // Never write over the take itself: its writer would truncate it first.
    if (const std::optional<QString> refusal =
            ExportSheetModel::destinationRefusal(m_model->request().source.toLocalFile(), destination)) {
        // The refusal goes through the model, so it appears in the error line like a failed run.
        m_model->runFailed(*refusal);
        return;
    }
    // The panel asked before answering with an existing file's name: that
    // file, and only that one, may be replaced when the export is done. A
    // name the extension was added to is one the panel never asked about.
    runExport(destination, destination == *chosen);
}

// Copies out what the worker needs before it starts: engine, source, settings, metadata and the
// cancel token. The worker then has no need to touch the sheet or its model from its own thread,
// and an edit made later cannot change a run under way. The sheet is reached only through posted
// calls.
void ExportSheet::runExport(const QString& destination, bool replaceApproved)
{
    m_model->beginRun();
    m_runClock.start();
    m_progressTick->start();
    // Each run gets a token of its own, so a cancel meant for an earlier run does not stop this
    // one.
    m_runCancel = std::make_shared<ExportCancel>();
    auto box = std::make_shared<ExportSheetRunBox>();
    const QPointer<ExportSheet> self(this);
    const MainHandBack::Way handBack = m_handBack.way();
    ExportPasses::Callbacks callbacks;
    callbacks.progress = [box, self, handBack](double fraction) {
        box->progress.store(fraction);
        // The value is stored before this test. When a post is already on its way it will pick up
        // the new value, and no second one is needed.
        if (box->progressPosted.exchange(true))
            return;
        handBack.post([box, self] {
            // Cleared before the value is read. The other way round, a value stored between the
            // read and the clear would be neither shown nor posted, and the last progress could be
            // lost.
            box->progressPosted.store(false);
            if (self)
                self->m_model->setProgress(box->progress.load());
        });
    };
    callbacks.preview = [box, self, handBack](const QImage& picture) {
        {
            std::lock_guard lock(box->previewLock);
            box->preview = picture;
        }
        if (box->previewPosted.exchange(true))
            return;
        handBack.post([box, self] {
            // Cleared before the picture is taken, for the same reason as the progress flag.
            box->previewPosted.store(false);
            QImage latest;
            {
                // Only the copy is made under the lock. The redraw that follows runs without it,
                // so the engine is not held up when it has its next picture ready.
                std::lock_guard lock(box->previewLock);
                latest = box->preview;
            }
            if (self)
                self->m_model->setPreviewFrame(latest);
        });
    };
    const ExportSheetEngine::Run engine = m_links.engine;
    const QString source = m_model->request().source.toLocalFile();
    const OnlineExportSettings settings = m_model->exportSettings();
    const std::optional<SidecarData> metadata = m_model->exportMetadata();
    // One token is shared by the worker, the sheet's Cancel button and the handler that a quit of
    // the application calls.
    const std::shared_ptr<ExportCancel> cancel = m_runCancel;
    // Under way until the run has ended: a quit meanwhile asks, then stops it.
    std::shared_ptr<ExportsUnderWay::Hold> underWay =
        ExportsUnderWay::begin(destination, [cancel] { cancel->cancel(); });
    // The whole run on a thread of its own: it holds no folder's queue.
    FolderQueues::runAlone(QStringLiteral("com.corvallet.export.run"), [=]() mutable {
        // Which file was approved is read here, before the run writes.
        const std::optional<FileIdentity> approvedReplacement =
            replaceApproved ? fileIdentity(destination) : std::nullopt;
        // On success this holds the path that was written. The steps below use that path and not
        // the destination, as the two need not be the same.
        const Expected<QString> result = ExportSheetEngine::runBesideAndRename(
            engine, source, destination, approvedReplacement, settings, metadata, callbacks, cancel);
        const std::optional<QString> failure =
            result ? std::nullopt : std::optional<QString>(OnlineExportError::describe(result.error()));
        const QString written = result ? *result : destination;
        // The hold is told of a made file only when the run succeeded; a failed or cancelled run
        // just lets it go.
        if (result)
            underWay->made();
        // Size and sound are read on this thread, so a slow disk does not stall the sheet when the
        // run ends.
        const qint64 bytes = result ? std::max<qint64>(QFileInfo(written).size(), 0) : 0;
        // The sound is read back from the file as written, for the card and the log.
        const QString sound = result ? ExportSheetModel::writtenSoundText(written) : QString();
        if (result)
            AppLogManager::shared().info(QStringLiteral("export"),
                                         QStringLiteral("Exported %1: %2").arg(QFileInfo(written).fileName(), sound));
        handBack.post([self, written, failure, bytes, sound] {
            if (!self)
                return;
            self->m_progressTick->stop();
            // Both are set before the model is told of the end, because refresh() builds the
            // card's detail line from them when it finds a finished file.
            self->m_finishedBytes = bytes;
            self->m_finishedSound = sound;
            if (failure)
                self->m_model->runFailed(*failure);
            else
                self->m_model->runFinished(written);
        });
        // The worker's closure owns this copy of the hold, and the lambda is mutable so that it
        // can be let go here. The run counts as under way until the file is dealt with and the
        // result has been posted.
        underWay.reset();
    });
}

// Only asks the run to stop and does not wait for it. The dialog is not closed here: the owner is
// told through onClose. That call stays last, since the owner may delete the sheet in it and no
// member may be used afterwards.
void ExportSheet::cancelAndClose()
{
    if (m_runCancel)
        m_runCancel->cancel();
    m_closed = true;
    if (m_links.onClose)
        m_links.onClose();
}

// The way out through the window's own close button. It stops a run like cancelAndClose(), but
// lets QDialog handle the event before the owner is told.
void ExportSheet::closeEvent(QCloseEvent* event)
{
    if (m_runCancel)
        m_runCancel->cancel();
    m_closed = true;
    QDialog::closeEvent(event);
    if (m_links.onClose)
        m_links.onClose();
}

void ExportSheet::keyPressEvent(QKeyEvent* event)
{
    // I and O reach the sheet only when no field took them as text.
    if (event->modifiers() == Qt::NoModifier && !m_model->isBusyOrFinished()) {
        if (event->key() == Qt::Key_I) {
            m_model->setInAtPlayhead();
            return;
        }
        if (event->key() == Qt::Key_O) {
            m_model->setOutAtPlayhead();
            return;
        }
    }
    // Caught before QDialog, whose own answer to Escape is reject(), so that the key takes the
    // same path as the Cancel button.
    if (event->key() == Qt::Key_Escape) {
        cancelAndClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Watches the two time fields for a lost focus and the preview label for a new size. No event is
// consumed here; each goes on to QDialog.
bool ExportSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_inField)
            m_model->timeFieldLostFocus(ExportSheetModel::TimeField::inTime);
        else if (watched == m_outField)
            m_model->timeFieldLostFocus(ExportSheetModel::TimeField::outTime);
    }
    // The picture is scaled from m_shownFrame at full size and not from the last pixmap, so
    // repeated resizing does not blur it.
    if (event->type() == QEvent::Resize && watched == m_preview)
        showPreview();
    return QDialog::eventFilter(watched, event);
}

// ---- Redraw ------------------------------------------------------------------------------

void ExportSheet::refresh()
{
    ExportSheetModel& m = *m_model;
    // A run under way takes precedence over a finished file, and the editor is what remains when
    // there is neither.
    const int page = m.exporting() ? 1 : m.finished() ? 2 : 0;
    // The sheet is resized only when the page changes, so a size the user has set survives the
    // other refreshes. The progress and finished pages need less room than the editor, hence the
    // narrower sheet.
    if (m_main->currentIndex() != page) {
        m_main->setCurrentIndex(page);
        if (page == 0)
            resize(1180, 780);
        else
            resize(640, sizeHint().height());
    }

    // Picture column.
    m_readout->setText(formatClockDuration(m.playhead()));
    m_readoutDetail->setText(m.pointDetailText(m.playhead()));
    // With no duration there is nothing to draw, so the strip stays hidden until the source has
    // been read.
    m_strip->setVisible(m.duration() > 0);
    m_strip->setDuration(m.duration());
    m_strip->setPoints(m.inPoint(), m.outPoint(), m.playhead());
    m_strip->setWindow(m.window().first, m.window().second);
    m_badge->setVisible(m.currentWatermark().has_value());
    // refresh() also runs for changes that have nothing to do with the watermark. Comparing
    // signatures avoids composing the whole picture again for those.
    const QString signature = m.watermarkSignature();
    if (signature != m_signature) {
        m_signature = signature;
        refreshShownFrame();
    }
    schedulePreview();
    scheduleStrip();

    // OUTPUT.
    m_length->setText(formatClockDuration(std::max(m.outPoint() - m.inPoint(), ExportSheetModel::kMinimumClip))
                      + (m.isWholeRange() ? tr(" · the whole take") : QString()));
    // Without re-encoding the line speaks of a copy at original quality. Otherwise it names the
    // encoder, and adds the source's size only when that is at least one byte; an unknown size
    // puts an empty string in the third place.
    if (!m.mustReencode())
        m_summary->setText(tr("Copied at the original quality. About %1, and almost instant.")
                               .arg(ExportSheetModel::formatExportSize(m.estimatedOutputBytes())));
    else
        m_summary->setText(tr("%1, about %2.%3")
                               .arg(m.encoderLabel(), ExportSheetModel::formatExportSize(m.estimatedOutputBytes()),
                                    m.sourceBytes() >= 1
                                        ? tr(" Source is %1.").arg(ExportSheetModel::formatExportSize(m.sourceBytes()))
                                        : QString()));

    // RANGE.
    m_scope->setEnabled(m.duration() > 0);
    // setText() sends the cursor to the end. Without this test, typing in the middle of a time
    // would lose its place at the first redraw.
    if (m_inField->text() != m.inText())
        m_inField->setText(m.inText());
    if (m_outField->text() != m.outText())
        m_outField->setText(m.outText());
    m_inDetail->setText(m.pointDetailText(m.inPoint()));
    m_outDetail->setText(m.pointDetailText(m.outPoint()));

    // VIDEO.
    {
        // The blockers last to the end of this block and keep values written here from coming back
        // through the activated connections as if the user had picked them.
        const QSignalBlocker a(m_bitRate);
        const QSignalBlocker b(m_resolution);
        m_bitRate->setCurrentTag(m.mbps());
        m_resolution->setCurrentTag(m.maxHeight());
    }
    m_mbpsUnit->setText(m.mbps() != 0 ? QStringLiteral("Mbps") : QString());
    m_resolutionRow->setEnabled(m.mbps() != 0);
    m_resolutionFade->setOpacity(m.mbps() != 0 ? 1.0 : 0.4);

    // Metadata and watermark.
    {
        // Six blockers, one for each control, all held until the block ends. For the metadata box
        // it matters most, since its toggled signal is also emitted for changes made by code.
        const QSignalBlocker a(m_metadata);
        m_metadata->setChecked(m.includeMetadata());
        const QSignalBlocker b(m_watermarkOn);
        m_watermarkOn->setChecked(m.watermarkOn());
        const QSignalBlocker c(m_watermarkKind);
        m_watermarkKind->setCurrentTag(m.watermarkIsImage());
        const QSignalBlocker d(m_position);
        // findData() gives -1 for a position the menu does not hold, and the box then shows no
        // choice.
        m_position->setCurrentIndex(m_position->findData(int(m.watermarkPosition())));
        const QSignalBlocker e(m_opacity);
        // Clamped to the slider's range and rounded to the nearest thousandth, while the model's
        // value stays as it is. An opacity of 0.05 puts the handle at 100, and a size of 0.75 puts
        // the size handle at 600.
        m_opacity->setValue(int(std::lround(std::clamp(m.watermarkOpacity(), 0.1, 1.0) * 1000)));
        const QSignalBlocker f(m_size);
        m_size->setValue(int(std::lround(std::clamp(m.watermarkSize(), 0.1, 0.6) * 1000)));
    }
    m_watermarkRows->setVisible(m.watermarkOn());
    m_logoRow->setVisible(m.watermarkIsImage());
    m_watermarkText->setVisible(!m.watermarkIsImage());
    // Written only when it differs, for the same reason as the time fields: the cursor stays where
    // the user is typing.
    if (m_watermarkText->text() != m.watermarkText())
        m_watermarkText->setText(m.watermarkText());
    m_logoName->setText(m.watermarkImage() ? QFileInfo(*m.watermarkImage()).fileName() : tr("No image chosen"));
    m_opacityValue->setText(QString::number(qint64(m.watermarkOpacity() * 100)) + QLatin1Char('%'));
    m_sizeValue->setText(QString::number(qint64(m.watermarkSize() * 100)) + QLatin1Char('%'));
    // Three cases: no mark to draw yet asks for the image or text, a mark at the Original rate
    // tells that the video is re-encoded, and otherwise the line is hidden. With the watermark
    // switched off the choice does not show, since the hint sits in m_watermarkRows, which is
    // hidden then.
    if (!m.currentWatermark()) {
        m_watermarkHint->setText(m.watermarkIsImage() ? tr("Choose an image to see it on the export.")
                                                      : tr("Type the text to show."));
        ExportSheetStyle::setColor(m_watermarkHint, Palette::orange());
        m_watermarkHint->setVisible(true);
    } else if (m.mbps() == 0) {
        m_watermarkHint->setText(tr("A watermark re-encodes the video, so it takes longer than an original-quality trim."));
        ExportSheetStyle::setColor(m_watermarkHint, Palette::secondary());
        m_watermarkHint->setVisible(true);
    } else {
        m_watermarkHint->setVisible(false);
    }

    // Progress and the finished card.
    m_progressBar->setValue(int(std::lround(m.progress() * 1000)));
    m_progressText->setText(m.exportProgressText());
    // The clock counts milliseconds and the model is given seconds, so 90500 becomes 90.5. Outside
    // a run, or before the clock was ever started, there is no estimate and the label is emptied.
    const std::optional<QString> left = m.exporting() && m_runClock.isValid()
                                            ? m.exportTimeLeftText(m_runClock.elapsed() / 1000.0)
                                            : std::nullopt;
    m_timeLeft->setText(left.value_or(QString()));
    // Unlike the editor's preview, this one fills its label and lets the overflow be cut: a
    // picture of 400 x 300 in a label of 320 x 180 is scaled to 320 x 240. Until the first picture
    // arrives the label stays black.
    if (!m.previewFrame().isNull())
        m_progressPreview->setPixmap(QPixmap::fromImage(
            m.previewFrame().scaled(m_progressPreview->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
    if (const std::optional<QString> file = m.finished()) {
        m_finishedName->setText(QFileInfo(*file).fileName());
        m_finishedDetail->setText(m.finishedDetailText(m_finishedBytes, m_finishedSound));
    }

    // Warnings and buttons.
    const std::optional<QString> space = m.spaceWarning();
    // The text is emptied and the label hidden together, so a warning that no longer holds takes
    // up no room in the sheet.
    m_spaceLabel->setText(space.value_or(QString()));
    m_spaceLabel->setVisible(space.has_value());
    m_errorLabel->setText(m.error().value_or(QString()));
    m_errorLabel->setVisible(m.error().has_value());
    // The buttons swap in pairs: Cancel and Export while there is no finished file, Show in Folder
    // and Close once there is one. Cancel thus stays at hand during a run.
    const bool finished = m.finished().has_value();
    m_cancel->setVisible(!finished);
    m_export->setVisible(!finished);
    m_reveal->setVisible(finished);
    m_close->setVisible(finished);
    m_export->setEnabled(m.canExport());
}

}  // namespace corvallet
