/*
 * Builds the stage window and redraws it from the callbacks in m_sources, which supply the
 * objects, zones, bindings and cue rules; the view itself keeps selection, tab and import state.
 * Edits read the current list, change that copy and hand the whole list back through a setter.
 * refresh() chooses between the empty page and the editor, then runs refreshScene() and
 * refreshInspector(). The 3-D host is made at the first refresh that needs it, the canvases once
 * at construction. Work that finishes later returns through a QPointer and does nothing once the
 * view is gone.
 */
#include "ui/stage/StageVisualizerView.h"
#include "ui/kit/HandBackOf.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/LayoutClearing.h"
#include "ui/kit/PlainLabel.h"
#include "ui/stage/StageReviewPanel.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/UserDefaults.h"
#include "stage/StageModelLoaders.h"
#include "stage/StageVizSettings.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SettingBinding.h"
#include "ui/stage/StageBoxCanvas.h"
#include "ui/stage/StageSceneHost.h"
#include "ui/stage/StageZonesPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// A tracker pill: dragged onto an object of the 3-D view, it binds the tracker.
class TrackerChip : public QPushButton {
public:
    // The id goes into the object name and the drag text, so the label can be any text without
    // affecting which tracker gets bound. An empty unlink is allowed and turns the double click
    // off.
    TrackerChip(qint64 id, const QString& text, std::function<void()> unlink, QWidget* parent)
        : QPushButton(text, parent), m_id(id), m_unlink(std::move(unlink))
    {
        setObjectName(QStringLiteral("trackerChip%1").arg(id));
        setProperty("trackerChip", true);  // styled by the trackers pane's sheet
    }

protected:
    // The base handler is left out because Qt's default treats a double click as one more press,
    // which would push the button down again and move the start point of a drag.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_unlink)
            m_unlink();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Stored before the button handles the press, as mouseMoveEvent() measures the pointer's
        // travel from this point.
        m_pressAt = event->position();
        QPushButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The Manhattan length adds both axes: a move of 3 across and 2 down gives 5 and still
        // counts as part of a click, while 3 and 3 gives 6 and begins a drag.
        if (!(event->buttons() & Qt::LeftButton) || (event->position() - m_pressAt).manhattanLength() < 6) {
            QPushButton::mouseMoveEvent(event);
            return;
        }
        // The drag swallows the mouse release, so the button is raised by hand; otherwise it would
        // stay drawn as pressed.
        setDown(false);
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setText(StageSceneModel::trackerDragText(m_id));
        // The drag owns the mime data from here on, and Qt deletes the drag itself after it ends,
        // so neither is deleted in this method.
        drag->setMimeData(mime);
        // exec() runs its own event loop until the drop, and a drop that binds the tracker reaches
        // refresh(), which can rebuild the chips, from inside this call. Keep it the last
        // statement, with no member read after it.
        drag->exec(Qt::CopyAction);
    }

private:
    qint64 m_id;
    std::function<void()> m_unlink;
    QPointF m_pressAt;
};

// With QLabel's automatic text format, a name that happens to hold markup could be drawn as rich
// text instead of as typed.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // names are the user's text
    return label;
}

}  // namespace

// These texts label the viewport picker. The switch has no default so that a compiler can warn
// about a tab added to the enum but not here; the last return only serves a value outside the
// enum.
QString StageVisualizerView::viewportTabRaw(ViewportTab tab)
{
    switch (tab) {
    case ViewportTab::threeD:
        return QStringLiteral("3D");
    case ViewportTab::iso:
        return QStringLiteral("Iso");
    case ViewportTab::plan:
        return QStringLiteral("Plan");
    case ViewportTab::section:
        return QStringLiteral("Section");
    }
    return {};
}

// These texts label the inspector picker, in the same order in which buildInspector() adds its
// pages.
QString StageVisualizerView::inspectorTabRaw(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::objects:
        return QStringLiteral("Objects");
    case InspectorTab::trackers:
        return QStringLiteral("Trackers");
    case InspectorTab::data:
        return QStringLiteral("Data");
    case InspectorTab::zones:
        return QStringLiteral("Zones");
    }
    return {};
}

// refresh() touches widgets of the header, the editor page and the empty page, so its first call
// comes at the very end, when they all exist. The setting bindings are made before the body runs
// because buildHeader() ties its check boxes to them.
StageVisualizerView::StageVisualizerView(Sources sources, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_sources(std::move(sources)),
      m_defaults(defaults),
      m_showLabels(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::labels.key),
                                      StageVizSettings::labels.defaultValue, this)),
      m_showTrails(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::trails.key),
                                      StageVizSettings::trails.defaultValue, this)),
      m_showGeometry(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::geometry.key),
                                        StageVizSettings::geometry.defaultValue, this)),
      m_showAttachPoints(new SettingBinding(defaults, QString::fromLatin1(StageVizSettings::attachPoints.key),
                                            StageVizSettings::attachPoints.defaultValue, this))
{
    setObjectName(QStringLiteral("stageVisualizer"));
    setWindowTitle(QStringLiteral("Stage Visualizer"));
    setMinimumSize(760, 520);
    resize(760, 680);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header has to come before buildEmptyState(), which connects its own import button to the
    // m_importButton made here.
    buildHeader(layout);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);
    m_editorPage = new QSplitter(Qt::Horizontal, m_body);
    auto* split = static_cast<QSplitter*>(m_editorPage);
    QWidget* viewports = buildViewports();
    viewports->setMinimumWidth(420);
    split->addWidget(viewports);
    QWidget* inspector = buildInspector();
    inspector->setMinimumWidth(290);
    inspector->setMaximumWidth(380);
    split->addWidget(inspector);
    // Extra width goes to the viewports, while the inspector stays between 290 and 380 pixels. The
    // two minimum widths add up to 420 + 290 = 710, which fits the window's minimum of 760.
    split->setStretchFactor(0, 1);
    m_body->addWidget(m_editorPage);
    m_emptyPage = buildEmptyState();
    m_body->addWidget(m_emptyPage);

    m_throttle.setSingleShot(true);
    m_throttle.setInterval(330);
    connect(&m_throttle, &QTimer::timeout, this, &StageVisualizerView::refresh);
    // The tracker data table reads five times a second while it shows.
    m_dataTimer.setInterval(200);
    connect(&m_dataTimer, &QTimer::timeout, this, &StageVisualizerView::refreshDataPane);
    // A change of one of the four display settings redraws at once, without waiting for the
    // throttle.
    SettingBinding::followAny({m_showLabels, m_showTrails, m_showGeometry, m_showAttachPoints}, this,
                              [this] { refresh(); });
    refresh();
}

StageVisualizerView::~StageVisualizerView() = default;

void StageVisualizerView::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* title = new PlainLabel(QStringLiteral("Stage Visualizer"), header);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    row->addWidget(title);
    m_badge = new PlainLabel(header);
    m_badge->setObjectName(QStringLiteral("modeBadge"));
    row->addWidget(m_badge);
    row->addStretch(1);
    // The lambda captures by reference, which holds because it is called only inside this method,
    // while header and row are still in scope.
    const auto toggle = [&](const QString& text, SettingBinding* setting, const QString& help = {}) {
        auto* box = new QCheckBox(text, header);
        box->setToolTip(plainToolTip(help));
        setting->bind(box);
        row->addWidget(box);
    };
    toggle(QStringLiteral("Labels"), m_showLabels);
    toggle(QStringLiteral("Trails"), m_showTrails);
    toggle(QStringLiteral("Geometry"), m_showGeometry);
    toggle(QStringLiteral("Attach points"), m_showAttachPoints,
           QStringLiteral("Show winch/flying rig points on object corners"));
    m_importProgress = new QProgressBar(header);
    // A range of 0 to 0 makes Qt draw a moving busy bar without a percentage; this view gets no
    // progress figures from the parser.
    m_importProgress->setRange(0, 0);
    m_importProgress->setMaximumWidth(60);
    m_importProgress->hide();
    row->addWidget(m_importProgress);
    m_importButton = new QPushButton(QStringLiteral("Import MVR\u2026"), header);
    m_importButton->setObjectName(QStringLiteral("importMVR"));
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import MVR"), QString(),
                                                          QStringLiteral("MVR files (*.mvr *.zip);;All files (*)"));
        // A cancelled dialog returns an empty path, and the stage on show then stays as it is.
        if (!path.isEmpty())
            importMVRFile(path);
    });
    row->addWidget(m_importButton);
    layout->addWidget(header);
}

