/*
 * Lists the output buses beside the sends, pans and master level of the selected one, and edits
 * them through AudioSetupManager, which holds the state. Control runs in a circle: a widget writes
 * to the manager, the manager's signal calls sync, and sync rebuilds the widgets if shapeKey has
 * changed before refreshValues fills them. The selection is kept by id, while many handlers hold a
 * bus index; that index stays right because a changed order of outputs changes the key and so
 * remakes the handlers. Meter levels take a shorter way, straight to refreshMeters.
 */
#include "ui/audio/OutputMixerView.h"

#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "audio/BusSend.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace corvallet {

namespace {

// Stands for an empty route list. refreshValues compares the finished text with it to choose the
// fainter colour.
const QString kEmDash = QStringLiteral("\u2014");

// Makes a label in the view's style. Plain text format matters because outputs and sources carry
// names typed by the user, and a name such as "<b>" must show as written.
QLabel* caption(const QString& text, qreal size, const QColor& colour, QWidget* parent,
                Typography::Weight weight = Typography::Weight::Regular, bool mono = false)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(mono ? Typography::monospacedFont(size, weight) : Typography::systemFont(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(colour)));
    return label;
}

void setColour(QLabel* label, const QColor& colour)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(colour)));
}

// A width of 0 leaves the meter free to stretch, as the master meter does; the height is always
// fixed. The zones put yellow at 70 % and red at 85 % of the length, so a 26 px row meter turns
// yellow at about 18 px.
LevelMeterWidget* meter(QSize size, QWidget* parent)
{
    auto* m = new LevelMeterWidget(parent);
    m->setTint(Palette::green());
    m->setZones(0.7f, 0.85f);
    if (size.width() > 0)
        m->setFixedWidth(size.width());
    m->setFixedHeight(size.height());
    return m;
}

// The level list may be shorter than the list of outputs, so a bus without an entry reads as
// silent.
float levelOf(AudioSetupManager& audio, int bus)
{
    const QList<float> levels = audio.meters().outputBusLevels();
    return bus >= 0 && bus < levels.size() ? levels.at(bus) : 0.0f;
}

// A row of the outputs column: a click anywhere on it selects the output.
class ClickFrame : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The callback can select another output and so make rebuildList discard this very frame.
        // The base class call below still has a live object only because the frame goes through
        // deleteLater; a direct delete there would break it.
        if (event->button() == Qt::LeftButton && clicked)
            clicked();
        QFrame::mousePressEvent(event);
    }
};

}  // namespace

// Pointers to the widgets of one output, at the same position in m_rows as its bus in the
// manager's list. The frame is the parent of the others, and deleting the struct frees no widget.
struct OutputMixerView::OutputRow {
    QFrame* frame = nullptr;
    QLabel* name = nullptr;
    QLabel* address = nullptr;
    LevelMeterWidget* meter = nullptr;
    QPushButton* badge = nullptr;
};

// Pointers to the widgets of one source's send to the shown output. The pan slider and its label
// stay null for a mono output, so they need a test before use.
struct OutputMixerView::SendRow {
    // The source's row in the output matrix, not the position in m_sends. The two differ as soon
    // as a row is left out, as the timecode row is for an audio output.
    int row = 0;
    QWidget* widget = nullptr;
    QCheckBox* check = nullptr;
    CompactGainSlider* gain = nullptr;
    PanSlider* pan = nullptr;
    QLabel* panLabel = nullptr;
    QGraphicsOpacityEffect* dim = nullptr;
};

// Works in whole steps from -kSteps to kSteps and reports the pan as a fraction of that range.
// User input is announced through panMoved, whereas setPan stays silent.
PanSlider::PanSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(-kSteps, kSteps);
    setTracking(true);
    setFixedHeight(14);
    connect(this, &QSlider::sliderMoved, this, [this](int v) {
        const float pan = panSliderValue(float(v) / kSteps);
        // Where panSliderValue turns a step other than 0 into exactly 0, the handle is put on 0
        // too, so that it stands where the reported pan is. The blocker keeps this correction from
        // announcing a value change of its own.
        if (pan == 0.0f && v != 0) {
            const QSignalBlocker block(this);
            setValue(0);
        }
        emit panMoved(pan);
    });
    // Clicks and keys move the slider without a drag; they write too.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        // Drags are already reported by the sliderMoved handler, so reporting SliderMove here
        // would write them twice.
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
            return;
        // Qt emits actionTriggered before the new position becomes the slider's value. The queued
        // call runs after that, when pan() gives the new value and not the one before the click.
        QMetaObject::invokeMethod(this, [this] { emit panMoved(panSliderValue(pan())); }, Qt::QueuedConnection);
    });
}

// Shows a stored pan without announcing it, so a refresh cannot write back to the manager. Input
// is held to -1 ... 1: 1.5 lands on kSteps, and -0.5 halfway to the left end.
void PanSlider::setPan(float pan)
{
    const QSignalBlocker block(this);
    setValue(qRound(std::clamp(pan, -1.0f, 1.0f) * kSteps));
}

