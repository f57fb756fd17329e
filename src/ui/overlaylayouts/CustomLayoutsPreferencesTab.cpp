/*
 * Builds the three-column overlay layout editor and keeps its views in step with the layout
 * library held by AppState. An edit from the palette, the canvas or the keys changes AppState; the
 * change signal comes back to libraryChanged, which hands the libraries before and after to the
 * undo record, and refreshViews then pushes preset, selection and lock state to the header,
 * palette, canvas and inspector. These paths share the selected widget id and the last library
 * seen. Showing the tab starts the undo record and installs the mouse and key monitors; hiding it
 * removes them. A chosen picture is prepared on a serial queue and stored in the preset back on
 * the main thread.
 */
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"
#include "ui/kit/HandBackOf.h"

#include "appstate/AppState.h"
#include "appstate/AppStateSettingsKeys.h"
#include "appstate/LayoutAssets.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayPictureCache.h"
#include "project/ProjectManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/TextEditingFocus.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/overlaylayouts/OverlayLayoutCanvas.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/overlaylayouts/OverlayWidgetInspector.h"
#include "ui/overlaylayouts/WidgetPaletteView.h"
#include "ui/overlays/OverlayWidgetContentView.h"
#include "video/SecondaryVideoSourceManager.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Returns a rounded panel that already has a QVBoxLayout, which callers fill through layout(). The
// frame belongs to its parent.
QFrame* card(QWidget* parent, int spacing)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("editorCard"));
    // The object name in the selector keeps the style on this frame. QLabel derives from QFrame,
    // so a bare QFrame rule would also paint the background behind the labels inside.
    frame->setStyleSheet(QStringLiteral("QFrame#editorCard { background: rgba(255,255,255,10); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(spacing);
    return frame;
}

QLabel* cardTitle(const QString& text, QWidget* parent)
{
    // The label's font is copied, made bold and set back, so the family and size stay those the
    // label got from its surroundings.
    auto* label = new PlainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Keeps its one child at 16:9, fitted to its width and height, at the top,
// and a note (while it shows) under it, the child shorter to leave it room.
class AspectBox : public QWidget {
public:
    explicit AspectBox(QWidget* parent) : QWidget(parent)
    {
        // Takes whatever room the layout can give; place() then decides how much of it the child
        // uses. The minimum, 320 by 180, is itself 16:9.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(320, 180);
    }
    void setChild(QWidget* child)
    {
        // Reparenting hands ownership to the box. The widget must not be null, since it is used at
        // once.
        m_child = child;
        child->setParent(this);
        place();
    }
    void setNote(QWidget* note)
    {
        // The box watches the note because showing or hiding it changes the height left for the
        // child without resizing the box. The note may be set before the child: place() does
        // nothing until there is one.
        m_note = note;
        note->setParent(this);
        note->installEventFilter(this);
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The ToParent events are sent when the note itself is shown or hidden, even while the
        // window is not on screen, so the geometry is already right when the tab appears. The
        // event is passed on, not consumed.
        if (watched == m_note && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            place();
        return QWidget::eventFilter(watched, event);
    }

private:
    // Used twice in place(), once when room is set aside and once when the note is positioned;
    // both must use the same gap.
    static constexpr int kNoteGap = 8;

    // Fits the child by width first and falls back to height. In a box of 800 by 400 without a
    // note, the width asks for a height of 450, which is too tall, so the height becomes 400, the
    // width 711 and the left edge 44. With a note 20 high the room is 400 - 28 = 372, so the child
    // is 661 by 372 and the note starts at 380, ending on the box's lower edge.
    void place()
    {
        if (!m_child)
            return;
        // isHidden() tells whether the note itself was hidden, unlike isVisible(), which is also
        // false while a parent is not shown.
        const bool note = m_note && !m_note->isHidden();
        const int noteHeight = note ? m_note->heightForWidth(width()) : 0;
        // The note's height is the larger of its wrapped height at full width and its size hint.
        // In a box too low for the note the room stops at 0, so the child never gets a negative
        // height.
        const int room = std::max(0, height() - (note ? std::max(noteHeight, m_note->sizeHint().height()) + kNoteGap : 0));
        double w = width();
        double h = w * 9 / 16;
        if (h > room) {
            h = room;
            w = h * 16 / 9;
        }
        const QRect child(int((width() - w) / 2), 0, int(w), int(h));
        m_child->setGeometry(child);
        if (note) {
            // The note is as wide as the child, or wider if its text would like more, up to the
            // box. With a child of 300, a hint of 420 and a box of 400, it gets 400.
            const int noteWidth = std::max(child.width(), std::min(width(), m_note->sizeHint().width()));
            const int tall = std::max(m_note->heightForWidth(noteWidth), m_note->sizeHint().height());
            // QRect::bottom() is the last row inside the rectangle, hence the extra 1 before the
            // gap.
            m_note->setGeometry((width() - noteWidth) / 2, child.bottom() + 1 + kNoteGap, noteWidth, tall);
        }
    }

    // Both pointers are null until set; the widgets are owned through their Qt parent, this box.
    QWidget* m_child = nullptr;
    QWidget* m_note = nullptr;
};

}  // namespace

// The state service is required: it is dereferenced here and throughout. The project, defaults and
// second-feed services may be null and are tested before use. The initialisers read m_services,
// not the parameter, because the parameter has been moved from by then; this relies on m_services
// being declared before the members built from it.
CustomLayoutsPreferencesTab::CustomLayoutsPreferencesTab(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_content(std::make_unique<OverlayWidgetContentView>(*m_services.state))
    , m_files(std::make_shared<SerialQueue>(QStringLiteral("corvallet.overlaylayouts.pictures")))
    , m_undo(m_services.clock)
{
    setObjectName(QStringLiteral("customLayoutsPreferencesTab"));
    // The canvas draws every widget on its preview plate, with sample texts
    // where the live value is blank, and the second feeds' latest pictures.
    m_content->setShowBackground(true);
    m_content->setPictures(m_services.pictures);
    // The lambda keeps the raw pointer, so the feed manager has to stay alive as long as the
    // content view asks for frames.
    if (SecondaryVideoSourceManager* feeds = m_services.secondaryVideo) {
        m_content->setFeedFrames([feeds](const QString& key) { return feeds->previewFrame(key); });
    }
    AppState& state = *m_services.state;
    // Taken before the change signal is connected, so the first call of libraryChanged already has
    // a library to compare with.
    m_lastLibrary = state.overlayLayoutLibrary();

    // On a screen narrower than the editor asks for (the window cannot be
    // as wide as its minimum there), the columns scroll sideways rather than
    // squeezing the preview's header and the palette.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("layoutEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    frame->addWidget(scroll);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    outer->addLayout(columns, 1);

    // The left column runs the row's height and scrolls what does not fit.
    m_left = buildLeftColumn();
    // Just the middle column has a stretch factor, so it takes the width that remains; the outer
    // two get fixed widths in resizeEvent.
    columns->addWidget(m_left);
    columns->addWidget(buildMiddleColumn(), 1);

    QFrame* inspectorCard = card(this, 10);
    OverlayWidgetInspector::Services inspectorServices{&state, m_services.companion, m_services.cues, m_services.psn,
                                                       m_services.cameras, m_services.ndi};
    OverlayWidgetInspector::Actions actions;
    actions.markChanged = [this] { markChanged(); };
    actions.centerOrigin = [this] { return centerOrigin(); };
    // Whether the layout controls are open is kept in this tab, and the inspector reads and writes
    // it through these two callbacks.
    actions.showLayoutControls = [this] { return m_showLayoutControls; };
    actions.setShowLayoutControls = [this](bool open) { m_showLayoutControls = open; };
    actions.removeWidget = [this](const QUuid& id) {
        // The id is selected first because deleteSelectedWidget works on the selection. No refresh
        // is needed in between, as the deletion ends by choosing another widget and refreshing.
        m_selected = id;
        deleteSelectedWidget();
    };
    actions.choosePNG = [this](const QUuid& id) { choosePNG(id); };
    m_inspector = new OverlayWidgetInspector(inspectorServices, std::move(actions), inspectorCard);
    inspectorCard->layout()->addWidget(m_inspector);
    m_right = inspectorCard;
    columns->addWidget(m_right);
    // Set after the columns are in place, since QScrollArea expects the widget's layout to exist
    // by then. The scroll area also becomes the owner of the body, which was made without a
    // parent.
    scroll->setWidget(body);

    // Connected after all the views are built, because both slots lead to refreshViews, which uses
    // the header, palette, canvas and inspector without null checks.
    connect(&state, &AppState::overlayLayoutLibraryChanged, this, &CustomLayoutsPreferencesTab::libraryChanged);
    connect(&state, &AppState::showNameChanged, this, &CustomLayoutsPreferencesTab::refreshViews);
    if (m_services.secondaryVideo)
        connect(m_services.secondaryVideo, &SecondaryVideoSourceManager::previewFramesChanged, this,
                &CustomLayoutsPreferencesTab::refreshViews);
    applyFirstWidgetSelection();
    refreshViews();
}

CustomLayoutsPreferencesTab::~CustomLayoutsPreferencesTab() = default;

// Stacks the preset list, the canvas switch and the palette in one scrolling column. The caller
// stores the returned scroll area in m_left, and fitLeftColumn and eventFilter cast it back to
// QScrollArea, so the type returned here must stay the same.
QWidget* CustomLayoutsPreferencesTab::buildLeftColumn()
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Its bar across shows where the column is narrower than its rows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    QFrame* layouts = card(column, 10);
    layouts->layout()->addWidget(cardTitle(QStringLiteral("Layouts"), layouts));
    m_presets = new OverlayLayoutsView(*m_services.state, {}, layouts);
    m_presets->setEmbedded(true);
    m_presets->setMarkChanged([this] { markChanged(); });
    layouts->layout()->addWidget(m_presets);
    layout->addWidget(layouts);

    QFrame* canvasCard = card(column, 10);
    canvasCard->layout()->addWidget(cardTitle(QStringLiteral("Canvas"), canvasCard));
    m_centerOrigin = new ToggleSwitch(QStringLiteral("0,0 at canvas centre"), canvasCard);
    m_centerOrigin->setObjectName(QStringLiteral("centerOrigin"));
    m_centerOrigin->setChecked(centerOrigin());
    connect(m_centerOrigin, &ToggleSwitch::clicked, this, [this] { setCenterOrigin(m_centerOrigin->isChecked()); });
    canvasCard->layout()->addWidget(m_centerOrigin);
    auto* note = new PlainLabel(QStringLiteral("This applies to the whole layout editor."), canvasCard);
    note->setForegroundRole(QPalette::PlaceholderText);
    canvasCard->layout()->addWidget(note);
    layout->addWidget(canvasCard);

    QFrame* widgets = card(column, 6);
    // The palette reports both the kind and whether it is already placed; addWidgetFromPalette
    // uses the flag to choose between adding and merely selecting.
    m_palette = new WidgetPaletteView([this](OverlayWidgetKind kind, bool placed) { addWidgetFromPalette(kind, placed); },
                                      widgets);
    widgets->layout()->addWidget(m_palette);
    layout->addWidget(widgets);
    layout->addStretch(1);
    scroll->setWidget(column);
    // Layout requests of the column reach eventFilter, which widens the column if its content has
    // grown.
    column->installEventFilter(this);
    return scroll;
}

// Builds the header row and, under it, the canvas in an AspectBox with the recording note. The
// canvas draws through m_content, so that object must exist before this is called.
QWidget* CustomLayoutsPreferencesTab::buildMiddleColumn()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    QFrame* header = card(column, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // layout() returns a plain QLayout, which has no addLayout; the cast holds because card()
    // creates a QVBoxLayout.
    static_cast<QVBoxLayout*>(header->layout())->addLayout(row);
    row->addWidget(cardTitle(QStringLiteral("Overlay Preview"), header));
    m_presetName = new PlainLabel(header);
    m_presetName->setObjectName(QStringLiteral("previewPresetName"));
    row->addWidget(m_presetName);
    m_lockedSymbol = new PlainLabel(header);
    m_lockedSymbol->setObjectName(QStringLiteral("previewLockedSymbol"));
    m_lockedSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.fill"), 12,
                                                 header->palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    row->addWidget(m_lockedSymbol);
    m_locked = new PlainLabel(QStringLiteral("Locked"), header);
    m_locked->setObjectName(QStringLiteral("previewLocked"));
    m_locked->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_locked);
    m_statusLabel = new PlainLabel(header);
    m_statusLabel->setObjectName(QStringLiteral("previewStatus"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // The status text takes the spare width, which pushes the grid switch and the buttons to the
    // right edge.
    row->addWidget(m_statusLabel, 1);
    m_grid = new ToggleSwitch(QStringLiteral("Grid"), header);
    m_grid->setObjectName(QStringLiteral("previewGrid"));
    m_grid->setChecked(m_showGrid);
    connect(m_grid, &ToggleSwitch::clicked, this, [this] { setShowPreviewGrid(m_grid->isChecked()); });
    row->addWidget(m_grid);
    // The names become object names, by which headerButton finds the buttons, so changing one
    // changes what callers must ask for.
    const struct {
        const char* name;
        const char* text;
        void (CustomLayoutsPreferencesTab::*action)();
    } buttons[] = {{"previewReset", "Reset", &CustomLayoutsPreferencesTab::resetLayouts},
                   {"previewExport", "Export", &CustomLayoutsPreferencesTab::exportLayouts},
                   {"previewImport", "Import", &CustomLayoutsPreferencesTab::importLayouts}};
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(entry.text), header);
        button->setObjectName(QString::fromLatin1(entry.name));
        connect(button, &QPushButton::clicked, this, entry.action);
        row->addWidget(button);
    }
    layout->addWidget(header);

    auto* box = new AspectBox(column);
    m_backdrop = new CanvasLivePreviewBackdrop(*m_services.state, m_services.cameras, m_services.ndi);
    OverlayLayoutCanvas::Callbacks callbacks;
    callbacks.select = [this](const QUuid& id) { selectWidget(id); };
    callbacks.clearSelection = [this] { selectWidget(std::nullopt); };
    // Canvas moves and resizes mark the project like every other library
    // edit (the document carries the library); the record of the drag is one
    // undo step.
    callbacks.move = [this](const OverlayWidgetConfig& widget, const NormalizedRect& frame) {
        // The last argument is false just when a video source is moved; resizing and nudging pass
        // true for whatever kind they change.
        m_services.state->setOverlayWidgetFrame(widget.id, frame.x, frame.y, frame.width, frame.height,
                                                widget.kind != OverlayWidgetKind::videoSource);
        markChanged();
    };
    callbacks.resize = [this](const OverlayWidgetConfig& widget, const NormalizedRect& frame) {
        m_services.state->setOverlayWidgetFrame(widget.id, frame.x, frame.y, frame.width, frame.height, true);
        markChanged();
    };
    // The canvas reports its displayed size here, and nudgeSelectedWidget needs it to turn a step
    // in points into a normalized frame.
    callbacks.sizeChanged = [this](QSizeF size) { m_canvasSize = size; };
    m_canvas = new OverlayLayoutCanvas(*m_content, m_backdrop, std::move(callbacks));
    // A running cue's tick or flash repaints that widget only.
    m_content->setOnWidgetChanged([this](const QUuid& id) {
        // The lookup can come back null, for instance for a widget that is not on the canvas at
        // the moment; then there is nothing to repaint.
        if (OverlayLayoutEditorWidget* view = m_canvas->editorWidget(id))
            view->update();
    });
    box->setChild(m_canvas);
    // While a take records the field stands in for the live picture; the
    // reason is said under the canvas, clear of the widgets on it.
    m_pausedNote = new QWidget;
    m_pausedNote->setObjectName(QStringLiteral("previewPausedNote"));
    auto* note = new QHBoxLayout(m_pausedNote);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(7);
    auto* noteSymbol = new PlainLabel(m_pausedNote);
    noteSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("video.slash.fill"), 15,
                                             m_pausedNote->palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    note->addWidget(noteSymbol, 0, Qt::AlignTop);
    auto* noteText = new PlainLabel(CanvasLivePreviewBackdrop::pausedText(), m_pausedNote);
    noteText->setObjectName(QStringLiteral("previewPausedText"));
    noteText->setWordWrap(true);
    noteText->setForegroundRole(QPalette::PlaceholderText);
    note->addWidget(noteText, 1);
    box->setNote(m_pausedNote);
    // Run once by hand below as well, because the signal reports later changes and the tab may be
    // built while a take is already recording. Changing the visibility makes the AspectBox place
    // the canvas again.
    const auto followRecording = [this] { m_pausedNote->setVisible(m_services.state->isRecording()); };
    connect(m_services.state, &AppState::isRecordingChanged, m_pausedNote, followRecording);
    followRecording();
    layout->addWidget(box, 1);
    return column;
}

QPushButton* CustomLayoutsPreferencesTab::headerButton(const QString& objectName) const
{
    // Searches the whole tab by object name and returns null when no button has it.
    return findChild<QPushButton*>(objectName);
}

// ---- State ----

bool CustomLayoutsPreferencesTab::selectedPresetIsLocked() const
{
    // Built-in presets are the locked ones. With no preset selected the answer is false, so
    // callers that need a preset must check for one themselves.
    const std::optional<OverlayLayoutPreset> preset = m_services.state->overlayLayoutLibrary().selectedPreset();
    return preset && preset->isDefault;
}

std::optional<OverlayWidgetConfig> CustomLayoutsPreferencesTab::selectedWidget() const
{
    // Returns a copy, looked up afresh by id. A selected id that is no longer in the preset gives
    // nothing, so a stale selection shows as an empty inspector and not as old data.
    if (!m_selected)
        return std::nullopt;
    const std::optional<OverlayLayoutPreset> preset = m_services.state->overlayLayoutLibrary().selectedPreset();
    if (!preset)
        return std::nullopt;
    for (const OverlayWidgetConfig& widget : preset->widgets) {
        if (widget.id == *m_selected)
            return widget;
    }
    return std::nullopt;
}

void CustomLayoutsPreferencesTab::selectWidget(const std::optional<QUuid>& id)
{
    // Selecting the same widget again costs no refresh. Two empty selections also count as equal.
    if (m_selected == id)
        return;
    m_selected = id;
    refreshViews();
}

bool CustomLayoutsPreferencesTab::centerOrigin() const
{
    // Without a defaults store the origin is reported as not centred.
    return m_services.defaults && m_services.defaults->boolFor(QString::fromLatin1(AppStateSettingsKeys::customLayoutsCenterOrigin));
}

void CustomLayoutsPreferencesTab::setCenterOrigin(bool on)
{
    // Stored before the refresh, because the inspector reads the setting back through
    // centerOrigin().
    if (m_services.defaults)
        m_services.defaults->set(QString::fromLatin1(AppStateSettingsKeys::customLayoutsCenterOrigin), on);
    m_centerOrigin->setChecked(on);
    refreshViews();
}

void CustomLayoutsPreferencesTab::setShowPreviewGrid(bool on)
{
    // Unlike the origin switch, the grid choice is held in memory alone, so a new tab starts with
    // the grid on.
    m_showGrid = on;
    m_grid->setChecked(on);
    refreshViews();
}

std::optional<QRectF> CustomLayoutsPreferencesTab::videoDisplayRect(const OverlayWidgetConfig& widget, QSizeF canvas) const
{
    // Turns the normalized frame into canvas points and lets the widget's own rule place the
    // picture in it. A frame at 0.5, 0.25 sized 0.25 by 0.25 on a canvas of 1600 by 900 becomes a
    // rectangle at 800, 225 sized 400 by 225. Other kinds of widget have no picture rectangle.
    if (widget.kind != OverlayWidgetKind::videoSource)
        return std::nullopt;
    const QRectF frame(widget.frame.x * canvas.width(), widget.frame.y * canvas.height(),
                       widget.frame.width * canvas.width(), widget.frame.height * canvas.height());
    // Stays empty while the feed has no key, no manager or no picture yet; pipContentRect is then
    // told that the aspect is unknown. Dividing as double matters: 1920 by 1080 gives 1.78, where
    // integers would give 1.
    std::optional<double> aspect;
    const std::optional<QString> key = widget.pipSourceKey();
    if (key && m_services.secondaryVideo) {
        const QImage frameImage = m_services.secondaryVideo->previewFrames().value(*key);
        if (!frameImage.isNull() && frameImage.height() > 0)
            aspect = double(frameImage.width()) / frameImage.height();
    }
    return widget.pipContentRect(aspect, frame);
}

std::optional<QUrl> CustomLayoutsPreferencesTab::projectURL() const
{
    return m_services.project ? m_services.project->projectURL() : std::nullopt;
}

void CustomLayoutsPreferencesTab::markChanged()
{
    // Call this after an edit has reached AppState. Changing the library does not mark the project
    // by itself here, so an edit path that skips this call leaves the project looking unchanged.
    if (m_services.project)
        m_services.project->setIsDirty(true);
}

void CustomLayoutsPreferencesTab::setStatus(const std::optional<QString>& text)
{
    // No message and an empty one look the same in the label, but statusMessage() tells them
    // apart. The signal is emitted even if the text did not change.
    m_status = text;
    m_statusLabel->setText(text.value_or(QString()));
    emit statusMessageChanged();
}

void CustomLayoutsPreferencesTab::applyFirstWidgetSelection()
{
    // Replaces the selection whatever it was, so it is used where the old one has lost its
    // meaning: after a deletion, a reset, an import or a fresh show.
    m_selected = firstWidgetSelection(m_services.state->activeOverlayPreset());
    refreshViews();
}

// ---- Life cycle ----

void CustomLayoutsPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from the Dock or taskbar (a spontaneous show) comes
    // back to the editing it left: the history and selection stay.
    if (event->spontaneous() || m_keyMonitor.isActive())
        return;
    // Arms the editor in a fixed order. The library's selection is made valid and published first,
    // and m_lastLibrary is read back from the state, so the undo record starts from the corrected
    // library and not from the one before it.
    AppState& state = *m_services.state;
    OverlayLayoutLibrary library = state.overlayLayoutLibrary();
    library.ensureValidSelection();
    state.setOverlayLayoutLibrary(library);  // publishes and saves
    m_lastLibrary = state.overlayLayoutLibrary();
    m_undo.start(projectURL());
    m_mouseMonitor = EventMonitor::addLocalMonitor(
        EventMonitor::LeftMouseDown | EventMonitor::LeftMouseUp, [this](const EventMonitor::Event& e) {
            // Every click opens a new undo step; a drag's changes join it.
            m_leftHeld = e.type == EventMonitor::Type::LeftMouseDown;
            // Closing on the press, not the release, keeps the many changes of one drag together,
            // while libraryChanged passes m_leftHeld along with each of them.
            if (m_leftHeld)
                m_undo.closeStep();
            // The same answer handleKey gives for a key it does not use: the click is only
            // observed here.
            return false;
        });
    applyFirstWidgetSelection();
    // Installed last, because an active key monitor is the mark by which showEvent knows that the
    // editor is already armed.
    m_keyMonitor = EventMonitor::addLocalMonitor(EventMonitor::KeyDown,
                                                 [this](const EventMonitor::Event& e) { return handleKey(e); });
}

void CustomLayoutsPreferencesTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window hides it spontaneously: the editor stays armed
    // for the restore.
    if (event->spontaneous())
        return;
    // Once this monitor is gone, the next show that is not spontaneous sets the editor up again,
    // with a new start of the undo record.
    m_keyMonitor.remove();
    m_mouseMonitor.remove();
    // A button released after the monitor is removed would go unseen, and later library changes
    // would be taken for part of a drag.
    m_leftHeld = false;
}

void CustomLayoutsPreferencesTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The widths follow from the tab's full width and are kept, because fitLeftColumn runs again
    // later without a resize.
    m_columns = editorColumnWidths(width());
    fitLeftColumn();
    m_right->setFixedWidth(int(m_columns.right));
}

void CustomLayoutsPreferencesTab::fitLeftColumn()
{
    // The column's share, or what its content needs where that is more (the
    // longest palette row), with room kept for the scroll bar whether it
    // shows or not: nothing in the column is cut on the right.
    auto* scroll = static_cast<QScrollArea*>(m_left);
    // For a share of 240, content of 262 and a bar of 14, the column becomes 276 wide; with a
    // share of 300 it becomes 314.
    const int content = scroll->widget() ? scroll->widget()->minimumSizeHint().width() : 0;
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar());
    m_left->setFixedWidth(std::max(int(m_columns.left), content) + bar);
}