QWidget* StageVisualizerView::buildViewports()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_viewportPicker = new SegmentedControl({viewportTabRaw(ViewportTab::threeD), viewportTabRaw(ViewportTab::iso),
                                             viewportTabRaw(ViewportTab::plan), viewportTabRaw(ViewportTab::section)},
                                            column);
    m_viewportPicker->setObjectName(QStringLiteral("viewportTabs"));
    m_viewportPicker->setFixedWidth(300);
    // The picker's index is cast straight to the enum, so the labels above must keep the order of
    // ViewportTab. The clamp keeps the cast in range: an index of -1 would select "3D" instead of
    // a value that names no tab.
    connect(m_viewportPicker, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setViewportTab(ViewportTab(std::clamp(index, 0, 3))); });
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(m_viewportPicker);
    pickerRow->addStretch(1);
    layout->addLayout(pickerRow);

    m_banner = plainLabel(QString(), column);
    m_banner->setObjectName(QStringLiteral("breachBanner"));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setStyleSheet(
        QStringLiteral("background: rgba(217, 38, 38, 217); color: white; font-weight: bold; padding: 5px 10px;"
                       " border-radius: 10px;"));
    // Hidden until refreshScene() has a breach to report.
    m_banner->hide();
    layout->addWidget(m_banner);

    // The 3-D host's page is added first and so becomes page 0. canvasPage() then adds the plan as
    // page 1 and the section as page 2, the numbers that setViewportTab() selects by.
    m_viewports = new QStackedWidget(column);
    m_hostPage = new QWidget(m_viewports);
    auto* hostLayout = new QVBoxLayout(m_hostPage);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    m_status = plainLabel(QString(), m_hostPage);
    m_status->setObjectName(QStringLiteral("trackingStatus"));
    m_status->setContentsMargins(6, 6, 6, 6);
    hostLayout->addWidget(m_status);
    m_viewports->addWidget(m_hostPage);

    // The canvases must exist before canvasPage() puts them into its stacks, which take over as
    // their parents.
    makeCanvases();
    // Caption and stack are references to the view's own pointer members, which the lambda fills
    // in. The objects canvas is added first and is therefore the one in front until refreshScene()
    // chooses. A null extra leaves the caption alone in its row.
    const auto canvasPage = [this](QLabel*& caption, QStackedWidget*& stack, StageBoxCanvas* zones,
                                   StageBoxCanvas* objects, QWidget* extra) {
        auto* page = new QWidget(m_viewports);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(4);
        caption = new PlainLabel(page);
        auto* captionRow = new QHBoxLayout;
        captionRow->addWidget(caption, 1);
        if (extra)
            captionRow->addWidget(extra);
        pageLayout->addLayout(captionRow);
        stack = new QStackedWidget(page);
        stack->addWidget(objects);
        stack->addWidget(zones);
        pageLayout->addWidget(stack, 1);
        m_viewports->addWidget(page);
    };
    // The shape new zones are drawn with on the plan (shown while zones are edited).
    m_drawShape = new QComboBox(column);
    m_drawShape->setObjectName(QStringLiteral("zoneDrawShape"));
    m_drawShape->addItem(QStringLiteral("Draw boxes"));
    m_drawShape->addItem(QStringLiteral("Draw cylinders"));
    // The entry's index is cast to the shape kind, so the two entries must stay in the order of
    // that enum. activated fires only for the user's choice, so setting the index in
    // setZoneDrawShape() does not come back here.
    connect(m_drawShape, &QComboBox::activated, this,
            [this](int index) { setZoneDrawShape(SafeZone::Shape::Kind(std::clamp(index, 0, 1))); });
    canvasPage(m_planCaption, m_planStack, m_planZones, m_planObjects, m_drawShape);
    canvasPage(m_sectionCaption, m_sectionStack, m_sectionZones, m_sectionObjects, nullptr);
    layout->addWidget(m_viewports, 1);
    return column;
}

// The canvases are given closures that read and write through m_sources instead of a list, so a
// read returns what the host holds at that moment. A missing source reads as an empty list and
// makes a write do nothing. The closures hold a QPointer rather than this, so they also answer
// once the view is gone.
void StageVisualizerView::makeCanvases()
{
    using Axis = SafeZone::Axis;
    QPointer<StageVisualizerView> self(this);
    const auto zonesRead = [self] { return self && self->m_sources.zones ? self->m_sources.zones() : QList<SafeZone>{}; };
    const auto zonesWrite = [self](QList<SafeZone> zones) {
        if (self && self->m_sources.setZones)
            self->m_sources.setZones(std::move(zones));
    };
    const auto objectsRead = [self] {
        return self && self->m_sources.stageObjects ? self->m_sources.stageObjects() : QList<StageObject>{};
    };
    const auto objectsWrite = [self](QList<StageObject> objects) {
        if (self && self->m_sources.setStageObjects)
            self->m_sources.setStageObjects(std::move(objects));
    };
    // Plan, section and inspector share one selected zone, so a zone picked on one canvas is the
    // selected one on the other as well. The selected object below works the same way.
    const auto zoneSelection = [self] { return self ? self->m_selectedZone : std::nullopt; };
    const auto zoneSelect = [self](std::optional<QUuid> id) {
        if (self)
            self->m_selectedZone = id;
    };
    const auto objectSelection = [self] { return self ? self->m_selectedObject : std::nullopt; };
    const auto objectSelect = [self](std::optional<QUuid> id) {
        if (self)
            self->m_selectedObject = id;
    };

    // Plan: the floor seen from above, stage x across and y up the page.
    StageBoxEditor<SafeZone>::Config planZones{Axis::x, Axis::y, {-12, 12}, {-12, 12}, false, 7.0, [self] {
                                                   // The draw shape is looked up when a zone is made,
                                                   // not when the canvas is built, so a later choice in
                                                   // the combo box applies to the next zone drawn.
                                                   return newZone(self ? self->m_zoneDrawShape
                                                                       : SafeZone::Shape::Kind::box);
                                               }};
    StageBoxEditor<StageObject>::Config planObjects{Axis::x, Axis::y, {-12, 12}, {-12, 12}, false, 7.0,
                                                    [] { return StageObject{}; }};
    // Section: from the side, stage y across and height (z) up; heights only.
    StageBoxEditor<SafeZone>::Config sectionZones{Axis::y, Axis::z, {-12, 12}, {0, 14}, true, 7.0, {}};
    // The section configs have no maker for new items, unlike those of the plan, and their
    // vertical range begins at height 0: 0 to 14, against -12 to 12 on the plan.
    StageBoxEditor<StageObject>::Config sectionObjects{Axis::y, Axis::z, {-12, 12}, {0, 14}, true, 7.0, {}};
    m_planZones = StageBoxCanvas::create<SafeZone>(planZones, zonesRead, zonesWrite, zoneSelection, zoneSelect, this);
    m_planObjects =
        StageBoxCanvas::create<StageObject>(planObjects, objectsRead, objectsWrite, objectSelection, objectSelect, this);
    m_sectionZones =
        StageBoxCanvas::create<SafeZone>(sectionZones, zonesRead, zonesWrite, zoneSelection, zoneSelect, this);
    m_sectionObjects = StageBoxCanvas::create<StageObject>(sectionObjects, objectsRead, objectsWrite, objectSelection,
                                                           objectSelect, this);
    m_planZones->setObjectName(QStringLiteral("planZones"));
    m_planObjects->setObjectName(QStringLiteral("planObjects"));
    m_sectionZones->setObjectName(QStringLiteral("sectionZones"));
    m_sectionObjects->setObjectName(QStringLiteral("sectionObjects"));
}