OutputMixerView::OutputMixerView(AudioSetupManager& audioSetup, bool compact, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup), m_compact(compact)
{
    setObjectName(QStringLiteral("outputMixer"));
    buildFrame();
    // Every change of structure or value goes through the same sync, which decides by itself
    // whether widgets must be made again. The loop works because these signals share one
    // signature.
    for (auto signal : {&AudioSetupManager::outputBusesChanged, &AudioSetupManager::outputMatrixChanged,
                        &AudioSetupManager::outputSendsChanged, &AudioSetupManager::outputDevicesChanged,
                        &AudioSetupManager::playbackSourceNamesChanged, &AudioSetupManager::tracksChanged,
                        &AudioSetupManager::activeTestToneBusIDChanged})
        connect(&m_audio, signal, this, &OutputMixerView::sync);
    // Levels skip sync: they change no structure, so there is no need to build the key and refresh
    // every text for them.
    connect(&m_audio.meters(), &AudioMeters::outputBusLevelsChanged, this, &OutputMixerView::refreshMeters);
    sync();
}

// Frees the row structs only. The widgets they point to belong to their Qt parents.
OutputMixerView::~OutputMixerView()
{
    qDeleteAll(m_rows);
    qDeleteAll(m_sends);
}

// Makes the parts that last as long as the view. m_listLayout and m_detailLayout are left empty
// for rebuildList and rebuildDetail, so this has to run before the first sync.
void OutputMixerView::buildFrame()
{
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // The rule names the object, so the border and background stay with the outer panel and do not
    // spread to the child widgets.
    setStyleSheet(QStringLiteral("#outputMixer { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.03)),
                           Palette::cssRgba(Palette::withOpacity(Palette::accentBlue(), 0.18))));
    auto* outer = new QVBoxLayout(this);
    const int pad = m_compact ? 8 : 12;
    outer->setContentsMargins(pad, pad, pad, pad);
    outer->setSpacing(10);

    // The compact form has no routing summary. Its label lists stay empty, and the summary loop in
    // refreshValues then does nothing.
    if (!m_compact) {
        auto* summary = new QVBoxLayout;
        summary->setSpacing(2);
        summary->setContentsMargins(0, 0, 0, 2);
        summary->addWidget(caption(QStringLiteral("ROUTING"), 9, Palette::tertiary(), this, Typography::Weight::Semibold));
        for (int row = 0; row < kSourceRows; ++row) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            QLabel* name = caption(QString(), 10, Palette::primary(), this, Typography::Weight::Regular, true);
            name->setFixedWidth(90);
            QLabel* routes = caption(QString(), 10, Palette::secondary(), this);
            // With the width hint ignored, a long list of output names is cut off instead of
            // widening the whole panel.
            routes->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name);
            line->addWidget(routes, 1);
            summary->addLayout(line);
            m_summaryNames.append(name);
            m_summaryRoutes.append(routes);
        }
        outer->addLayout(summary);
    }

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    columns->setAlignment(Qt::AlignTop);
    auto* list = new QWidget(this);
    list->setFixedWidth(m_compact ? 130 : 168);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->addWidget(caption(QStringLiteral("OUTPUTS"), 9, Palette::tertiary(), list, Typography::Weight::Semibold));
    header->addStretch(1);
    if (!m_compact) {
        m_add = new QPushButton(list);
        m_add->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle"), Palette::accent()));
        m_add->setIconSize({11, 11});
        m_add->setObjectName(QStringLiteral("addOutput"));
        m_add->setFlat(true);
        m_add->setToolTip(QStringLiteral("Add an output"));
        m_add->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        connect(m_add, &QPushButton::clicked, this, [this] { m_audio.addOutputBus(); });
        header->addWidget(m_add);
    }
    listLayout->addLayout(header);
    m_listLayout = new QVBoxLayout;
    m_listLayout->setSpacing(4);
    listLayout->addLayout(m_listLayout);
    listLayout->addStretch(1);
    columns->addWidget(list, 0, Qt::AlignTop);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::separator())));
    columns->addWidget(divider);
    m_detail = new QWidget(this);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(8);
    columns->addWidget(m_detail, 1, Qt::AlignTop);
    outer->addLayout(columns);
}

// Pins the first output by id when the view is shown with nothing selected. Until then
// effectiveSelection falls back to position 0, which would pass to another output if the list were
// reordered.
void OutputMixerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_selectedID && !m_audio.outputBuses().isEmpty()) {
        m_selectedID = m_audio.outputBuses().first().id;
        sync();
    }
}

// Stores the id without checking that it exists; effectiveSelection deals with an unknown one. The
// selected position is part of the key, so choosing another output makes sync rebuild.
void OutputMixerView::select(const QUuid& id)
{
    m_selectedID = id;
    sync();
}

// Gives the position of the output to show, or nothing when there are no outputs. If the selected
// id is gone, the first output is shown, but m_selectedID is left as it was: should the same id
// come back, it is shown again.
std::optional<int> OutputMixerView::effectiveSelection() const
{
    const QList<OutputBus> buses = m_audio.outputBuses();
    if (buses.isEmpty())
        return std::nullopt;
    if (m_selectedID)
        for (int i = 0; i < buses.size(); ++i)
            if (buses.at(i).id == *m_selectedID)
                return i;
    return 0;
}

QStringList OutputMixerView::sourceNames() const
{
    QStringList names;
    for (int row = 0; row < kSourceRows; ++row)
        names.append(m_audio.sourceRowName(row));
    return names;
}

QString OutputMixerView::routedOutputNames(const AudioSetupManager& audioSetup, int row)
{
    const QStringList names = audioSetup.busNames(row);
    return names.isEmpty() ? kEmDash : names.join(QStringLiteral(", "));
}

