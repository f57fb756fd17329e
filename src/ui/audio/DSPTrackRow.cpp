/*
 * Shows and edits the processing of one input track, found by its position in the setup manager's
 * track list. A header with name and badges opens a detail with compressor, gate and hum notch
 * controls. An edit goes through write(), which changes a copy of the track list and hands it back
 * whole; tracksChanged then leads to refresh(), which brings the controls in line with the stored
 * settings. Meter signals take the shorter path to refreshReadouts(), which updates only the
 * reduction and gate readouts. These show the running processor's figures when this track is the
 * one being measured, and an estimate from its level otherwise.
 */
#include "ui/audio/DSPTrackRow.h"

#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "ui/audio/ActivityBar.h"
#include "ui/audio/AudioViewLabel.h"
#include "ui/kit/DisclosureChevron.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Sliders hold whole numbers, so each setting's range is split into 1000 equal steps. For the
// compressor threshold, 60 dB wide, one step is 0.06 dB.
constexpr int kSliderSteps = 1000;

QFrame* rowDivider(QWidget* parent, qreal opacity)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(Palette::cssRgba(Palette::withOpacity(Palette::separator(), opacity))));
    return line;
}

// The format must hold exactly one floating-point conversion, since a single double is passed to
// it.
QString formatted(const char* format, double value)
{
    return QString::asprintf(format, value);
}

QLabel* dspBadge(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    // refresh() and badgeTexts() find the badges by this name, so it has to stay the same in all
    // three places.
    label->setObjectName(QStringLiteral("dspBadge"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::systemFont(9, Typography::Weight::Bold));
    label->setContentsMargins(5, 2, 5, 2);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 3px;")
                             .arg(Palette::cssRgba(colour), Palette::cssRgba(Palette::withOpacity(colour, 0.20))));
    return label;
}

QColor notchBlue()
{
    return QColor(59, 110, 246);
}

}  // namespace

// The place in this list is the setting's index for sliders, value labels and setting(). Each
// entry gives the label, the field it edits, the range and the display format. The list is built
// once and lives on, so references to its entries stay valid.
const QList<DSPTrackRow::Setting>& DSPTrackRow::compressorSettings()
{
    static const QList<Setting> settings{
        {QStringLiteral("Threshold"), &AudioDSPFilters::compressorThresholdDB, -60, 0, "%.0f dB"},
        {QStringLiteral("Ratio"), &AudioDSPFilters::compressorRatio, 1, 20, "%.1f:1"},
        {QStringLiteral("Attack"), &AudioDSPFilters::compressorAttackMs, 0.5f, 200, "%.1f ms"},
        {QStringLiteral("Release"), &AudioDSPFilters::compressorReleaseMs, 10, 1000, "%.0f ms"},
    };
    return settings;
}

const DSPTrackRow::Setting& DSPTrackRow::gateSetting()
{
    static const Setting setting{QStringLiteral("Threshold"), &AudioDSPFilters::gateThresholdDB, -80, -10, "%.0f dB"};
    return setting;
}

// Indexes 0 to 3 are the compressor's settings and 4 is the gate threshold, which follows them.
// The index must not be negative.
const DSPTrackRow::Setting& DSPTrackRow::setting(int index) const
{
    return index < compressorSettings().size() ? compressorSettings().at(index) : gateSetting();
}