// Adds the pages in the order of InspectorTab, that is objects, trackers, data and zones, because
// setInspectorTab() uses the enum's number as the page number. A new tab needs the same position
// in the enum, in the picker's labels and here.
QWidget* StageVisualizerView::buildInspector()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    m_inspectorPicker =
        new SegmentedControl({inspectorTabRaw(InspectorTab::objects), inspectorTabRaw(InspectorTab::trackers),
                              inspectorTabRaw(InspectorTab::data), inspectorTabRaw(InspectorTab::zones)},
                             column);
    m_inspectorPicker->setObjectName(QStringLiteral("inspectorTabs"));
    connect(m_inspectorPicker, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setInspectorTab(InspectorTab(std::clamp(index, 0, 3))); });
    layout->addWidget(m_inspectorPicker);
    m_inspector = new QStackedWidget(column);
    m_inspector->setObjectName(QStringLiteral("inspectorContent"));
    layout->addWidget(m_inspector, 1);

    // setWidget() makes the scroll area the owner of the content, which is why the panes passed in
    // can be created without a parent.
    const auto scrolled = [this](QWidget* content) {
        auto* scroll = new QScrollArea(m_inspector);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(content);
        m_inspector->addWidget(scroll);
    };

    // Objects.
    auto* objects = new QWidget;
    objects->setObjectName(QStringLiteral("objectsPane"));
    auto* objectsLayout = new QVBoxLayout(objects);
    m_objectList = new QListWidget(objects);
    m_objectList->setObjectName(QStringLiteral("stageObjectList"));
    // The object is found by the id stored in the item, not by its row, so the handler does not
    // depend on the order of the list. With no current row (-1) the earlier selection stays and
    // the editor is just filled again.
    connect(m_objectList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < m_objectList->count())
            m_selectedObject = QUuid(m_objectList->item(row)->data(Qt::UserRole).toString());
        fillObjectEditor();
    });
    objectsLayout->addWidget(m_objectList, 1);
    auto* objectForm = new QFormLayout;
    m_objectName = new QLineEdit(objects);
    m_objectName->setObjectName(QStringLiteral("stageObjectName"));
    // textEdited reports typing only. fillObjectEditor() can therefore set the text without the
    // name being written back to the object.
    connect(m_objectName, &QLineEdit::textEdited, this,
            [this](const QString& text) { editSelectedObject([&](StageObject& object) { object.name = text; }); });
    objectForm->addRow(QStringLiteral("Name"), m_objectName);
    m_objectType = new QComboBox(objects);
    m_objectType->setObjectName(QStringLiteral("stageObjectType"));
    // The object types a stage object can be, with their labels.
    const std::pair<const char*, const char*> types[] = {{"sceneObject", "Scenery"}, {"truss", "Truss"},
                                                         {"fixture", "Fixture"},     {"videoScreen", "Screen"},
                                                         {"support", "Support"}};
    // The label is what the user sees, and the raw type travels as item data: fillObjectEditor()
    // searches for it there, and the handler below writes it to the object.
    for (const auto& [raw, label] : types)
        m_objectType->addItem(QString::fromLatin1(label), QString::fromLatin1(raw));
    connect(m_objectType, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_objectType->itemData(index).toString();
        editSelectedObject([&](StageObject& object) { object.typeRaw = raw; });
    });
    objectForm->addRow(QStringLiteral("Type"), m_objectType);
    objectsLayout->addLayout(objectForm);
    auto* objectButtons = new QHBoxLayout;
    auto* addObject = new QPushButton(QStringLiteral("Add object"), objects);
    addObject->setObjectName(QStringLiteral("addStageObject"));
    connect(addObject, &QPushButton::clicked, this, &StageVisualizerView::addStageObject);
    auto* deleteObject = new QPushButton(QStringLiteral("Delete"), objects);
    deleteObject->setObjectName(QStringLiteral("deleteStageObject"));
    connect(deleteObject, &QPushButton::clicked, this, [this] {
        if (m_selectedObject)
            deleteStageObject(*m_selectedObject);
    });
    auto* importModel = new QPushButton(QStringLiteral("Import model\u2026"), objects);
    importModel->setObjectName(QStringLiteral("importStageModel"));
    connect(importModel, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import Model"), QString(),
                                                          QStringLiteral("3-D models (*.glb *.gltf *.obj *.dae)"));
        if (!path.isEmpty())
            importModelFile(path);
    });
    objectButtons->addWidget(addObject);
    objectButtons->addWidget(importModel);
    objectButtons->addWidget(deleteObject);
    objectButtons->addStretch(1);
    objectsLayout->addLayout(objectButtons);
    scrolled(objects);

    // Trackers and their bindings.
    m_trackersPane = new QWidget;
    // One sheet for the rows rebuilt on every refresh.
    m_trackersPane->setStyleSheet(
        QStringLiteral("QPushButton[trackerChip=\"true\"] { border-radius: 9px; padding: 2px 8px;"
                       " background: rgba(0, 180, 220, 60); }"
                       "QPushButton[settingsLink=\"true\"] { color: palette(link); text-align: left; border: none; }"
                       "QLabel[cornerBadge=\"true\"] { color: #e6c200; background: rgba(230, 194, 0, 38);"
                       " padding: 1px 5px; border-radius: 6px; }"));
    m_trackersPane->setObjectName(QStringLiteral("trackersPane"));
    auto* trackersLayout = new QVBoxLayout(m_trackersPane);
    auto* bindingHeader = new QHBoxLayout;
    auto* autoMatch = new QPushButton(QStringLiteral("Auto-match names"), m_trackersPane);
    autoMatch->setObjectName(QStringLiteral("autoMatchTrackers"));
    connect(autoMatch, &QPushButton::clicked, this, &StageVisualizerView::autoMatchTrackers);
    auto* clear = new QPushButton(QStringLiteral("Clear"), m_trackersPane);
    clear->setObjectName(QStringLiteral("clearBindings"));
    connect(clear, &QPushButton::clicked, this, &StageVisualizerView::clearBindings);
    bindingHeader->addWidget(autoMatch);
    bindingHeader->addWidget(clear);
    bindingHeader->addStretch(1);
    trackersLayout->addLayout(bindingHeader);
    auto* hint = new PlainLabel(QStringLiteral("drag a pill onto an object \u00B7 saved with the show"), m_trackersPane);
    hint->setEnabled(false);
    trackersLayout->addWidget(hint);
    // refreshTrackersPane() empties and refills just this inner layout, so the buttons and the
    // hint above it are not rebuilt.
    m_bindingRows = new QVBoxLayout;
    m_bindingRows->setObjectName(QStringLiteral("bindingsSection"));
    trackersLayout->addLayout(m_bindingRows);
    trackersLayout->addStretch(1);
    scrolled(m_trackersPane);

    // Tracker data, its columns switched in the user defaults.
    auto* dataPage = new QWidget;
    dataPage->setObjectName(QStringLiteral("trackerDataPane"));
    auto* dataLayout = new QVBoxLayout(dataPage);
    auto* columns = new QHBoxLayout;
    // The binding belongs to the data page and lives as long as it does. refreshDataPane() reads
    // the same key from the defaults itself, so the view keeps no member for a column's check box.
    // A change redraws the table at once instead of at the next timer tick.
    const auto dataColumn = [&](const QString& text, const StageVizSetting& entry) {
        auto* setting = new SettingBinding(m_defaults, QString::fromLatin1(entry.key), entry.defaultValue, dataPage);
        auto* box = new QCheckBox(text, dataPage);
        box->setObjectName(QStringLiteral("dataColumn") + text);
        setting->bind(box);
        connect(setting, &SettingBinding::valueChanged, this, &StageVisualizerView::refreshDataPane);
        columns->addWidget(box);
    };
    dataColumn(QStringLiteral("X"), StageVizSettings::dataX);
    dataColumn(QStringLiteral("Y"), StageVizSettings::dataY);
    dataColumn(QStringLiteral("Z"), StageVizSettings::dataZ);
    dataColumn(QStringLiteral("Rot"), StageVizSettings::dataRot);
    columns->addStretch(1);
    dataLayout->addLayout(columns);
    // refreshDataPane() fills and hides columns by number, 2 to 4 for the position and 5 to 7 for
    // the rotation, so the order of the headers here and of the cells there must agree.
    m_dataTable = new QTableWidget(0, 8);
    m_dataTable->setObjectName(QStringLiteral("trackerDataGrid"));
    m_dataTable->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("X"),
                                            QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("Rot X"),
                                            QStringLiteral("Rot Y"), QStringLiteral("Rot Z")});
    m_dataTable->verticalHeader()->hide();
    m_dataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dataLayout->addWidget(m_dataTable, 1);
    m_inspector->addWidget(dataPage);

    // Zones: a header, one row per zone editing it in place, the hint and
    // the take's violations.
    m_zonesPane = new StageZonesPane({
        .addZone = [this] { addZone(); },
        .selectZone = [this](const QUuid& id) { selectZone(id); },
        .editZone = [this](const QUuid& id, const std::function<void(SafeZone&)>& edit) { editZone(id, edit); },
        .setActivationCue = [this](const QUuid& id, double cue) { setZoneActivationCue(id, cue); },
        .setShape = [this](const QUuid& id, SafeZone::Shape::Kind kind) { setZoneShape(id, kind); },
        .deleteZone = [this](const QUuid& id) { deleteZone(id); },
        .seek = [this](double seconds) {
            // The host may offer no way to seek; the request is then dropped.
            if (m_sources.seek)
                m_sources.seek(seconds);
        },
    });
    scrolled(m_zonesPane);
    return column;
}