bool CustomLayoutsPreferencesTab::eventFilter(QObject* watched, QEvent* event)
{
    // The palette's rows change with its category and the preset.
    if (event->type() == QEvent::LayoutRequest && m_left && watched == static_cast<QScrollArea*>(m_left)->widget())
        fitLeftColumn();
    return QWidget::eventFilter(watched, event);
}

void CustomLayoutsPreferencesTab::libraryChanged()
{
    // Runs for changes made by this tab and for those made elsewhere in the application. The undo
    // record must get m_lastLibrary before it is overwritten, or it would see no difference, and
    // the preset ids are compared before that point for the same reason.
    const OverlayLayoutLibrary library = m_services.state->overlayLayoutLibrary();
    m_undo.libraryChanged(m_lastLibrary, library, m_leftHeld, projectURL());
    const bool presetChanged = library.selectedPresetID != m_lastLibrary.selectedPresetID;
    m_lastLibrary = library;
    // The selection is checked against the new preset only when the preset itself changed. Within
    // one preset it is kept, and a removed widget's id simply finds nothing in selectedWidget().
    if (presetChanged)
        m_selected = normalizedSelection(m_selected, m_services.state->activeOverlayPreset());
    refreshViews();
}

void CustomLayoutsPreferencesTab::refreshViews()
{
    // Rebuilds what the views show from the current state instead of patching it, so it can be
    // called after a change of any kind and more than once in a row. It changes neither the
    // library nor the selection.
    const OverlayLayoutLibrary library = m_services.state->overlayLayoutLibrary();
    const std::optional<OverlayLayoutPreset> preset = library.selectedPreset();
    const bool locked = selectedPresetIsLocked();
    m_presetName->setVisible(preset.has_value());
    m_presetName->setText(preset ? preset->name : QString());
    m_locked->setVisible(locked);
    m_lockedSymbol->setVisible(locked);
    m_palette->refresh(m_services.state->activeOverlayPreset(), locked);

    OverlayLayoutCanvas::Scene scene;
    scene.widgets = widgetsInDrawOrder(library);
    scene.selected = m_selected;
    scene.locked = locked;
    scene.grid = m_showGrid;
    // With no preset selected the canvas gets a default-constructed one, so its values are still
    // filled in.
    scene.values.layoutPreset = preset.value_or(OverlayLayoutPreset{});
    scene.values.showName = m_services.state->showName();
    // The canvas passes in its own size, so the rectangle is worked out for the size being drawn
    // and need not wait for m_canvasSize.
    scene.displayRect = [this](const OverlayWidgetConfig& widget, QSizeF canvas) { return videoDisplayRect(widget, canvas); };
    m_canvas->setScene(std::move(scene));
    m_inspector->setSubject(selectedWidget(), locked);
}