// Indexes count from 0 and the label from 1, with a negative left index standing for the first
// channels. Left 2 without a right channel gives "Ch 3", left 2 with right 3 gives "Ch 3+4", and
// left -1 gives "Ch 1+2" when no right channel is set.
QString OutputMixerView::channelLabel(const OutputBus& bus)
{
    if (!bus.rightChannelIndex)
        return bus.channelIndex < 0 ? QStringLiteral("Ch 1+2") : QStringLiteral("Ch %1").arg(bus.channelIndex + 1);
    const int first = bus.channelIndex < 0 ? 1 : bus.channelIndex + 1;
    return QStringLiteral("Ch %1+%2").arg(first).arg(*bus.rightChannelIndex + 1);
}

// An empty UID means the system default. A UID that is not among the present devices gives
// "Missing device", so an output whose interface is unplugged remains recognisable.
QString OutputMixerView::deviceName(const AudioSetupManager& audioSetup, const OutputBus& bus)
{
    if (bus.deviceUID.isEmpty())
        return QStringLiteral("System Default");
    for (const AudioDevice& device : audioSetup.outputDevices())
        if (device.uid == bus.deviceUID)
            return device.name;
    return QStringLiteral("Missing device");
}

// An output counts as a timecode output when its cell in the LTC row is on. There is no separate
// flag, and a matrix too small to hold the cell reads as off.
bool OutputMixerView::carriesTimecode(const AudioSetupManager& audioSetup, int bus)
{
    const QList<QList<bool>> matrix = audioSetup.outputMatrix();
    return matrix.size() > kLTCRow && bus >= 0 && bus < matrix.at(kLTCRow).size() && matrix.at(kLTCRow).at(bus);
}

// Timecode and audio exclude each other on an output. Turning timecode on leaves only the LTC cell
// set in the bus's column; turning it off clears just that cell. Sources routed before are not
// remembered: a column with two sources on becomes LTC alone, and after switching back it is
// empty.
void OutputMixerView::setCarriesTimecode(AudioSetupManager& audioSetup, int bus, bool timecode)
{
    QList<QList<bool>> matrix = audioSetup.outputMatrix();
    for (int row = 0; row < matrix.size(); ++row) {
        if (bus < 0 || bus >= matrix[row].size())
            continue;
        if (timecode)
            matrix[row][bus] = row == kLTCRow;
        else if (row == kLTCRow)
            matrix[row][bus] = false;
    }
    // The matrix is edited as a copy and handed over whole, so the manager gets the finished
    // column and not a half-changed one.
    audioSetup.setOutputMatrix(matrix);
}

// Sets one cell and leaves the rest of the column alone. A row or bus outside the matrix is
// ignored, and nothing is written then.
void OutputMixerView::setRouted(AudioSetupManager& audioSetup, int row, int bus, bool routed)
{
    QList<QList<bool>> matrix = audioSetup.outputMatrix();
    if (row < 0 || row >= matrix.size() || bus < 0 || bus >= matrix.at(row).size())
        return;
    matrix[row][bus] = routed;
    audioSetup.setOutputMatrix(matrix);
}

// Describes everything that decides which widgets exist: the outputs in order with stereo or mono,
// the shown position and each matrix cell. A selected stereo output gives "{id}s|0|" followed by
// the rows of cells. Names, gains, pans and delays are left out on purpose, since a rebuild on
// each of their changes would take away the field being typed in or the slider being dragged.
// Anything new that adds or removes widgets has to be added here.
QString OutputMixerView::shapeKey() const
{
    QStringList parts;
    for (const OutputBus& bus : m_audio.outputBuses())
        parts.append(bus.id.toString() + (isStereo(bus) ? QStringLiteral("s") : QStringLiteral("m")));
    const std::optional<int> shown = effectiveSelection();
    // With no outputs this part is "-1", so the key is never empty. The first sync therefore
    // differs from an empty m_shape and builds the view even then.
    parts.append(QString::number(shown.value_or(-1)));
    for (const QList<bool>& row : m_audio.outputMatrix()) {
        QString cells;
        for (bool cell : row)
            cells.append(cell ? QLatin1Char('1') : QLatin1Char('0'));
        parts.append(cells);
    }
    return parts.join(QLatin1Char('|'));
}

// The one way from the manager's state to the widgets. The values are refreshed after a rebuild
// too, because the rebuild functions leave most texts and positions blank.
void OutputMixerView::sync()
{
    const QString shape = shapeKey();
    if (shape != m_shape) {
        // Stored before the rebuild, so that a sync entered while widgets are being made finds the
        // key up to date and does not rebuild again.
        m_shape = shape;
        ++m_rebuilds;
        rebuildList();
        rebuildDetail();
    }
    refreshValues();
}

// Shows whether the test tone plays on the bus: "ON" in black on full blue, otherwise "ID" in blue
// on a faint blue. Font size and radius come from the caller, as the row badge and the master
// badge differ.
void OutputMixerView::styleBadge(QPushButton* badge, int bus, int fontSize, int radius) const
{
    const bool active = m_audio.isTestToneActive(bus);
    badge->setText(active ? QStringLiteral("ON") : QStringLiteral("ID"));
    badge->setFont(Typography::monospacedFont(fontSize, Typography::Weight::Bold));
    badge->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px; padding: 0; }")
            .arg(Palette::cssRgba(active ? Palette::black() : Palette::accentBlue()),
                 Palette::cssRgba(active ? Palette::accentBlue() : Palette::withOpacity(Palette::accentBlue(), 0.15)))
            .arg(radius));
}