QWidget* StageVisualizerView::buildEmptyState()
{
    auto* page = new QWidget(m_body);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    m_emptyTitle = plainLabel(QString(), page);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_emptyTitle);
    m_emptyError = plainLabel(QString(), page);
    m_emptyError->setObjectName(QStringLiteral("importError"));
    m_emptyError->setAlignment(Qt::AlignCenter);
    m_emptyError->setStyleSheet(QStringLiteral("color: #d92626;"));
    layout->addWidget(m_emptyError);
    m_emptyButtons = new QWidget(page);
    auto* buttons = new QHBoxLayout(m_emptyButtons);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* import = new QPushButton(QStringLiteral("Import MVR\u2026"), m_emptyButtons);
    // Forwards to the header's button instead of opening a dialog of its own. Qt ignores click()
    // on a disabled button, so this one cannot start a second import while the header's is
    // disabled by refresh().
    connect(import, &QPushButton::clicked, m_importButton, &QPushButton::click);
    auto* scratch = new QPushButton(QStringLiteral("Build from scratch"), m_emptyButtons);
    scratch->setObjectName(QStringLiteral("buildFromScratch"));
    connect(scratch, &QPushButton::clicked, this, &StageVisualizerView::addStageObject);
    buttons->addWidget(import);
    buttons->addWidget(scratch);
    buttons->addStretch(1);
    layout->addWidget(m_emptyButtons);
    auto* hint = new PlainLabel(QStringLiteral("Import a rig, or build one by adding objects."), page);
    hint->setAlignment(Qt::AlignCenter);
    hint->setEnabled(false);
    layout->addWidget(hint);
    layout->addStretch(1);
    return page;
}

// Joins the imported scene with the authored stage objects into one list. A null first argument
// stands for "no imported scene", which is also what a scene hidden by m_hideScene is passed as.
std::vector<MVRSceneObject> StageVisualizerView::sceneObjects() const
{
    const MVRSceneSource* source = m_sources.scene ? m_sources.scene() : nullptr;
    const bool imported = source && source->scene() && !m_hideScene;
    return StageObject::sceneObjects(imported ? &*source->scene() : nullptr,
                                     m_sources.stageObjects ? m_sources.stageObjects() : QList<StageObject>{});
}

// Must use the same test for the imported scene as sceneObjects(), or the editor could open on a
// scene that is not drawn. An imported scene counts as content even if it holds no objects, while
// a hidden one counts only through the authored objects beside it.
bool StageVisualizerView::hasContent() const
{
    const MVRSceneSource* source = m_sources.scene ? m_sources.scene() : nullptr;
    if (source && source->scene() && !m_hideScene)
        return true;
    return m_sources.stageObjects && !m_sources.stageObjects().isEmpty();
}

// Playback is decided first, and the receiver and the roster are then not looked at. Live with the
// receiver listening and a roster of 4, the text ends in "4 trackers"; with the receiver off the
// count is left out, whatever it is.
QString StageVisualizerView::statusLineText(bool playback, bool trackingLoaded, bool listening, int rosterCount)
{
    if (playback)
        return trackingLoaded ? QStringLiteral("PLAYBACK \u00B7 synced to player")
                              : QStringLiteral("PLAYBACK \u00B7 no PSN recorded for this take");
    if (!listening)
        return QStringLiteral("LIVE \u00B7 receiver off");
    return QStringLiteral("LIVE \u00B7 %1 trackers").arg(rosterCount);
}

// Each source is optional and reads as false or 0 when missing, so a view without callbacks
// reports the live receiver as off.
QString StageVisualizerView::statusLine() const
{
    return statusLineText(m_sources.isPlayback && m_sources.isPlayback(),
                          m_sources.trackingLoaded && m_sources.trackingLoaded(),
                          m_sources.receiverListening && m_sources.receiverListening(),
                          m_sources.roster ? int(m_sources.roster().size()) : 0);
}

// A running timer is left alone instead of being restarted, so steady calls cannot push the
// refresh further away. Calls at 0, 100 and 300 ms lead to one refresh at about 330 ms.
void StageVisualizerView::scheduleRefresh()
{
    if (!m_throttle.isActive())
        m_throttle.start();
}

void StageVisualizerView::refresh()
{
    // A scheduled refresh still waiting is covered by this one, so it is dropped.
    m_throttle.stop();
    const bool playback = m_sources.isPlayback && m_sources.isPlayback();
    // Style sheets are set when the state they show changes (each one
    // restyles the widget).
    if (m_badgeShowsPlayback != playback) {
        m_badgeShowsPlayback = playback;
        m_badge->setText(playback ? QStringLiteral("PLAYBACK") : QStringLiteral("LIVE"));
        m_badge->setStyleSheet(playback ? QStringLiteral("background: rgba(255, 149, 0, 64); font-weight: bold; "
                                                         "padding: 2px 7px; border-radius: 8px;")
                                        : QStringLiteral("background: rgba(52, 199, 89, 64); font-weight: bold; "
                                                         "padding: 2px 7px; border-radius: 8px;"));
    }
    m_importProgress->setVisible(m_importing);
    m_importButton->setEnabled(!m_importing);

    if (!hasContent()) {
        m_body->setCurrentWidget(m_emptyPage);
        const std::optional<QString> stored = m_sources.mvrFilename ? m_sources.mvrFilename() : std::nullopt;
        if (m_importing) {
            const QString name = stored && !stored->isEmpty() ? *stored : QStringLiteral("MVR");
            m_emptyTitle->setText(QStringLiteral("Importing %1\u2026").arg(name));
        } else {
            // A stored file name while there is nothing to show is reported as a load that failed.
            // No name, or an empty one, gives the neutral title.
            m_emptyTitle->setText(stored && !stored->isEmpty() ? QStringLiteral("Couldn't load %1").arg(*stored)
                                                               : QStringLiteral("No stage yet"));
        }
        m_emptyError->setText(m_importError);
        m_emptyError->setVisible(!m_importing && !m_importError.isEmpty());
        m_emptyButtons->setVisible(!m_importing);
        // The return below skips refreshInspector(), which otherwise starts and stops this timer,
        // so it is stopped here to keep the hidden table from being read.
        m_dataTimer.stop();
        return;
    }
    m_body->setCurrentWidget(m_editorPage);
    refreshScene();
    refreshInspector();
}

// Takes the zones, the active ids and the objects once and passes them to the 3-D host and the
// canvases alike, so both draw the same state. The host's part runs only on the "3D" and "Iso"
// tabs; the canvases are updated whichever tab shows.
void StageVisualizerView::refreshScene()
{
    const QList<SafeZone> zones = m_sources.zones ? m_sources.zones() : QList<SafeZone>{};
    const QSet<QUuid> active = m_sources.activeZoneIDs ? m_sources.activeZoneIDs() : QSet<QUuid>{};
    const std::vector<MVRSceneObject> objects = sceneObjects();
    const bool threeD = m_viewportTab == ViewportTab::threeD || m_viewportTab == ViewportTab::iso;
    if (threeD) {
        // Made on first need, so a view that has shown only the plan or the section has created no
        // QML scene. Once made, the host stays and keeps its camera and loaded bodies across tab
        // changes.
        if (!m_host) {
            m_host = new StageSceneHost(m_hostPage);
            m_host->setAnimationSeconds(0.34, 0.5);
            if (m_sources.loaders)
                m_host->setLoaders(m_sources.loaders);
            m_host->setLog(m_sources.log);
            QPointer<StageVisualizerView> self(this);
            m_host->setOnBind([self](qint64 id, QString target) {
                if (self)
                    self->bindTracker(id, target);
            });
            m_host->setOnMoveObject([self](QString uuid, float x, float y) {
                if (self)
                    self->moveStageObject(uuid, x, y);
            });
            m_hostPage->layout()->addWidget(m_host);
        }
        const MVRSceneSource* source = m_sources.scene ? m_sources.scene() : nullptr;
        // With the imported scene hidden or absent the provider is empty, so there is no archive
        // to read bodies from. The geometry switch is still passed on, so the host follows the
        // setting in both cases.
        if (source && !m_hideScene)
            m_host->setGeometry(m_showGeometry->boolValue(), source->provider(), source->archiveKey());
        else
            m_host->setGeometry(m_showGeometry->boolValue(), {});
        // QUuid prints lower case with braces. The ids are turned to upper case without braces,
        // the form deleteStageObject() also uses to find an object's bindings.
        QSet<QString> authored;
        if (m_sources.stageObjects) {
            for (const StageObject& object : m_sources.stageObjects())
                authored.insert(object.id.toString(QUuid::WithoutBraces).toUpper());
        }
        m_host->setAuthoredUUIDs(std::move(authored));
        StageSceneHost::Inputs inputs;
        const QList<PSNBinding> bindings = m_sources.bindings ? m_sources.bindings() : QList<PSNBinding>{};
        inputs.bindings = PSNBinding::targetsByTracker(bindings);
        inputs.relativeIDs = PSNBinding::relativeTrackerIDs(bindings);
        inputs.zones = zones;
        inputs.activeZoneIDs = active;
        inputs.showLabels = m_showLabels->boolValue();
        inputs.showTrails = m_showTrails->boolValue();
        inputs.showAttachPoints = m_showAttachPoints->boolValue();
        // Geometry and authored ids are set before this call, so a rebuild that it makes already
        // works with the current ones. The returned breaches are stored because the banner below
        // is also drawn on tabs where the host is not updated.
        m_breachZones = m_host->updateScene(objects, std::move(inputs),
                                       m_sources.trackers ? m_sources.trackers() : PSNTrackerMap{});
        m_status->setText(statusLine());
    }
    // While the plan or section shows, the banner keeps the last report.
    const QString banner = StageReviewPanel::breachBannerText(zones, m_breachZones);
    m_banner->setText(banner);
    // An empty text means no breach to name, and the banner then takes no room in the column.
    m_banner->setVisible(!banner.isEmpty());

    // The canvases: zones on the zones tab, objects on every other.
    const bool editingZones = m_inspectorTab == InspectorTab::zones;
    if (m_captionShowsZones != editingZones) {
        m_captionShowsZones = editingZones;
        for (QLabel* caption : {m_planCaption, m_sectionCaption}) {
            caption->setText(editingZones ? QStringLiteral("Editing: Safe zones")
                                          : QStringLiteral("Editing: Stage objects"));
            caption->setStyleSheet(editingZones ? QStringLiteral("color: #e6c200;") : QStringLiteral("color: #00b4dc;"));
        }
    }
    m_drawShape->setVisible(editingZones);
    m_planStack->setCurrentWidget(editingZones ? m_planZones : m_planObjects);
    m_sectionStack->setCurrentWidget(editingZones ? m_sectionZones : m_sectionObjects);
    std::vector<StageBoxCanvas::RefPoint> allPoints;
    for (const MVRSceneObject& object : objects)
        allPoints.push_back({QVector3D(object.transform.origin[0], object.transform.origin[1],
                                       object.transform.origin[2]),
                             QColor(128, 128, 128, 153)});
    // The object canvases get reference points for the imported objects only. The authored objects
    // are the editable items there and would otherwise be marked twice; the zone canvases get
    // points for both kinds.
    std::vector<StageBoxCanvas::RefPoint> importedPoints;
    const MVRSceneSource* source = m_sources.scene ? m_sources.scene() : nullptr;
    if (source && source->scene() && !m_hideScene) {
        for (const MVRSceneObject& object : source->scene()->objects)
            importedPoints.push_back({QVector3D(object.transform.origin[0], object.transform.origin[1],
                                                object.transform.origin[2]),
                                      QColor(128, 128, 128, 128)});
    }
    const QString planTitle = QStringLiteral("PLAN (top-down \u00B7 X \u2194 Y)");
    const QString sectionTitle = QStringLiteral("SECTION (side \u00B7 Y \u2194 height)");
    // Active zones are passed to the zone canvases alone; the object canvases receive an empty set
    // in that place.
    m_planZones->setLook({planTitle, QColor(230, 194, 0), active, allPoints, true});
    m_sectionZones->setLook({sectionTitle, QColor(230, 194, 0), active, allPoints, true});
    m_planObjects->setLook({planTitle, QColor(0, 180, 220), {}, importedPoints, true});
    m_sectionObjects->setLook({sectionTitle, QColor(0, 180, 220), {}, importedPoints, true});
}