// ---- Operations ----

void CustomLayoutsPreferencesTab::addWidgetFromPalette(OverlayWidgetKind kind, bool placed)
{
    // A kind that is already placed is only selected, which leaves the library and the project
    // untouched. Otherwise the widget is added first, and the lookup of the last one of that kind
    // then finds it.
    if (!placed) {
        m_services.state->addOverlayWidget(kind);
        markChanged();
    }
    m_selected = lastWidgetOfKind(m_services.state->activeOverlayPreset(), kind);
    refreshViews();
}

void CustomLayoutsPreferencesTab::deleteSelectedWidget()
{
    if (!m_selected)
        return;
    // Closing the step first keeps the deletion apart from the edits before it, so one undo brings
    // back just this widget.
    m_undo.closeStep();
    m_services.state->removeOverlayWidget(*m_selected);
    applyFirstWidgetSelection();
    markChanged();
}

void CustomLayoutsPreferencesTab::nudgeSelectedWidget(double dx, double dy)
{
    // Steps are in canvas points, with positive dy pointing down. The widget is looked up in the
    // active preset, and the move goes through nudgedWidgetFrame with the last canvas size
    // reported. If that yields no frame, nothing is stored and the project is not marked.
    if (!m_selected)
        return;
    std::optional<OverlayWidgetConfig> widget;
    for (const OverlayWidgetConfig& w : m_services.state->activeOverlayPreset().widgets) {
        if (w.id == *m_selected)
            widget = w;
    }
    if (!widget)
        return;
    const std::optional<NormalizedRect> frame = nudgedWidgetFrame(widget->frame, dx, dy, m_canvasSize);
    if (!frame)
        return;
    m_services.state->setOverlayWidgetFrame(widget->id, frame->x, frame->y, frame->width, frame->height, true);
    markChanged();
}