// The click handler keeps the bus index. It remains valid because a badge is made again whenever
// the outputs or their order change.
QPushButton* OutputMixerView::makeBadge(int bus, QSize size, int fontSize, int radius, QWidget* parent)
{
    auto* badge = new QPushButton(parent);
    badge->setObjectName(QStringLiteral("testToneBadge"));
    badge->setFixedSize(size);
    badge->setProperty("fontSize", fontSize);
    badge->setProperty("radius", radius);
    connect(badge, &QPushButton::clicked, this, [this, bus] { m_audio.toggleTestTone(bus); });
    styleBadge(badge, bus, fontSize, radius);
    return badge;
}

// Makes one row per output, in the manager's order. Texts, colours and levels are not set here but
// in refreshValues.
void OutputMixerView::rebuildList()
{
    for (OutputRow* row : m_rows) {
        // The old frames live on until the event loop runs again, because one of them may be
        // handling the click that led here. Hiding them keeps them from showing beside the new
        // rows meanwhile.
        row->frame->hide();
        row->frame->deleteLater();
    }
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<OutputBus> buses = m_audio.outputBuses();
    for (int i = 0; i < buses.size(); ++i) {
        auto* row = new OutputRow;
        auto* frame = new ClickFrame(this);
        const QUuid id = buses.at(i).id;
        // The row selects by id and not by position, as the selection itself is stored that way.
        frame->clicked = [this, id] { select(id); };
        row->frame = frame;
        row->frame->setObjectName(QStringLiteral("outputRow"));
        auto* line = new QHBoxLayout(row->frame);
        line->setContentsMargins(6, 4, 6, 4);
        line->setSpacing(6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        row->name = caption(QString(), 11, Palette::primary(), row->frame);
        row->address = caption(QString(), 9, Palette::tertiary(), row->frame, Typography::Weight::Regular, true);
        row->address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(row->name);
        texts->addWidget(row->address);
        line->addLayout(texts, 1);
        row->meter = meter({26, 6}, row->frame);
        line->addWidget(row->meter);
        row->badge = makeBadge(i, {22, 14}, 8, 3, row->frame);
        row->badge->setToolTip(QStringLiteral("Play a 1 kHz tone on this output, then speak its name"));
        line->addWidget(row->badge);
        m_listLayout->addWidget(row->frame);
        m_rows.append(row);
    }
}

// Makes the right-hand side for the output now shown. It depends on stereo, timecode and compact
// form; the first two follow from the bus list and the matrix, which are in the key, and the third
// is given at construction.
void OutputMixerView::rebuildDetail()
{
    qDeleteAll(m_sends);
    m_sends.clear();
    // takeAt gives up the layout item, which is deleted at once. The widget goes later, since the
    // rebuild may have been started by a signal of one of these controls.
    while (QLayoutItem* item = m_detailLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old widgets are about to go, and not every branch below makes new ones. Null tells
    // refreshSettingsRow and refreshMeters to skip what this output does not have.
    m_title = m_empty = m_timecodeHint = m_monoHint = nullptr;
    m_carriage = nullptr;
    m_nameField = m_delayField = nullptr;
    m_deviceMenu = m_channelMenu = nullptr;
    m_remove = nullptr;
    m_master = nullptr;
    m_masterMeter = nullptr;
    m_masterBadge = nullptr;

    const std::optional<int> shown = effectiveSelection();
    if (!shown) {
        m_empty = caption(QStringLiteral("No outputs configured."), 11, Palette::secondary(), m_detail);
        m_detailLayout->addWidget(m_empty);
        return;
    }
    const int bus = *shown;
    const OutputBus output = m_audio.outputBuses().at(bus);
    const bool stereo = isStereo(output);
    const bool timecode = carriesTimecode(m_audio, bus);
    const int sendWidth = m_compact ? 88 : 110;

    m_title = caption(QString(), 9, Palette::tertiary(), m_detail, Typography::Weight::Semibold);
    m_title->setObjectName(QStringLiteral("mixerDetailTitle"));
    m_detailLayout->addWidget(m_title);
    if (!m_compact)
        buildSettingsRow(bus);

    m_carriage = new SegmentedControl({QStringLiteral("Audio"), QStringLiteral("Timecode (LTC)")}, m_detail);
    m_carriage->setObjectName(QStringLiteral("outputCarriage"));
    m_carriage->setMaximumWidth(260);
    m_carriage->setCurrentIndex(timecode ? 1 : 0);
    // Fixing the bus index here and in the handlers below is sound because any change in the order
    // of outputs remakes this whole side.
    connect(m_carriage, &SegmentedControl::activated, this,
            [this, bus](int index) { setCarriesTimecode(m_audio, bus, index == 1); });
    m_detailLayout->addWidget(m_carriage, 0, Qt::AlignLeft);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel* source = caption(QStringLiteral("SOURCE"), 9, Palette::tertiary(), m_detail, Typography::Weight::Semibold);
    source->setFixedWidth(92);
    QLabel* send = caption(QStringLiteral("SEND"), 9, Palette::tertiary(), m_detail, Typography::Weight::Semibold);
    send->setFixedWidth(sendWidth);
    header->addWidget(source);
    header->addWidget(send);
    if (stereo) {
        header->addWidget(caption(QStringLiteral("PAN"), 9, Palette::tertiary(), m_detail, Typography::Weight::Semibold), 1);
        header->addSpacing(44);
    } else {
        header->addStretch(1);
    }
    // The header line gets a widget of its own because the clearing loop above disposes of widgets
    // only. As a bare layout it would leave its captions behind on the next rebuild.
    auto* headerWidget = new QWidget(m_detail);
    headerWidget->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->addWidget(headerWidget);

    for (int row = 0; row < kSourceRows; ++row) {
        // A timecode output lists the LTC row alone, and an audio output lists every source except
        // that one.
        if (timecode ? row != kLTCRow : row == kLTCRow)
            continue;
        auto* sendRow = new SendRow;
        sendRow->row = row;
        sendRow->widget = new QWidget(m_detail);
        // The effect fades the whole row at once, checkbox and sliders included. refreshValues
        // sets how much.
        sendRow->dim = new QGraphicsOpacityEffect(sendRow->widget);
        sendRow->widget->setGraphicsEffect(sendRow->dim);
        auto* line = new QHBoxLayout(sendRow->widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        sendRow->check = new QCheckBox(sendRow->widget);
        sendRow->check->setFont(Typography::systemFont(11));
        sendRow->check->setFixedWidth(92);
        connect(sendRow->check, &QCheckBox::clicked, this,
                [this, row, bus](bool on) { setRouted(m_audio, row, bus, on); });
        line->addWidget(sendRow->check);
        AudioSetupManager* audio = &m_audio;
        // The slider reads and writes the send directly. A write carries the gain and pan
        // together, so the setter fetches the present pan first; otherwise moving the gain would
        // reset it.
        sendRow->gain = new CompactGainSlider(
            Binding<float>([audio, row, bus] { return audio->send(row, bus).gain; },
                           [audio, row, bus](const float& gain) { audio->setSend(row, bus, gain, audio->send(row, bus).pan); },
                           [audio](const QObject* context, std::function<void()> onChange) {
                               // The context object limits the connection's life: when it is
                               // destroyed, Qt drops the connection and onChange is not called any
                               // more.
                               return QObject::connect(audio, &AudioSetupManager::outputSendsChanged, context,
                                                       [onChange = std::move(onChange)] { onChange(); });
                           }),
            sendRow->widget);
        auto* gainBox = new QWidget(sendRow->widget);
        gainBox->setFixedWidth(sendWidth);
        auto* gainLine = new QHBoxLayout(gainBox);
        gainLine->setContentsMargins(0, 0, 0, 0);
        gainLine->addWidget(sendRow->gain, 0, Qt::AlignLeft);
        line->addWidget(gainBox);
        // Panning needs two channels. A mono output gets a stretch instead, which keeps the gain
        // column in its place.
        if (stereo) {
            sendRow->pan = new PanSlider(sendRow->widget);
            // The counterpart of the gain setter: the present gain is read at the time of the
            // write, so a pan change leaves it untouched.
            connect(sendRow->pan, &PanSlider::panMoved, this, [audio, row, bus](float pan) {
                audio->setSend(row, bus, audio->send(row, bus).gain, pan);
            });
            line->addWidget(sendRow->pan, 1);
            sendRow->panLabel = caption(QString(), 9, Palette::secondary(), sendRow->widget, Typography::Weight::Regular, true);
            sendRow->panLabel->setFixedWidth(44);
            sendRow->panLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(sendRow->panLabel);
        } else {
            line->addStretch(1);
        }
        m_detailLayout->addWidget(sendRow->widget);
        m_sends.append(sendRow);
    }
    if (timecode) {
        m_timecodeHint = caption(QStringLiteral("Plays the recording's LTC track. If it has none, timecode is generated "
                                                "from the cue timecode as it plays."),
                                 9, Palette::tertiary(), m_detail);
        m_timecodeHint->setWordWrap(true);
        m_detailLayout->addWidget(m_timecodeHint);
    }
    if (!stereo) {
        m_monoHint = caption(QStringLiteral("Mono output, set it to a stereo pair above if you want to pan sources "
                                            "across it."),
                             9, Palette::tertiary(), m_detail);
        m_monoHint->setWordWrap(true);
        m_detailLayout->addWidget(m_monoHint);
    }

    auto* divider = new QFrame(m_detail);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::withOpacity(Palette::separator(), 0.3))));
    m_detailLayout->addWidget(divider);

    auto* masterRow = new QWidget(m_detail);
    auto* master = new QHBoxLayout(masterRow);
    master->setContentsMargins(0, 0, 0, 0);
    master->setSpacing(6);
    QLabel* masterLabel = caption(QStringLiteral("MASTER"), 9, Palette::tertiary(), masterRow, Typography::Weight::Semibold);
    masterLabel->setFixedWidth(92);
    master->addWidget(masterLabel);
    AudioSetupManager* audio = &m_audio;
    const QUuid id = output.id;
    // The output is found again by its identity: the binding outlives moves in the list.
    auto indexOf = [audio, id]() -> int {
        const QList<OutputBus> buses = audio->outputBuses();
        for (int i = 0; i < buses.size(); ++i)
            if (buses.at(i).id == id)
                return i;
        return -1;
    };
    m_master = new CompactGainSlider(
        Binding<float>(
            [audio, indexOf] {
                const int i = indexOf();
                // If the output has been removed while the slider still exists, the binding reads
                // 1.0 instead of indexing with -1.
                return i < 0 ? 1.0f : audio->outputBuses().at(i).volume;
            },
            [audio, indexOf](const float& volume) { audio->setBusVolume(indexOf(), volume); },
            [audio](const QObject* context, std::function<void()> onChange) {
                return QObject::connect(audio, &AudioSetupManager::outputBusesChanged, context,
                                        [onChange = std::move(onChange)] { onChange(); });
            }),
        masterRow);
    m_master->setObjectName(QStringLiteral("masterGain"));
    auto* masterBox = new QWidget(masterRow);
    // The same width as the gain boxes of the sends, so the master slider stands in their column.
    masterBox->setFixedWidth(sendWidth);
    auto* masterLine = new QHBoxLayout(masterBox);
    masterLine->setContentsMargins(0, 0, 0, 0);
    masterLine->addWidget(m_master, 0, Qt::AlignLeft);
    master->addWidget(masterBox);
    // Width 0 means no fixed width; the meter takes the space left between slider and badge.
    m_masterMeter = meter({0, 8}, masterRow);
    master->addWidget(m_masterMeter, 1);
    auto* badgeBox = new QWidget(masterRow);
    badgeBox->setFixedWidth(44);
    auto* badgeLine = new QHBoxLayout(badgeBox);
    badgeLine->setContentsMargins(0, 0, 0, 0);
    badgeLine->addStretch(1);
    m_masterBadge = makeBadge(bus, {34, 18}, 10, 4, badgeBox);
    badgeLine->addWidget(m_masterBadge);
    master->addWidget(badgeBox);
    m_detailLayout->addWidget(masterRow);

    if (!m_compact)
        m_detailLayout->addWidget(caption(QStringLiteral("Signal path:  track trim  \u2192  send  \u2192  master  \u2192  device"),
                                          9, Palette::tertiary(), m_detail));
}