// Refreshes only the pane on show. A hidden pane may be out of date until setInspectorTab()
// switches to it and refreshes. The data timer runs only while the data tab is the current one.
void StageVisualizerView::refreshInspector()
{
    switch (m_inspectorTab) {
    case InspectorTab::objects:
        refreshObjectsPane();
        break;
    case InspectorTab::trackers:
        refreshTrackersPane();
        break;
    case InspectorTab::data:
        refreshDataPane();
        break;
    case InspectorTab::zones:
        refreshZonesPane();
        break;
    }
    if (m_inspectorTab == InspectorTab::data) {
        // start() on a running timer would begin its 200 ms again, so refreshes coming faster than
        // that would keep the tick from ever arriving.
        if (!m_dataTimer.isActive())
            m_dataTimer.start();
    } else {
        m_dataTimer.stop();
    }
}

void StageVisualizerView::refreshObjectsPane()
{
    // Clearing and refilling the list changes its current row. Without the block, the row handler
    // would run for those changes and could replace m_selectedObject with whichever item became
    // current on the way.
    const QSignalBlocker block(m_objectList);
    m_objectList->clear();
    const QList<StageObject> objects = m_sources.stageObjects ? m_sources.stageObjects() : QList<StageObject>{};
    for (const StageObject& object : objects) {
        auto* item = new QListWidgetItem(object.name, m_objectList);
        item->setData(Qt::UserRole, object.id.toString());
        if (m_selectedObject == object.id)
            m_objectList->setCurrentItem(item);
    }
    // The editor is refilled only when it shows a different object. Otherwise a refresh that
    // arrives while the user types would set the name field again and move the cursor.
    if (m_objectEditorID != m_selectedObject)
        fillObjectEditor();
}

// Notes the id it was filled for even when no object is found, so refreshObjectsPane() does not
// fill it again for the same selection. Without a selection no id compares equal, and the fields
// are emptied and disabled.
void StageVisualizerView::fillObjectEditor()
{
    m_objectEditorID = m_selectedObject;
    const QList<StageObject> objects = m_sources.stageObjects ? m_sources.stageObjects() : QList<StageObject>{};
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [&](const StageObject& object) { return object.id == m_selectedObject; });
    const bool any = found != objects.end();
    m_objectName->setEnabled(any);
    m_objectType->setEnabled(any);
    m_objectName->setText(any ? found->name : QString());
    // A type that names no stage object type shows as scenery.
    const int index = any ? m_objectType->findData(found->typeRaw) : -1;
    // findData() returns -1 for a type it does not know, and max() turns that into 0, the first
    // entry.
    m_objectType->setCurrentIndex(std::max(index, 0));
}

// Changes the object in a fresh copy of the list and writes the list back only if the id is still
// in it. A selection whose object has meanwhile been removed therefore leads to no write at all,
// and edit is not called.
void StageVisualizerView::editSelectedObject(const std::function<void(StageObject&)>& edit)
{
    if (!m_selectedObject || !m_sources.stageObjects || !m_sources.setStageObjects)
        return;
    QList<StageObject> objects = m_sources.stageObjects();
    for (StageObject& object : objects) {
        if (object.id == *m_selectedObject) {
            edit(object);
            // The list is moved away while the loop is still running over it, so the return has to
            // follow at once.
            m_sources.setStageObjects(std::move(objects));
            return;
        }
    }
}

// Builds cues in step with zones, one number for each zone at the same position, with 0 for a zone
// that has no activation rule. Dropping or adding an entry in one list alone would shift the
// numbers to other zones.
void StageVisualizerView::refreshZonesPane()
{
    const QList<SafeZone> zones = m_sources.zones ? m_sources.zones() : QList<SafeZone>{};
    const QList<SafeZoneCueRule> rules = m_sources.zoneRules ? m_sources.zoneRules() : QList<SafeZoneCueRule>{};
    QList<double> cues;
    cues.reserve(zones.size());
    for (const SafeZone& zone : zones)
        cues.append(zoneActivationCue(rules, zone.id));
    m_zonesPane->showZones(zones, cues, m_selectedZone);
    refreshViolationsSection();
}

QString StageVisualizerView::violationText(const SafeZoneViolation& violation)
{
    return StageZonesPane::violationText(violation);
}

void StageVisualizerView::refreshViolations()
{
    // Each call takes a new number, including one that only clears the list, so late results can
    // be told apart. If scan 5 is still running when playback ends, the next call raises the
    // number to 6 and clears; the answer of 5 no longer matches and is dropped.
    const quint64 scan = ++m_violationScan;
    if (!(m_sources.isPlayback && m_sources.isPlayback()) || !m_sources.scanViolations) {
        m_violations.clear();
        refreshViolationsSection();
        return;
    }
    QPointer<StageVisualizerView> self(this);
    m_sources.scanViolations([self, scan](QList<SafeZoneViolation> found) {
        if (!self || scan != self->m_violationScan)
            return;  // a newer scan was asked for
        self->m_violations = std::move(found);
        self->refreshViolationsSection();
    });
}

// Runs both when the zones pane is refreshed and when a scan reports back, so results appear
// without waiting for the next refresh.
void StageVisualizerView::refreshViolationsSection()
{
    m_zonesPane->showViolations(m_sources.isPlayback && m_sources.isPlayback(), m_violations);
}

// Applies edit to the zone with this id in a fresh copy and hands the list back once. An unknown
// id calls neither edit nor the setter.
void StageVisualizerView::editZone(const QUuid& id, const std::function<void(SafeZone&)>& edit)
{
    if (!m_sources.zones || !m_sources.setZones)
        return;
    QList<SafeZone> zones = m_sources.zones();
    for (SafeZone& zone : zones) {
        if (zone.id == id) {
            edit(zone);
            // As in editSelectedObject(), the list being looped over is given away here, and the
            // return must come next.
            m_sources.setZones(std::move(zones));
            return;
        }
    }
}