void CustomLayoutsPreferencesTab::applyUndo(bool redo)
{
    // The current library goes to the undo record along with the project's URL, as the history is
    // kept per project. With nothing to restore, the method leaves the selection and the project's
    // changed mark alone.
    const OverlayLayoutLibrary before = m_services.state->overlayLayoutLibrary();
    const std::optional<OverlayLayoutLibrary> restored =
        redo ? m_undo.redo(before, projectURL()) : m_undo.undo(before, projectURL());
    if (!restored)
        return;
    m_services.state->setOverlayLayoutLibrary(*restored);  // publishes and saves; the record sees its echo
    // Chosen after the library is set, because the change signal has then already run through
    // libraryChanged and may have altered m_selected. The library is read back from the state, so
    // the selection matches what was really stored.
    m_selected = selectionAfterRestore(before, m_services.state->overlayLayoutLibrary(), m_selected);
    refreshViews();
    markChanged();
}

void CustomLayoutsPreferencesTab::resetLayouts()
{
    m_presets->resetLayouts();  // marks the project
    // The old selection may point to a widget that the reset has replaced, so the first widget is
    // chosen anew.
    applyFirstWidgetSelection();
}

void CustomLayoutsPreferencesTab::exportLayouts()
{
    QPointer<CustomLayoutsPreferencesTab> self(this);
    // A connection that serves one result. The handle exists only after connect returns, so it
    // sits in a shared object that the lambda can read later to disconnect itself; otherwise each
    // export would leave another handler behind.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_presets, &OverlayLayoutsView::fileOperationFinished, this, [self, connection](bool) {
        QObject::disconnect(*connection);
        if (self)
            self->setStatus(self->m_presets->statusLine()->text());
    });
    // Started after connecting, so a result announced during this call is not missed.
    m_presets->exportPreset();
}