// Adds the row for name, device, channels, delay and removal. Only the full form has it, so
// m_nameField doubles as the sign that these controls exist. The fields start empty and are filled
// by refreshSettingsRow.
void OutputMixerView::buildSettingsRow(int bus)
{
    auto* row = new QWidget(m_detail);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    m_nameField = new QLineEdit(row);
    m_nameField->setObjectName(QStringLiteral("outputName"));
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    m_nameField->setFixedWidth(90);
    // textEdited fires for typing but not for setText, so filling in the field from the model is
    // not taken for a change of name.
    connect(m_nameField, &QLineEdit::textEdited, this, [this, bus](const QString& name) { m_audio.setBusName(bus, name); });
    line->addWidget(m_nameField);
    m_deviceMenu = new QComboBox(row);
    m_deviceMenu->setFont(Typography::systemFont(11));
    m_deviceMenu->setMinimumWidth(120);
    // activated comes only from a choice made by the user. Refilling the menu or moving its
    // current item in refreshSettingsRow writes nothing.
    connect(m_deviceMenu, &QComboBox::activated, this,
            [this, bus](int item) { m_audio.setBusDevice(bus, m_deviceMenu->itemData(item).toString()); });
    line->addWidget(m_deviceMenu, 1);
    auto* group = new QWidget(row);
    group->setToolTip(QStringLiteral("Output delay, ms. Applied when audio next starts"));
    auto* groupLine = new QHBoxLayout(group);
    groupLine->setContentsMargins(0, 0, 0, 0);
    groupLine->setSpacing(6);
    m_channelMenu = new QComboBox(group);
    m_channelMenu->setFont(Typography::systemFont(11));
    m_channelMenu->setFixedWidth(132);
    connect(m_channelMenu, &QComboBox::activated, this, [this, bus](int item) {
        // Each item carries a list of left and right channel, with an invalid right value for
        // mono. Both are read before the first write, because a write that publishes a change
        // leads to sync, which may refill or replace the menu.
        const QVariant data = m_channelMenu->itemData(item);
        const int left = data.toList().value(0).toInt();
        const QVariant right = data.toList().value(1);
        m_audio.setBusLeftChannel(bus, left);
        // An invalid value becomes an empty optional. That makes the output mono, which is not the
        // same as right channel 0.
        m_audio.setBusRightChannel(bus, right.isValid() ? std::optional<int>(right.toInt()) : std::nullopt);
    });
    groupLine->addWidget(m_channelMenu);
    m_delayField = new QLineEdit(group);
    m_delayField->setObjectName(QStringLiteral("outputDelay"));
    m_delayField->setPlaceholderText(QStringLiteral("0"));
    m_delayField->setFont(Typography::monospacedFont(11));
    m_delayField->setAlignment(Qt::AlignRight);
    m_delayField->setFixedWidth(44);
    connect(m_delayField, &QLineEdit::editingFinished, this, [this, bus] {
        // The number is read by the rules of the user's locale. Text that is no number leaves ok
        // false, and the stored delay then stays.
        bool ok = false;
        const double ms = QLocale().toDouble(m_delayField->text().trimmed(), &ok);
        // "nan" and "inf" read as numbers; neither is a delay, so the stored
        // one stays.
        if (ok && std::isfinite(ms))
            m_audio.setBusDelay(bus, ms);
        refreshValues();
        // Editing has ended: the field shows what was stored (a delay held
        // to its bounds, or the old one), even while it keeps the focus.
        const QList<OutputBus> buses = m_audio.outputBuses();
        // The field is tested again because storing the delay can publish a change and rebuild
        // this side, and the position is checked against the list as it is now.
        if (m_delayField && bus < buses.size())
            showDelay(buses.at(bus));
    });
    groupLine->addWidget(m_delayField);
    groupLine->addWidget(caption(QStringLiteral("ms"), 10, Palette::secondary(), group));
    line->addWidget(group);
    m_remove = new QPushButton(row);
    m_remove->setObjectName(QStringLiteral("removeOutput"));
    m_remove->setFlat(true);
    m_remove->setIcon(SymbolIcon::icon(QStringLiteral("minus.circle"), Palette::withOpacity(Palette::red(), 0.8)));
    m_remove->setToolTip(QStringLiteral("Remove this output"));
    connect(m_remove, &QPushButton::clicked, this, [this, bus] { m_audio.removeOutputBus(bus); });
    line->addWidget(m_remove);
    m_detailLayout->addWidget(row);
}