// Rebuilds the rows from the roster on each call. An empty roster ends it early: in playback with
// a plain note, as nothing can be switched on for a recorded take, and live with a link that opens
// the tracking settings.
void StageVisualizerView::refreshTrackersPane()
{
    clearLayout(m_bindingRows);
    const QList<PSNRosterEntry> roster = m_sources.roster ? m_sources.roster() : QList<PSNRosterEntry>{};
    if (roster.isEmpty()) {
        const bool playback = m_sources.isPlayback && m_sources.isPlayback();
        if (playback) {
            auto* none = new PlainLabel(QStringLiteral("No recorded trackers in this take."), m_trackersPane);
            none->setObjectName(QStringLiteral("noTrackers"));
            none->setWordWrap(true);
            none->setEnabled(false);
            m_bindingRows->addWidget(none);
            return;
        }
        // A link to the tracking settings.
        auto* link = new QPushButton(
            QStringLiteral("Turn on the PSN receiver in Settings > Lighting > Tracking to map trackers."),
            m_trackersPane);
        link->setObjectName(QStringLiteral("noTrackers"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        // The pane's style sheet selects by this property, so the button needs no sheet of its
        // own.
        link->setProperty("settingsLink", true);
        connect(link, &QPushButton::clicked, this, &StageVisualizerView::openTrackingSettings);
        m_bindingRows->addWidget(link);
        return;
    }
    auto* hint = new PlainLabel(
        QStringLiteral("Drag a tracker onto an object to link it. Double-click a tracker to unlink it."), m_trackersPane);
    hint->setWordWrap(true);
    hint->setEnabled(false);
    m_bindingRows->addWidget(hint);
    auto* chips = new QHBoxLayout;
    for (const PSNRosterEntry& entry : roster) {
        // Copied so that the closure below holds the number itself and not a reference to the
        // loop's entry, which is gone by the time of the click.
        const qint64 id = entry.id;
        QPointer<StageVisualizerView> self(this);
        auto* chip = new TrackerChip(
            id, entry.name.isEmpty() ? QString::number(id) : entry.name,
            [self, id] {
                // Later: the chip is rebuilt by the refresh this causes.
                runOnMain(self, [self, id] {
                    if (self)
                        self->unlinkTracker(id);
                });
            },
            m_trackersPane);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    m_bindingRows->addLayout(chips);

    // Read once before the loop, so the rows of all trackers are matched against the same two
    // lists.
    const QList<PSNBinding> bindings = m_sources.bindings ? m_sources.bindings() : QList<PSNBinding>{};
    const std::vector<MVRSceneObject> objects = sceneObjects();
    for (const PSNRosterEntry& entry : roster) {
        auto* header = new QHBoxLayout;
        auto* name = plainLabel(QStringLiteral("%1  %2").arg(entry.id).arg(entry.name.isEmpty() ? QStringLiteral("\u2014")
                                                                                                  : entry.name),
                                m_trackersPane);
        name->setFixedWidth(130);
        header->addWidget(name);
        // A tracker can be bound to several objects, yet it gets one "relative" box in its header.
        // trackerRelative() fills the box from the first binding, and setTrackerRelative() writes
        // the choice to each of them.
        const bool bound = std::any_of(bindings.begin(), bindings.end(),
                                       [&](const PSNBinding& b) { return b.psnTrackerID == entry.id; });
        if (bound) {
            auto* relative = new QCheckBox(QStringLiteral("relative"), m_trackersPane);
            relative->setObjectName(QStringLiteral("relative%1").arg(entry.id));
            relative->setToolTip(QStringLiteral("Offset from home position"));
            // Set before toggled is connected, so building the row does not write the bindings
            // back to the host.
            relative->setChecked(trackerRelative(entry.id));
            const qint64 id = entry.id;
            connect(relative, &QCheckBox::toggled, this, [this, id](bool on) { setTrackerRelative(id, on); });
            header->addWidget(relative);
        } else {
            auto* placeholder =
                new PlainLabel(QStringLiteral("\u2014 drag a pill onto an object (or several) \u2014"), m_trackersPane);
            placeholder->setEnabled(false);
            header->addWidget(placeholder);
        }
        header->addStretch(1);
        m_bindingRows->addLayout(header);
        // Only bindings of this roster entry get a row. A binding whose tracker is not in the
        // roster stays in the list but is not shown here.
        for (const PSNBinding& binding : bindings) {
            if (binding.psnTrackerID != entry.id)
                continue;
            auto* row = new QHBoxLayout;
            row->setContentsMargins(12, 0, 0, 0);
            // The dash remains when the bound object is not among the objects now shown, for
            // example while the imported scene is hidden.
            QString objectName = QStringLiteral("\u2014");
            for (const MVRSceneObject& object : objects) {
                if (object.uuid == binding.mvrObjectUUID) {
                    objectName = object.name;
                    break;
                }
            }
            row->addWidget(plainLabel(QStringLiteral("\u21B3 ") + objectName, m_trackersPane));
            if (binding.cornerIndex) {
                // The index counts from 0 and the badge from 1, so index 2 reads "corner 3".
                auto* badge = new PlainLabel(QStringLiteral("corner %1").arg(*binding.cornerIndex + 1), m_trackersPane);
                badge->setProperty("cornerBadge", true);
                row->addWidget(badge);
            }
            row->addStretch(1);
            auto* unbind = new QPushButton(QStringLiteral("Unbind"), m_trackersPane);
            unbind->setFlat(true);
            unbind->setObjectName(QStringLiteral("unbind") + binding.id.toString(QUuid::WithoutBraces));
            const QUuid id = binding.id;
            connect(unbind, &QPushButton::clicked, this, [this, id] { unbindBinding(id); });
            row->addWidget(unbind);
            m_bindingRows->addLayout(row);
        }
    }
}

void StageVisualizerView::refreshDataPane()
{
    const PSNTrackerMap trackers = m_sources.trackers ? m_sources.trackers() : PSNTrackerMap{};
    // Reads the defaults directly at each call, and a key that was never stored gives the
    // setting's own default value.
    const auto setting = [this](const StageVizSetting& entry) {
        return m_defaults.boolValue(QString::fromLatin1(entry.key)).value_or(entry.defaultValue);
    };
    const bool x = setting(StageVizSettings::dataX);
    const bool y = setting(StageVizSettings::dataY);
    const bool z = setting(StageVizSettings::dataZ);
    const bool rot = setting(StageVizSettings::dataRot);
    m_dataTable->setColumnHidden(2, !x);
    m_dataTable->setColumnHidden(3, !y);
    m_dataTable->setColumnHidden(4, !z);
    for (int column : {5, 6, 7})
        m_dataTable->setColumnHidden(column, !rot);
    // Shrinking the count deletes the items of the rows cut off, and rows added start without
    // items. The loop below therefore creates an item only where there is none and otherwise just
    // replaces its text, which keeps five updates a second cheap.
    m_dataTable->setRowCount(int(trackers.size()));
    int row = 0;
    const auto number = [](float value) { return QString::number(double(value), 'f', 2); };
    for (const PSNTracker& tracker : trackers) {
        // The order of the cells must match the table's headers. A tracker that reports no
        // orientation shows dashes, since zeros would read as a measured rotation.
        const QStringList cells{QString::number(tracker.id), tracker.name,          number(tracker.pos.x),
                                number(tracker.pos.y),       number(tracker.pos.z),
                                tracker.ori ? number(tracker.ori->x) : QStringLiteral("\u2014"),
                                tracker.ori ? number(tracker.ori->y) : QStringLiteral("\u2014"),
                                tracker.ori ? number(tracker.ori->z) : QStringLiteral("\u2014")};
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = m_dataTable->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_dataTable->setItem(row, column, item);
            }
            item->setText(cells.at(column));
        }
        ++row;
    }
}

// "3D" and "Iso" share the host's page and differ only in the camera. The tab is stored before
// refresh() runs, as refreshScene() uses it to decide whether the host is needed.
void StageVisualizerView::setViewportTab(ViewportTab tab)
{
    const bool changed = tab != m_viewportTab;
    m_viewportTab = tab;
    // Picker and tab differ only when the change came from somewhere other than the picker. The
    // blocked signal keeps the picker from calling this method again.
    if (m_viewportPicker->currentIndex() != int(tab)) {
        const QSignalBlocker block(m_viewportPicker);
        m_viewportPicker->setCurrentIndex(int(tab));
    }
    switch (tab) {
    case ViewportTab::threeD:
    case ViewportTab::iso:
        m_viewports->setCurrentWidget(m_hostPage);
        break;
    case ViewportTab::plan:
        m_viewports->setCurrentIndex(1);
        break;
    case ViewportTab::section:
        m_viewports->setCurrentIndex(2);
        break;
    }
    // This has to come before the camera is set, because it can be the call that creates m_host.
    // Without content no host is made, which is why the pointer is tested next.
    refresh();
    // Setting the tab that already shows leaves the camera where the user has turned it.
    if (!changed || !m_host)
        return;
    // The camera: "Iso" the three-quarter preset seen orthographically; "3D"
    // the last preset again in perspective (none chosen yet: it stays).
    if (tab == ViewportTab::iso)
        m_cameraPreset = StageCameraPreset::threeQuarter;
    // "Iso" stores its preset, so going from "Iso" to "3D" applies the three-quarter view again,
    // this time with orthographic false.
    if ((tab == ViewportTab::iso || tab == ViewportTab::threeD) && m_cameraPreset)
        m_host->applyCameraPreset(*m_cameraPreset, tab == ViewportTab::iso);
}

// Also decides what the plan and section edit: refresh() brings the zone canvases forward on the
// zones tab and the object canvases on the other three. The page number is the enum's own number,
// so no switch is needed as in setViewportTab().
void StageVisualizerView::setInspectorTab(InspectorTab tab)
{
    m_inspectorTab = tab;
    if (m_inspectorPicker->currentIndex() != int(tab)) {
        const QSignalBlocker block(m_inspectorPicker);
        m_inspectorPicker->setCurrentIndex(int(tab));
    }
    m_inspector->setCurrentIndex(int(tab));
    refresh();
}

// Repeats the test by which refreshScene() chooses the canvas in front. The two must agree, or the
// caller gets the canvas that is not on show.
StageBoxCanvas* StageVisualizerView::planCanvas() const
{
    return m_inspectorTab == InspectorTab::zones ? m_planZones : m_planObjects;
}

StageBoxCanvas* StageVisualizerView::sectionCanvas() const
{
    return m_inspectorTab == InspectorTab::zones ? m_sectionZones : m_sectionObjects;
}

// ---- Edits -----------------------------------------------------------------

void StageVisualizerView::bindTracker(qint64 trackerID, const QString& target)
{
    if (target.isEmpty() || !m_sources.bindings || !m_sources.setBindings)
        return;
    // A target names an object and may also name one of its corners. Text that yields no uuid is
    // ignored.
    const auto [uuid, corner] = PSNBinding::parseTarget(target);
    if (uuid.isEmpty())
        return;
    // The name is stored beside the id. A tracker that is not in the roster is still bound, with
    // an empty name.
    QString name;
    if (m_sources.roster) {
        for (const PSNRosterEntry& entry : m_sources.roster()) {
            if (entry.id == trackerID) {
                name = entry.name;
                break;
            }
        }
    }
    QList<PSNBinding> bindings = m_sources.bindings();
    // An earlier binding of this tracker to this object is replaced whatever its corner, so
    // dropping it first on corner 1 and then on corner 2 leaves one binding, for corner 2. Its
    // bindings to other objects stay, and so do other trackers on this object.
    bindings.removeIf([&](const PSNBinding& b) { return b.psnTrackerID == trackerID && b.mvrObjectUUID == uuid; });
    PSNBinding binding;
    binding.psnTrackerID = trackerID;
    binding.psnTrackerName = name;
    binding.mvrObjectUUID = uuid;
    // A new binding starts as relative, even when it replaces one whose switch was off.
    binding.relative = true;
    binding.cornerIndex = corner;
    bindings.append(binding);
    m_sources.setBindings(std::move(bindings));
    refresh();
}

// Sets only the two floor values, so the object's height is kept. The uuid is compared without
// regard to case because QUuid prints lower case. An id that belongs to no authored object, such
// as one from the imported scene, changes nothing.
void StageVisualizerView::moveStageObject(const QString& uuid, float x, float y)
{
    if (!m_sources.stageObjects || !m_sources.setStageObjects)
        return;
    QList<StageObject> objects = m_sources.stageObjects();
    for (StageObject& object : objects) {
        if (object.id.toString(QUuid::WithoutBraces).compare(uuid, Qt::CaseInsensitive) == 0) {
            object.cx = x;
            object.cy = y;
            m_sources.setStageObjects(std::move(objects));
            return;
        }
    }
}

void StageVisualizerView::autoMatchTrackers()
{
    if (!m_sources.bindings || !m_sources.setBindings)
        return;
    QList<PSNBinding::Tracker> trackers;
    if (m_sources.roster) {
        for (const PSNRosterEntry& entry : m_sources.roster())
            trackers.append({entry.id, entry.name});
    }
    QList<PSNBinding::SceneObject> objects;
    for (const MVRSceneObject& object : sceneObjects())
        objects.append({object.uuid, object.name});
    // The present bindings are passed in as well, and what comes back replaces the whole list.
    m_sources.setBindings(PSNBinding::autoMatch(trackers, objects, m_sources.bindings()));
    refresh();
}

void StageVisualizerView::clearBindings()
{
    if (m_sources.setBindings)
        m_sources.setBindings({});
    refresh();
}

// Removes a single binding by its own id; the tracker's other bindings stay.
void StageVisualizerView::unbindBinding(const QUuid& id)
{
    if (!m_sources.bindings || !m_sources.setBindings)
        return;
    QList<PSNBinding> bindings = m_sources.bindings();
    bindings.removeIf([&](const PSNBinding& b) { return b.id == id; });
    m_sources.setBindings(std::move(bindings));
    refresh();
}

// Removes each binding of the tracker, whichever object or corner it leads to, where
// unbindBinding() takes away just one.
void StageVisualizerView::unlinkTracker(qint64 trackerID)
{
    if (!m_sources.bindings || !m_sources.setBindings)
        return;
    QList<PSNBinding> bindings = m_sources.bindings();
    bindings.removeIf([&](const PSNBinding& b) { return b.psnTrackerID == trackerID; });
    m_sources.setBindings(std::move(bindings));
    refresh();
}

// The first binding found answers for the tracker. One without bindings, or a view without the
// source, gives false.
bool StageVisualizerView::trackerRelative(qint64 trackerID) const
{
    if (!m_sources.bindings)
        return false;
    for (const PSNBinding& binding : m_sources.bindings()) {
        if (binding.psnTrackerID == trackerID)
            return binding.relative;
    }
    return false;
}

void StageVisualizerView::setTrackerRelative(qint64 trackerID, bool relative)
{
    if (!m_sources.bindings || !m_sources.setBindings)
        return;
    QList<PSNBinding> bindings = m_sources.bindings();
    for (PSNBinding& binding : bindings) {
        if (binding.psnTrackerID == trackerID)
            binding.relative = relative;
    }
    m_sources.setBindings(std::move(bindings));
    // Throttled, since this runs inside the check box's own toggled signal. An immediate refresh()
    // would rebuild the trackers pane, and with it the box that is still sending.
    scheduleRefresh();
}

void StageVisualizerView::addStageObject()
{
    if (!m_sources.stageObjects || !m_sources.setStageObjects)
        return;
    QList<StageObject> objects = m_sources.stageObjects();
    StageObject object;
    objects.append(object);
    // Selected before the list is handed over, so a redraw caused by the setter already finds the
    // new object selected.
    m_selectedObject = object.id;
    m_sources.setStageObjects(std::move(objects));
    refresh();
}

void StageVisualizerView::deleteStageObject(const QUuid& id)
{
    if (!m_sources.stageObjects || !m_sources.setStageObjects)
        return;
    QList<StageObject> objects = m_sources.stageObjects();
    objects.removeIf([&](const StageObject& object) { return object.id == id; });
    // Passed as a copy and not moved, because objects is read again below to choose the next
    // selection.
    m_sources.setStageObjects(objects);
    // Its bindings go with it, corner bindings included.
    if (m_sources.bindings && m_sources.setBindings) {
        const QString uuid = id.toString(QUuid::WithoutBraces).toUpper();
        QList<PSNBinding> bindings = m_sources.bindings();
        // removeIf() returns how many entries went, and the bindings are written back only if
        // there were some.
        if (bindings.removeIf([&](const PSNBinding& b) { return b.mvrObjectUUID == uuid; }) > 0)
            m_sources.setBindings(std::move(bindings));
    }
    // The Delete button passes the value held inside m_selectedObject, so id can refer to that
    // very member. Assigning to it changes id too; this must stay after the last use of id.
    if (m_selectedObject == id)
        m_selectedObject = objects.isEmpty() ? std::nullopt : std::optional<QUuid>(objects.first().id);
    refresh();
}

void StageVisualizerView::addZone()
{
    if (!m_sources.zones || !m_sources.setZones)
        return;
    QList<SafeZone> zones = m_sources.zones();
    const SafeZone zone = newZone();
    zones.append(zone);
    m_selectedZone = zone.id;
    m_sources.setZones(std::move(zones));
    refresh();
}

void StageVisualizerView::deleteZone(const QUuid& id)
{
    if (!m_sources.zones || !m_sources.setZones)
        return;
    QList<SafeZone> zones = m_sources.zones();
    zones.removeIf([&](const SafeZone& zone) { return zone.id == id; });
    m_sources.setZones(zones);
    // The zone's cue rules go with it, activate and deactivate alike.
    if (m_sources.zoneRules && m_sources.setZoneRules) {
        QList<SafeZoneCueRule> rules = m_sources.zoneRules();
        rules.removeIf([&](const SafeZoneCueRule& rule) { return rule.zoneID == id; });
        m_sources.setZoneRules(std::move(rules));
    }
    // When the selected zone goes, the first one left takes its place, or none if the list is
    // empty. Deleting another zone leaves the selection alone.
    if (m_selectedZone == id)
        m_selectedZone = zones.isEmpty() ? std::nullopt : std::optional<QUuid>(zones.first().id);
    refresh();
}

// Fills in a box first and then has withShape() turn it into the wanted kind, so both kinds start
// from the same place and margin.
SafeZone StageVisualizerView::newZone(SafeZone::Shape::Kind kind)
{
    SafeZone zone;
    zone.name = QStringLiteral("Safe zone");
    zone.shape.kind = SafeZone::Shape::Kind::box;
    zone.shape.hx = 2;
    zone.shape.hy = 1;
    zone.shape.hz = 1;
    zone.cx = 0;
    zone.cy = 2;
    zone.cz = 1;
    zone.margin = 0.3f;
    return zone.withShape(kind);
}

// A full refresh() is not needed, because the selection is not among the inputs given to the 3-D
// host. Refilling the pane and repainting the two zone canvases covers the places that show it.
void StageVisualizerView::selectZone(const QUuid& id)
{
    // There is no deselection here: a row always selects its zone.
    m_selectedZone = id;
    refreshZonesPane();
    m_planZones->update();  // the canvases show the selection
    m_sectionZones->update();
}

// Affects only zones drawn from now on: the plan's maker reads m_zoneDrawShape when a zone is
// drawn. Existing zones are changed through setZoneShape().
void StageVisualizerView::setZoneDrawShape(SafeZone::Shape::Kind kind)
{
    m_zoneDrawShape = kind;
    if (m_drawShape && m_drawShape->currentIndex() != int(kind)) {
        const QSignalBlocker block(m_drawShape);
        m_drawShape->setCurrentIndex(int(kind));
    }
}

void StageVisualizerView::setZoneShape(const QUuid& id, SafeZone::Shape::Kind kind)
{
    // withShape() returns the changed zone instead of altering this one, so the result has to be
    // assigned back.
    editZone(id, [kind](SafeZone& zone) { zone = zone.withShape(kind); });
    refresh();
}

// The first matching rule wins. 0 stands for "no rule" and is also the value with which
// withActivationCue() removes one, so a result of 0 can be passed back there without adding
// anything.
double StageVisualizerView::zoneActivationCue(const QList<SafeZoneCueRule>& rules, const QUuid& zoneID)
{
    for (const SafeZoneCueRule& rule : rules) {
        if (rule.zoneID == zoneID && rule.action == SafeZoneCueRule::Action::activate)
            return rule.cueNumber;
    }
    return 0.0;
}

// Replaces the zone's activation rule and leaves its deactivation rules and other zones alone. A
// cue of 12.5 drops the old rule and appends one for 12.5; 0 or a negative number only drops it.
// NaN or infinity gives nullopt, which differs from an empty list: it means that nothing is to be
// written.
std::optional<QList<SafeZoneCueRule>> StageVisualizerView::withActivationCue(QList<SafeZoneCueRule> rules,
                                                                            const QUuid& zoneID, double cue)
{
    if (!std::isfinite(cue))
        return std::nullopt;
    // Goes before the append and takes out every activation rule of the zone, so one that had two
    // ends up with at most one.
    rules.removeIf([&](const SafeZoneCueRule& rule) {
        return rule.zoneID == zoneID && rule.action == SafeZoneCueRule::Action::activate;
    });
    if (cue > 0) {
        SafeZoneCueRule rule;
        rule.cueNumber = cue;
        rule.zoneID = zoneID;
        rule.action = SafeZoneCueRule::Action::activate;
        rules.append(rule);
    }
    return rules;
}

void StageVisualizerView::setZoneActivationCue(const QUuid& zoneID, double cue)
{
    if (!m_sources.zoneRules || !m_sources.setZoneRules)
        return;
    std::optional<QList<SafeZoneCueRule>> rules = withActivationCue(m_sources.zoneRules(), zoneID, cue);
    // A refused number leaves the stored rules as they were.
    if (!rules)
        return;
    m_sources.setZoneRules(std::move(*rules));
    scheduleRefresh();
}

void StageVisualizerView::openTrackingSettings()
{
    if (m_sources.openTrackingSettings)
        m_sources.openTrackingSettings();
}

// ---- Import ----------------------------------------------------------------

bool StageVisualizerView::importModelFile(const QString& path)
{
    // The formats with a reader here; the file's name never becomes a path
    // again (the bytes are kept in the project with this extension only).
    const QString ext = QFileInfo(path).suffix().toLower();
    // The suffix was turned to lower case above, so "STAGE.GLB" is accepted like "stage.glb".
    static const QStringList readable{QStringLiteral("glb"), QStringLiteral("gltf"), QStringLiteral("obj"),
                                      QStringLiteral("dae")};
    if (!readable.contains(ext))
        return false;
    // Only the last extension is cut off: "truss.v2.glb" gives the name "truss.v2".
    const QString name = QFileInfo(path).completeBaseName();
    m_importingModel = true;
    QPointer<StageVisualizerView> self(this);
    // The file is read on its folder's queue. That closure carries copies and no this, and must
    // not touch the view or m_sources; both are used only in the part that is posted back.
    FolderQueues::run(FolderQueues::folderOf(path), [self, back = handBackOf(*this), path, name, ext] {
        // Stays empty if the read fails, which lets the posted part tell a failure from a file
        // that holds no bytes.
        std::optional<QByteArray> bytes;
        if (Expected<QByteArray> read = readRegularFile(path, RegularFileKind::stageModel))
            bytes = std::move(read).value();
        back.post([self, bytes = std::move(bytes), name, ext] {
            if (!self)
                return;
            // Cleared before the checks below, so a failed read also ends the import state.
            self->m_importingModel = false;
            if (!bytes || !self->m_sources.stageObjects || !self->m_sources.setStageObjects)
                return;  // unreadable: nothing happens
            // The list is fetched now and not when the import began, so edits made while the file
            // was being read are kept.
            QList<StageObject> objects = self->m_sources.stageObjects();
            StageObject object;
            object.name = name;
            object.modelData = *bytes;
            object.modelExt = ext;
            objects.append(object);
            self->m_selectedObject = object.id;
            self->m_sources.setStageObjects(std::move(objects));
            // Comes after the setter, so the new object is already in the list when the save is
            // asked for.
            if (self->m_sources.save)
                self->m_sources.save();
            self->refresh();
        });
    });
    // True means only that reading has begun. The object appears later, or not at all if the file
    // cannot be read.
    return true;
}

void StageVisualizerView::importMVRFile(const QString& path)
{
    m_importing = true;
    m_importError.clear();
    const QString fileName = QFileInfo(path).fileName();
    // Redraws with m_importing already set, so the busy bar shows and the import button is
    // disabled before the parsing starts.
    refresh();
    QPointer<StageVisualizerView> self(this);
    // Parsing runs in the background, and success and failure both end in applyImported(). The
    // text passed here is for a file that cannot be read.
    MVRSceneSource::parseFileInBackground(
        path, QStringLiteral("The file \u201C%1\u201D could not be read.").arg(fileName), this,
        [self, fileName, path](MVRSceneSource::Parsed parsed) {
            if (self)
                self->applyImported(std::move(parsed), fileName, path);
        });
}

void StageVisualizerView::applyImported(MVRSceneSource::Parsed parsed, const QString& fileName, const QString& path)
{
    // Cleared before the result is looked at, because the import button stays disabled for as long
    // as this is set.
    m_importing = false;
    if (!parsed.scene) {
        m_importError = parsed.error.isEmpty() ? QStringLiteral("The MVR file could not be read.") : parsed.error;
        // This also hides a scene imported earlier. Authored objects are still drawn, so the error
        // on the empty page is seen only when there are none of them.
        m_hideScene = true;  // the project keeps its bytes; the window shows none
        refresh();
        return;
    }
    m_importError.clear();
    // Lifted before the callback runs, so a refresh caused by it already shows the imported scene.
    // The parsed result is moved on to the host, and the view keeps no copy.
    m_hideScene = false;
    if (m_sources.imported)
        m_sources.imported(std::move(parsed), fileName, path);
    refresh();
}

}  // namespace corvallet