void CustomLayoutsPreferencesTab::importLayouts()
{
    QPointer<CustomLayoutsPreferencesTab> self(this);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_presets, &OverlayLayoutsView::fileOperationFinished, this, [self, connection](bool succeeded) {
        QObject::disconnect(*connection);
        if (!self)
            return;
        // The text comes from the preset list's own status line, for failures as well. The
        // selection moves to the first widget only after a successful import; a failed one leaves
        // it as it was.
        self->setStatus(self->m_presets->statusLine()->text());
        if (succeeded)
            self->applyFirstWidgetSelection();
    });
    m_presets->importPreset();
}

void CustomLayoutsPreferencesTab::choosePNG(const QUuid& widgetId)
{
    // Works in three stages: the panel and the folder lookup on the main thread, the file work on
    // the queue, and the result back on the main thread. The widget is carried by id, so the
    // picture goes to the widget that asked even if the selection changes meanwhile.
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Choose PNG");
    options.message = QStringLiteral("Choose a transparent PNG for this widget.");
    options.allowedExtensions = {QStringLiteral("png")};
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, this);
    // Closing the panel without a file ends here, and pictureChoiceFinished is not emitted.
    if (!chosen || chosen->isEmpty())
        return;
    const QString file = chosen->first();
    // Stays empty without a project or a project folder, and is passed on like that.
    std::optional<QString> folder;
    if (m_services.project) {
        if (const std::optional<QUrl> url = m_services.project->projectFolderURL())
            folder = url->toLocalFile();
    }
    // The tab may be destroyed while the queue is working. The guarded pointer is made here and
    // tested only in the posted part, on the thread that owns the tab.
    QPointer<CustomLayoutsPreferencesTab> self(this);
    // The copy and the bookmark touch the disk: done on the queue, the
    // result stored on the main thread.
    m_files->async([self, back = handBackOf(*this), file, folder, widgetId] {
        // This stage uses only captured copies of the path and folder; no widget or application
        // state is touched off the main thread.
        Expected<LayoutAssetChoice> prepared = prepareLayoutAsset(file, folder);
        back.post([self, prepared = std::move(prepared), widgetId] {
            if (!self)
                return;
            if (!prepared) {
                self->setStatus(prepared.error().message);
                emit self->pictureChoiceFinished(false);
                return;
            }
            // Read again at this point, because the preset may have been switched or edited while
            // the file was being copied. A default preset is not written to.
            std::optional<OverlayLayoutPreset> preset = self->m_services.state->overlayLayoutLibrary().selectedPreset();
            if (preset && !preset->isDefault) {
                for (OverlayWidgetConfig& widget : preset->widgets) {
                    if (widget.id != widgetId)
                        continue;
                    widget.pngBookmarkData = prepared->bookmark;
                    widget.pngRelativePath = prepared->relativePath;
                    widget.pngFilename = prepared->fileName();
                    widget.pngOpacity = boundedValue(widget.pngOpacity, 0, 1, 1);
                    // The loop changed a copy of the preset, so it has to be handed back to the
                    // state to take effect.
                    self->m_services.state->updateOverlayPreset(*preset);
                    break;
                }
            }
            self->setStatus(QStringLiteral("PNG added: ") + prepared->fileName());
            self->markChanged();
            emit self->pictureChoiceFinished(true);
        });
    });
}