// Brings the settings row into line with the stored output while disturbing as little as possible:
// texts and menus are replaced only where they differ, and the signals of the name field and menus
// are blocked meanwhile.
void OutputMixerView::refreshSettingsRow(const OutputBus& output)
{
    if (!m_nameField)
        return;
    // Each typed letter comes back here through the manager. setText would move the cursor to the
    // end, so an equal text is left alone.
    if (m_nameField->text() != output.name) {
        const QSignalBlocker block(m_nameField);
        m_nameField->setText(output.name);
    }
    {
        const QSignalBlocker block(m_deviceMenu);
        // The default comes first with an empty UID, the same value an output without a chosen
        // device has. The search below thus finds it like any other item.
        QList<std::pair<QString, QString>> items{{QStringLiteral("System Default"), QString()}};
        for (const AudioDevice& device : m_audio.outputDevices())
            items.append({device.name, device.uid});
        // Compares text and UID of each entry first. Clearing the menu on every refresh would
        // disturb it while it is open.
        bool same = m_deviceMenu->count() == items.size();
        for (int i = 0; same && i < items.size(); ++i)
            same = m_deviceMenu->itemText(i) == items.at(i).first && m_deviceMenu->itemData(i).toString() == items.at(i).second;
        if (!same) {
            m_deviceMenu->clear();
            for (const auto& [text, uid] : items)
                m_deviceMenu->addItem(text, uid);
        }
        // Stays at -1 when the output's device is not present. The menu then shows no choice,
        // instead of naming a device the output does not use.
        int current = -1;
        for (int i = 0; i < m_deviceMenu->count(); ++i)
            if (m_deviceMenu->itemData(i).toString() == output.deviceUID)
                current = i;
        m_deviceMenu->setCurrentIndex(current);
    }
    {
        const QSignalBlocker block(m_channelMenu);
        // The choices depend on the channel count of the output's device, so another device can
        // change this list. The labels alone are compared.
        const QList<ChannelChoice> choices = channelChoices(m_audio.outputChannelCount(output.deviceUID), output);
        bool same = m_channelMenu->count() == choices.size();
        for (int i = 0; same && i < choices.size(); ++i)
            same = m_channelMenu->itemText(i) == channelChoiceLabel(choices.at(i));
        if (!same) {
            m_channelMenu->clear();
            for (const ChannelChoice& choice : choices)
                m_channelMenu->addItem(channelChoiceLabel(choice),
                                       QVariantList{choice.left, choice.right ? QVariant(*choice.right) : QVariant()});
        }
        // indexOf gives -1 if the output's channels are not among the choices, and the menu is
        // then left without a current item.
        m_channelMenu->setCurrentIndex(int(choices.indexOf(ChannelChoice::of(output))));
    }
    // A refresh can come from any other change in the setup, so a delay being typed is not
    // overwritten. The editingFinished handler shows the stored value itself.
    if (!m_delayField->hasFocus())
        showDelay(output);
}