DSPTrackRow::DSPTrackRow(AudioSetupManager& audioSetup, AudioMeters& meters, int trackIndex, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup), m_meters(meters), m_index(trackIndex)
{
    setObjectName(QStringLiteral("dspTrackRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header: one flat button over the whole row.
    m_header = new QPushButton(this);
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->setSpacing(8);
    // Turns towards "down" while open, over the detail's 0.15 s.
    m_chevron = new DisclosureChevron(10, Palette::secondary(), m_header);
    m_chevron->setObjectName(QStringLiteral("chevron"));
    m_chevron->setFixedWidth(14);
    headerRow->addWidget(m_chevron);
    m_name = audioViewLabel(QString(), Typography::systemFont(12, Typography::Weight::Semibold), Palette::primary(), m_header);
    headerRow->addWidget(m_name);
    headerRow->addStretch(1);
    m_badges = new QWidget(m_header);
    auto* badgeRow = new QHBoxLayout(m_badges);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    headerRow->addWidget(m_badges);
    // The labels lie on top of the button and would otherwise take the clicks meant for it. This
    // reaches only children that exist by now; badges made later get the attribute in refresh().
    for (QWidget* child : m_header->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button works out its size from its own text and icon, not from a layout placed inside
    // it, so the height is taken from the layout by hand.
    m_header->setMinimumHeight(headerRow->sizeHint().height());
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    layout->addWidget(m_header);

    // The detail, shown while the row is open.
    m_detail = new QWidget(this);
    auto* detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(12, 0, 12, 10);
    detail->setSpacing(12);
    detail->addWidget(rowDivider(m_detail, 0.4));

    const QFont labelFont = Typography::systemFont(11);
    const QFont valueFont = Typography::monospacedFont(11);
    // Builds one label, slider and value line. The slider and value are appended to their lists in
    // call order, so calls must come in order of setting index, or refresh() would pair a slider
    // with the wrong setting.
    auto settingRow = [&](QGridLayout* grid, int gridRow, int index, QWidget* parentWidget) {
        const Setting& s = setting(index);
        QLabel* label = audioViewLabel(s.label, labelFont, Palette::secondary(), parentWidget);
        label->setFixedWidth(72);
        grid->addWidget(label, gridRow, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* cell = new QWidget(parentWidget);
        auto* cellRow = new QHBoxLayout(cell);
        cellRow->setContentsMargins(0, 0, 0, 0);
        cellRow->setSpacing(8);
        auto* slider = new QSlider(Qt::Horizontal, cell);
        slider->setRange(0, kSliderSteps);
        slider->setFixedWidth(160);
        slider->setAccessibleName(s.label);
        cellRow->addWidget(slider);
        QLabel* value = audioViewLabel(QString(), valueFont, Palette::secondary(), cell);
        value->setFixedWidth(64);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cellRow->addWidget(value);
        grid->addWidget(cell, gridRow, 1, Qt::AlignLeft | Qt::AlignVCenter);
        // The handler keeps the index and looks the setting up again, because the local reference
        // does not outlive this call.
        connect(slider, &QSlider::valueChanged, this, [this, index](int position) {
            const Setting& s = setting(index);
            // Maps the position linearly onto the range: position 500 gives -30 dB for the
            // compressor threshold and 10.5 for the ratio.
            const float v = s.minimum + (s.maximum - s.minimum) * float(position) / float(kSliderSteps);
            // Only the one field is changed; the track's other filter settings stay as stored.
            write([&s, v](AudioDSPFilters& f) { f.*s.field = v; });
        });
        m_sliders.append(slider);
        m_values.append(value);
    };
    // The bar and value are references to the caller's pointers, through which the group fills the
    // row's members for refreshReadouts().
    auto readoutRow = [&](const QString& text, ActivityBar*& bar, QLabel*& value, QWidget* parentWidget) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* label = audioViewLabel(text, labelFont, Palette::secondary(), parentWidget);
        label->setFixedWidth(72);
        row->addWidget(label);
        bar = new ActivityBar(parentWidget);
        bar->setFixedSize(160, 8);
        row->addWidget(bar);
        value = audioViewLabel(QString(), valueFont, Palette::secondary(), parentWidget);
        value->setFixedWidth(64);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        return row;
    };

    // A processing group: its switch, then (while on) its readout row and
    // its settings from `first` for `count`. Gives the readout row.
    auto group = [&](const QString& title, bool AudioDSPFilters::*enabled, QCheckBox*& box, QWidget*& groupDetail,
                     const QString& readout, ActivityBar*& bar, QLabel*& value, int first, int count) {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        box = new QCheckBox(plainButtonText(title), m_detail);
        box->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
        // Fires for the user's clicks; refresh() blocks the signal when it sets the box from the
        // stored state.
        connect(box, &QCheckBox::toggled, this,
                [this, enabled](bool on) { write([enabled, on](AudioDSPFilters& f) { f.*enabled = on; }); });
        column->addWidget(box);
        groupDetail = new QWidget(m_detail);
        auto* rows = new QVBoxLayout(groupDetail);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        QHBoxLayout* readoutLine = readoutRow(readout, bar, value, groupDetail);
        rows->addLayout(readoutLine);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(6);
        for (int i = 0; i < count; ++i)
            settingRow(grid, i, first + i, groupDetail);
        // The empty third column takes up spare width, so the labels and sliders stay together at
        // the left.
        grid->setColumnStretch(2, 1);
        rows->addLayout(grid);
        column->addWidget(groupDetail);
        detail->addLayout(column);
        detail->addWidget(rowDivider(m_detail, 0.2));
        return readoutLine;
    };
    const int compressorCount = int(compressorSettings().size());
    // The compressor group must be built before the gate's, since it adds sliders 0 to 3 and the
    // gate adds slider 4.
    QHBoxLayout* reduction = group(QStringLiteral("Compressor"), &AudioDSPFilters::compressorEnabled, m_compressor,
                                   m_compressorDetail, QStringLiteral("Reduction"), m_reductionBar, m_reductionValue, 0,
                                   compressorCount);
    m_reductionTag = audioViewLabel(QString(), Typography::systemFont(9), Palette::secondary(), m_compressorDetail);
    // The tag is added before the stretch so that it sits right beside the reduction value.
    reduction->addWidget(m_reductionTag);
    reduction->addStretch(1);
    group(QStringLiteral("Noise gate"), &AudioDSPFilters::gateEnabled, m_gate, m_gateDetail, QStringLiteral("Gate"),
          m_gateBar, m_gateValue, compressorCount, 1)
        ->addStretch(1);

    // The mains-hum notch: one frequency at most.
    auto* notchRow = new QHBoxLayout;
    notchRow->setSpacing(20);
    m_notch50 = new QCheckBox(QStringLiteral("50 Hz notch"), m_detail);
    m_notch60 = new QCheckBox(QStringLiteral("60 Hz notch"), m_detail);
    for (QCheckBox* box : {m_notch50, m_notch60}) {
        box->setFont(Typography::systemFont(12));
        notchRow->addWidget(box);
    }
    // The two boxes are not exclusive by themselves; writeNotch() clears the other frequency.
    connect(m_notch50, &QCheckBox::toggled, this, [this](bool on) { writeNotch(true, on); });
    connect(m_notch60, &QCheckBox::toggled, this, [this](bool on) { writeNotch(false, on); });
    notchRow->addStretch(1);
    notchRow->addWidget(audioViewLabel(QStringLiteral("Select one mains hum frequency"),
                                 Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), m_detail));
    detail->addLayout(notchRow);
    layout->addWidget(m_detail);
    // The detail starts hidden and is hidden before the animation object takes it over, so a new
    // row appears closed.
    m_detail->hide();
    m_detailMotion = new AnimatedVisibility(m_detail, AnimatedVisibility::fade(), Motion::easeInOut(0.15), this);

    // A loop over both signals works because their member pointers have the same type. The monitor
    // source matters here because it decides between measured and estimated readouts.
    for (auto signal : {&AudioSetupManager::tracksChanged, &AudioSetupManager::monitorSourceChanged})
        connect(&m_audio, signal, this, &DSPTrackRow::refresh);
    // Level changes come often, so they update just the readouts and leave the badges, boxes and
    // sliders alone.
    for (auto signal : {&AudioMeters::trackLevelsChanged, &AudioMeters::measuredDSPChanged})
        connect(&m_meters, signal, this, &DSPTrackRow::refreshReadouts);
    // Needs all the widgets created above, so it stays last.
    refresh();
}

void DSPTrackRow::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_detailMotion->setVisible(expanded);
    // Needed for the chevron, which is turned in refresh().
    refresh();
}

// Looks the track up on each call, so an edit made elsewhere is seen at once. The result is empty
// when the index lies outside the current list, and callers have to handle that.
std::optional<AudioTrack> DSPTrackRow::track() const
{
    const QList<AudioTrack> tracks = m_audio.tracks();
    if (m_index < 0 || m_index >= tracks.size())
        return std::nullopt;
    return tracks.at(m_index);
}

// Maps a meter level of 0 to 1 linearly onto -60 to 0 dB, so 0.5 reads as -30 dB. Negative levels
// count as 0, and a track without a level yet also reads -60.
float DSPTrackRow::levelDB() const
{
    const QList<float> levels = m_meters.trackLevels();
    if (m_index < 0 || m_index >= levels.size())
        return -60;
    return std::max(levels.at(m_index), 0.0f) * 60 - 60;
}

// True when the monitor listens to this very track and a measurement is present. Tracks are
// compared by id, as the measurement belongs to the monitored track and not to a row position. The
// order of the tests keeps empty optionals from being read.
bool DSPTrackRow::isMeasured() const
{
    const std::optional<AudioTrack> t = track();
    const std::optional<MonitorSource> source = m_audio.monitorSource();
    return t && source && source->isTrack() && source->trackID == t->id && m_meters.measuredDSP().has_value();
}

// Gives the reduction as a positive number of decibels: 0 while the compressor is off, the
// processor's figure when measured, else an estimate from the level.
float DSPTrackRow::gainReductionDB() const
{
    const std::optional<AudioTrack> t = track();
    if (!t || !t->filters.compressorEnabled)
        return 0;
    if (isMeasured())
        return m_meters.measuredDSP()->reductionDB;
    const AudioDSPFilters& f = t->filters;
    // The estimate is the part of the level above the threshold that the ratio removes. With ratio
    // 4, threshold -20 dB and level -8 dB it is 0.75 times 12, or 9 dB. Below the threshold it is
    // 0. Holding the ratio at 1 or more rules out a division by zero and a negative result.
    return (1 - 1 / std::max(f.compressorRatio, 1.0f)) * std::max(levelDB() - f.compressorThresholdDB, 0.0f);
}

bool DSPTrackRow::gateIsClosed() const
{
    const std::optional<AudioTrack> t = track();
    if (!t || !t->filters.gateEnabled)
        return false;
    if (isMeasured())
        return m_meters.measuredDSP()->gateClosed;
    // A level exactly at the threshold counts as open.
    return levelDB() < t->filters.gateThresholdDB;
}

// Without a track this gives default settings, so refresh() has values to show.
AudioDSPFilters DSPTrackRow::filters() const
{
    const std::optional<AudioTrack> t = track();
    return t ? t->filters : AudioDSPFilters{};
}

// Applies an edit to this row's entry in a copy of the track list, then sets the whole list. The
// copy is taken at the time of the edit, so changes made to other tracks before it are kept.
void DSPTrackRow::write(const std::function<void(AudioDSPFilters&)>& edit)
{
    QList<AudioTrack> tracks = m_audio.tracks();
    if (m_index < 0 || m_index >= tracks.size()) {
        // With no track to edit, the control the user just moved is set back to what refresh()
        // shows for a missing track.
        refresh();
        return;
    }
    edit(tracks[m_index].filters);
    m_audio.setTracks(tracks);
}

// Switching one frequency on takes two writes: its own flag first, then the other's is cleared.
// With 60 Hz on, ticking 50 Hz sets 50 Hz and then clears 60 Hz. Switching one off leaves the
// other alone.
void DSPTrackRow::writeNotch(bool fifty, bool on)
{
    write([fifty, on](AudioDSPFilters& f) { (fifty ? f.notch50HzEnabled : f.notch60HzEnabled) = on; });
    // The track is looked up again because the first write may have changed the list.
    if (on && track())
        write([fifty](AudioDSPFilters& f) { (fifty ? f.notch60HzEnabled : f.notch50HzEnabled) = false; });
}

QString DSPTrackRow::nameText() const
{
    return m_name->text();
}

QStringList DSPTrackRow::badgeTexts() const
{
    QStringList texts;
    // Children come back in the order they were created, which is also the order of the wanted
    // list that refresh() compares with.
    for (const QLabel* label : m_badges->findChildren<QLabel*>(QStringLiteral("dspBadge"), Qt::FindDirectChildrenOnly))
        texts.append(label->text());
    return texts;
}

QString DSPTrackRow::settingText(int index) const
{
    const QLabel* value = m_values.value(index);
    // An index outside the list gives a null label, and so an empty text.
    return value ? value->text() : QString();
}

void DSPTrackRow::moveSetting(int index, float value)
{
    QSlider* slider = m_sliders.value(index);
    if (!slider)
        return;
    const Setting& s = setting(index);
    slider->setValue(int(std::lround((value - s.minimum) / (s.maximum - s.minimum) * kSliderSteps)));
}

QString DSPTrackRow::reductionText() const
{
    return m_reductionValue->text();
}

QString DSPTrackRow::gateText() const
{
    return m_gateValue->text();
}

// Sets the row from the stored track: header, badges, switches, sliders and readouts. It must not
// cause a write, which is why the controls' signals are blocked while they are set.
void DSPTrackRow::refresh()
{
    const std::optional<AudioTrack> t = track();
    const AudioDSPFilters f = filters();
    m_chevron->setOpen(m_expanded);
    // A missing track is named by its position counted from 1, so index 0 shows "Track 1".
    m_name->setText(t ? t->name : QStringLiteral("Track ") + QString::number(m_index + 1));

    QStringList wanted;
    QList<QColor> colours;
    if (t) {
        const std::pair<bool, std::pair<const char*, QColor>> badges[] = {
            {f.compressorEnabled, {"COMP", Palette::blue()}},
            {f.gateEnabled, {"GATE", Palette::purple()}},
            {f.notch50HzEnabled, {"50Hz", notchBlue()}},
            {f.notch60HzEnabled, {"60Hz", notchBlue()}},
        };
        for (const auto& [on, look] : badges)
            if (on) {
                wanted.append(QString::fromLatin1(look.first));
                colours.append(look.second);
            }
    }
    // The badges are rebuilt only when their texts differ, as refresh() also runs for changes that
    // do not touch them. The texts suffice for the comparison because each one has a fixed colour.
    if (wanted != badgeTexts()) {
        // The old badges are deleted at once and not later, so that badgeTexts() does not find
        // them beside the new ones.
        qDeleteAll(m_badges->findChildren<QLabel*>(QStringLiteral("dspBadge"), Qt::FindDirectChildrenOnly));
        for (int i = 0; i < wanted.size(); ++i) {
            QLabel* label = dspBadge(wanted.at(i), colours.at(i), m_badges);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_badges->layout()->addWidget(label);
        }
    }

    {
        // Without the blockers, setting a box would fire its toggled handler, which writes the
        // tracks again from inside this refresh. They last until the end of this block.
        const QSignalBlocker blockCompressor(m_compressor), blockGate(m_gate), block50(m_notch50), block60(m_notch60);
        m_compressor->setChecked(f.compressorEnabled);
        m_gate->setChecked(f.gateEnabled);
        m_notch50->setChecked(t && f.notch50HzEnabled);
        m_notch60->setChecked(t && f.notch60HzEnabled);
    }
    for (int i = 0; i < m_sliders.size(); ++i) {
        const Setting& s = setting(i);
        const float v = f.*s.field;
        QSlider* slider = m_sliders.at(i);
        // A stored value outside the slider's range puts the handle at the nearer end, while the
        // text below still shows the real value: a release of 1500 ms gives position 1000 and
        // "1500 ms".
        const int position = int(std::lround(std::clamp((v - s.minimum) / (s.maximum - s.minimum), 0.0f, 1.0f) * kSliderSteps));
        // A handle the user is holding is left where it is, so a refresh caused by the drag does
        // not pull it away.
        if (!slider->isSliderDown() && slider->value() != position) {
            // Unblocked, the rounded position would be written back as the setting: an attack
            // stored as exactly 20 ms would turn into about 20.05 ms just by being shown.
            const QSignalBlocker block(slider);
            slider->setValue(position);
        }
        m_values.at(i)->setText(formatted(s.format, v));
    }
    // A group's readout and settings are shown only while its switch is on.
    m_compressorDetail->setVisible(t && f.compressorEnabled);
    m_gateDetail->setVisible(t && f.gateEnabled);
    refreshReadouts();
}

void DSPTrackRow::refreshReadouts()
{
    const float reduction = gainReductionDB();
    // The bar is full at 18 dB of reduction, so 9 dB fills half of it and larger values stay at
    // full.
    m_reductionBar->setValue(std::min(reduction / 18, 1.0f));
    m_reductionBar->setTint(Palette::blue());
    m_reductionValue->setText(formatted("%.1f dB", reduction));
    const bool measured = isMeasured();
    m_reductionTag->setText(measured ? QStringLiteral("measured") : QStringLiteral("predicted"));
    setAudioViewLabelColour(m_reductionTag, measured ? Palette::green() : Palette::secondary());
    const QString help = measured
        ? QStringLiteral("Read from the processor running on this track.")
        : QStringLiteral("Estimated from the level meter. Set this track's monitoring to Post-DSP to measure it.");
    // Setting a tool tip sends a change event even when the text is the same, so at meter rate it
    // is set only when the text differs.
    if (m_reductionTag->toolTip() != plainToolTip(help))
        m_reductionTag->setToolTip(plainToolTip(help));
    const bool closed = gateIsClosed();
    // The gate bar has just two states, full while closed and empty while open.
    m_gateBar->setValue(closed ? 1 : 0);
    m_gateBar->setTint(closed ? Palette::purple() : Palette::green());
    m_gateValue->setText(closed ? QStringLiteral("Closed") : QStringLiteral("Open"));
    setAudioViewLabelColour(m_gateValue, closed ? Palette::purple() : Palette::green());
}

}  // namespace corvallet