// ---- Keys ----

bool CustomLayoutsPreferencesTab::handleKey(const EventMonitor::Event& event)
{
    // The monitor also sees keys meant for other windows; only those for the window holding this
    // tab are handled. True means the key was used here, false leaves it to others.
    if (!event.window || event.window != window())
        return false;
    // Text being typed keeps its own undo, deletion and cursor keys.
    if (focusTakesTypedText(QApplication::focusWidget()) || focusTakesTypedText(qobject_cast<QWidget*>(event.receiver)))
        return false;
    // Shift is left out of the chord because it has its own meaning: Ctrl+Z undoes and
    // Ctrl+Shift+Z redoes, while Ctrl+Alt+Z does not match. Qt reports the Command key as Control
    // on macOS.
    const Qt::KeyboardModifiers chord = event.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Comes before the lock check, so undo works with a locked preset or no selection. The key
    // counts as used even when there is nothing to undo.
    if (event.key == Qt::Key_Z && chord == Qt::ControlModifier) {
        applyUndo(event.modifiers.testFlag(Qt::ShiftModifier));
        return true;
    }
    // Deletion and nudging need a selected widget in an unlocked preset. The lock must be tested
    // here, as deleteSelectedWidget and nudgeSelectedWidget do not test it.
    if (selectedPresetIsLocked() || !m_selected)
        return false;
    if (event.key == Qt::Key_Backspace || event.key == Qt::Key_Delete) {
        deleteSelectedWidget();
        return true;
    }
    // Shift makes the step ten times larger: Left alone passes -1, 0 and Shift+Left passes -10, 0.
    const double step = event.modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event.key) {
    case Qt::Key_Left: nudgeSelectedWidget(-step, 0); return true;
    case Qt::Key_Right: nudgeSelectedWidget(step, 0); return true;
    case Qt::Key_Down: nudgeSelectedWidget(0, step); return true;
    case Qt::Key_Up: nudgeSelectedWidget(0, -step); return true;
    default: return false;
    }
}

}  // namespace corvallet