// Written in the user's locale, as it is read back, but without group separators: 1200 appears as
// "1200" and not "1,200". An unset delay appears as 0.
void OutputMixerView::showDelay(const OutputBus& output)
{
    m_delayField->setText(QLocale().toString(output.delayMs.value_or(0), 'f', 0).remove(QLocale().groupSeparator()));
}

// Fills every existing widget from the manager and creates none. It relies on sync having matched
// the widgets to the outputs.
void OutputMixerView::refreshValues()
{
    const QList<OutputBus> buses = m_audio.outputBuses();
    for (int row = 0; row < m_summaryRoutes.size(); ++row) {
        m_summaryNames.at(row)->setText(m_audio.sourceRowName(row));
        const QString routes = routedOutputNames(m_audio, row);
        m_summaryRoutes.at(row)->setText(routes);
        setColour(m_summaryRoutes.at(row), routes == kEmDash ? Palette::tertiary() : Palette::secondary());
    }
    const std::optional<int> shown = effectiveSelection();
    // Both lengths are tested because the delay handler calls this directly, without the rebuild
    // check in sync.
    for (int i = 0; i < m_rows.size() && i < buses.size(); ++i) {
        OutputRow* row = m_rows.at(i);
        const OutputBus& bus = buses.at(i);
        row->name->setText(bus.name);
        row->address->setText(channelLabel(bus) + QStringLiteral(" \u00B7 ") + deviceName(m_audio, bus));
        // Orange marks an output that follows the system default instead of a device chosen for
        // it.
        setColour(row->address, bus.deviceUID.isEmpty() ? Palette::withOpacity(Palette::orange(), 0.8) : Palette::tertiary());
        // With no output shown the optional is empty and equals no index, so no row is
        // highlighted.
        row->frame->setStyleSheet(QStringLiteral("#outputRow { background: %1; border-radius: 5px; }")
                                      .arg(Palette::cssRgba(shown == i ? Palette::withOpacity(Palette::accentBlue(), 0.22)
                                                                       : Palette::withOpacity(Palette::white(), 0.04))));
        row->frame->setProperty("selected", shown == i);
        // Font size and radius must match those given to makeBadge in rebuildList, or the badge
        // would change its look on the first refresh.
        styleBadge(row->badge, i, 8, 3);
    }
    if (shown && *shown < buses.size()) {
        const int bus = *shown;
        refreshSettingsRow(buses.at(bus));
        if (m_title)
            m_title->setText(m_compact ? buses.at(bus).name : QStringLiteral("SENDS TO ") + buses.at(bus).name.toUpper());
        for (SendRow* send : m_sends) {
            // value() gives an empty row or false for a cell the matrix lacks, so a missing route
            // reads as off.
            const bool routed = m_audio.outputMatrix().value(send->row).value(bus, false);
            const BusSend value = m_audio.send(send->row, bus);
            {
                const QSignalBlocker block(send->check);
                send->check->setText(m_audio.sourceRowName(send->row));
                send->check->setChecked(routed);
            }
            // Only the enabled state is set here; the gain itself reaches the slider through its
            // binding. An unrouted send keeps its stored gain and pan but cannot be adjusted.
            send->gain->setEnabled(routed);
            if (send->pan) {
                send->pan->setEnabled(routed);
                // While the handle is held, the slider leads and the model follows. Setting it
                // from here could pull it away from the mouse.
                if (!send->pan->isSliderDown())
                    send->pan->setPan(value.pan);
                send->panLabel->setText(panLabel(value.pan, routed));
            }
            // An unrouted source is dimmed but stays readable, and its checkbox remains usable to
            // route it.
            send->dim->setOpacity(routed ? 1.0 : 0.45);
        }
        if (m_masterBadge)
            styleBadge(m_masterBadge, bus, 10, 4);
    }
    // Newly made meters have no level yet. Setting it now shows the present one without waiting
    // for the next level change.
    refreshMeters();
}

// Runs on every level change, so it touches nothing but the meters. A meter given an unchanged
// level returns at once, which keeps silent outputs cheap.
void OutputMixerView::refreshMeters()
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->meter->setLevel(levelOf(m_audio, i));
    // The master meter exists only while an output is shown, and it displays the same bus level as
    // that output's row.
    if (m_masterMeter)
        if (const std::optional<int> shown = effectiveSelection())
            m_masterMeter->setLevel(levelOf(m_audio, *shown));
}

// This and the two accessors below take a position in the list and return null outside it. The
// widgets are replaced by a rebuild, so a caller should not keep the pointer across a change of
// outputs, routes or selection.
QWidget* OutputMixerView::outputRow(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index)->frame : nullptr;
}

QPushButton* OutputMixerView::rowBadge(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index)->badge : nullptr;
}

LevelMeterWidget* OutputMixerView::rowMeter(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index)->meter : nullptr;
}

// Gives matrix rows, not positions: the LTC row alone for a timecode output, and nothing when
// there are no outputs.
QList<int> OutputMixerView::shownSendRows() const
{
    QList<int> rows;
    for (const SendRow* send : m_sends)
        rows.append(send->row);
    return rows;
}

// Searches by matrix row, because m_sends leaves rows out and cannot be indexed with one. The
// accessors below pass on its null for a source that is not listed.
const OutputMixerView::SendRow* OutputMixerView::sendRow(int row) const
{
    for (const SendRow* send : m_sends)
        if (send->row == row)
            return send;
    return nullptr;
}

// 1.0 for a routed source and 0.45 for an unrouted one, while 0.0 says that the source has no row
// at all.
qreal OutputMixerView::sendRowOpacity(int row) const
{
    const SendRow* send = sendRow(row);
    return send ? send->dim->opacity() : 0.0;
}

QCheckBox* OutputMixerView::sendCheckBox(int row) const
{
    const SendRow* send = sendRow(row);
    return send ? send->check : nullptr;
}

CompactGainSlider* OutputMixerView::sendGain(int row) const
{
    const SendRow* send = sendRow(row);
    return send ? send->gain : nullptr;
}

// Null also for a listed source when the output is mono.
PanSlider* OutputMixerView::sendPan(int row) const
{
    const SendRow* send = sendRow(row);
    return send ? send->pan : nullptr;
}

QLabel* OutputMixerView::sendPanLabel(int row) const
{
    const SendRow* send = sendRow(row);
    return send ? send->panLabel : nullptr;
}

}  // namespace corvallet
