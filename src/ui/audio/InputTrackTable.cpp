/*
 * Shows the audio setup's input tracks as a table of editable rows and writes edits back to the
 * manager. Controls change the manager rather than the table; its change signals lead to sync(),
 * which rebuilds the rows if the number of tracks differs and then refreshes each row from the
 * current list. Level changes take a shorter path through refreshMeters(). Rows are tied to tracks
 * by position, so row i stands for track i, and the handlers look the track up again when they
 * run.
 */
#include "ui/audio/InputTrackTable.h"

#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/audio/AudioViewLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Describes the heading line alone; the cells in rebuild() set their own widths.
struct Column {
    const char* heading;
    int width;  // 0: the remaining width
};
// These widths must match the fixed widths given to the cells in rebuild(), in the same order, or
// the headings drift off their columns. The fixed ones add up to 546, and LEVEL takes what is
// left.
constexpr Column kColumns[] = {{"#", 28},      {"REC", 30},  {"NAME", 100}, {"DEVICE", 150}, {"CH", 68},
                               {"TRIM", 110},  {"LEVEL", 0}, {"MUTE", 30},  {"MON", 30}};

// The line is a one-pixel-high frame filled by its style sheet; `opacity` fades the separator
// colour, so that row dividers can be fainter than the one below the headings.
QFrame* tableDivider(QWidget* parent, qreal opacity)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::cssRgba(Palette::withOpacity(Palette::separator(), opacity))));
    return line;
}

}  // namespace

// Holds plain pointers to one row's widgets. Qt's parent tree owns the widgets, while the struct
// itself belongs to m_rows and is deleted by hand.
struct InputTrackTable::Row {
    QWidget* widget = nullptr;
    // Stays null for the first row, which has no divider above it.
    QFrame* divider = nullptr;
    // Owned by the row widget once it is set as its graphics effect.
    QGraphicsOpacityEffect* dim = nullptr;
    QLabel* number = nullptr;
    QToolButton* record = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* device = nullptr;
    QComboBox* channel = nullptr;
    CompactGainSlider* trim = nullptr;
    LevelMeterWidget* meter = nullptr;
    QCheckBox* mute = nullptr;
    QToolButton* monitor = nullptr;
};

// The rows layout and the warning label must exist before the closing sync(), which uses both.
InputTrackTable::InputTrackTable(AudioSetupManager& audioSetup, AppState& appState, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup), m_appState(appState)
{
    setObjectName(QStringLiteral("inputTrackTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* heading = audioViewLabel(QStringLiteral("INPUT ROUTING"), Typography::font(Typography::TextStyle::Caption2, Typography::Weight::Bold),
                                 Palette::secondary(), this);
    heading->setContentsMargins(2, 0, 0, 0);
    layout->addWidget(heading);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("inputTrackCard"));
    // The selector names the card's object name, so the border and background do not spread to the
    // widgets inside it.
    card->setStyleSheet(QStringLiteral("#inputTrackCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.04)),
                                 Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.10))));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    auto* header = new QWidget(card);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 4, 8, 4);
    headerRow->setSpacing(0);
    for (const Column& column : kColumns) {
        QLabel* label = audioViewLabel(QString::fromLatin1(column.heading),
                                   Typography::font(Typography::TextStyle::Caption2, Typography::Weight::Bold),
                                   Palette::secondary(), header);
        label->setAlignment(Qt::AlignCenter);
        // Uses the same split as the cells: a fixed width with no stretch, or stretch 1 for the
        // width-0 column. Header and rows also share side margins of 8 and zero spacing, which
        // keeps them aligned.
        if (column.width > 0)
            label->setFixedWidth(column.width);
        headerRow->addWidget(label, column.width > 0 ? 0 : 1);
    }
    cardLayout->addWidget(header);
    cardLayout->addWidget(tableDivider(card, 1.0));
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    cardLayout->addLayout(m_rowsLayout);
    layout->addWidget(card);

    m_warning = audioViewLabel(QString(), Typography::systemFont(11), Palette::orange(), this);
    m_warning->setWordWrap(true);
    m_warning->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(m_warning);

    // These signals can alter a row's track, its device list, its channel count or its monitor
    // state. One full sync() answers them all.
    for (auto signal : {&AudioSetupManager::tracksChanged, &AudioSetupManager::inputDevicesChanged,
                        &AudioSetupManager::monitorSourceChanged, &AudioSetupManager::pgmDeviceChanged})
        connect(&m_audio, signal, this, &InputTrackTable::sync);
    connect(&m_appState, &AppState::isRecordingChanged, this, &InputTrackTable::sync);
    // Levels go straight to the meters, so a level update does not touch menus, names or the
    // warning.
    connect(&m_audio.meters(), &AudioMeters::trackLevelsChanged, this, &InputTrackTable::refreshMeters);
    sync();
}

// Deletes the Row structs only; the widgets they point to go with the parent widget.
InputTrackTable::~InputTrackTable()
{
    qDeleteAll(m_rows);
}

// Number of entries for the track's channel menu. It uses the track's effective input device, then
// the programme device, then 2 if neither exists; a device reporting 0 channels counts as 1. The
// result is at least index + 1, so the fourth track (index 3) on a two-channel device gets max(2,
// 4) = 4 entries.
int InputTrackTable::channelCount(int index) const
{
    const QList<AudioTrack> tracks = m_audio.tracks();
    int count = 2;
    if (index >= 0 && index < tracks.size()) {
        std::optional<AudioDevice> device = m_audio.effectiveInputDevice(tracks.at(index));
        if (!device)
            device = m_audio.pgmDevice();
        if (device)
            count = std::max(device->inputChannels, 1);
    }
    return std::max(count, index + 1);
}

// Edits a copy of the list and hands the whole list back, so one call makes one setTracks(). An
// index outside the list is ignored, which covers a row that has outlived its track. `edit` runs
// before this returns, so callers may capture locals by reference.
void InputTrackTable::editTrack(int index, const std::function<void(AudioTrack&)>& edit)
{
    QList<AudioTrack> tracks = m_audio.tracks();
    if (index < 0 || index >= tracks.size())
        return;
    edit(tracks[index]);
    m_audio.setTracks(tracks);
}

// Rebuilds on a change of count alone. Otherwise the widgets survive, so a name being typed or a
// slider being dragged is not torn away by the change that it causes itself.
void InputTrackTable::sync()
{
    if (m_rows.size() != m_audio.tracks().size())
        rebuild();
    for (int i = 0; i < m_rows.size(); ++i)
        refreshRow(i);
    const QList<AudioTrack> tracks = m_audio.tracks();
    // The returned index is applied to the same copy of the list that was searched, so it cannot
    // point into a newer one.
    const std::optional<int> named = timecodeNamedTrack(tracks);
    m_warning->setText(named ? timecodeNamedTrackWarning(tracks.at(*named).name) : QString());
    m_warning->setVisible(named.has_value());
    // Gives freshly built meters their level now, instead of at the next level change.
    refreshMeters();
}

// Replaces all rows. The handlers capture their row's position i, which stays right because any
// change of count brings all rows through here again.
void InputTrackTable::rebuild()
{
    ++m_rebuilds;
    for (Row* row : m_rows) {
        // Hidden at once so that old and new rows are not seen together, but deleted later,
        // because a rebuild may be running inside a signal from one of these very widgets.
        row->widget->hide();
        row->widget->deleteLater();
        if (row->divider) {
            row->divider->hide();
            row->divider->deleteLater();
        }
    }
    // The structs can go now, after the loop above has read the widget pointers from them.
    qDeleteAll(m_rows);
    m_rows.clear();
    const int count = int(m_audio.tracks().size());
    for (int i = 0; i < count; ++i) {
        auto* row = new Row;
        row->widget = new QWidget(this);
        row->widget->setFixedHeight(58);
        row->dim = new QGraphicsOpacityEffect(row->widget);
        row->widget->setGraphicsEffect(row->dim);
        auto* line = new QHBoxLayout(row->widget);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(0);

        row->number = audioViewLabel(QString::number(i + 1), Typography::monospacedFont(12, Typography::Weight::Semibold),
                                 Palette::secondary(), row->widget);
        row->number->setAlignment(Qt::AlignCenter);
        row->number->setFixedWidth(28);
        line->addWidget(row->number);

        row->record = new QToolButton(row->widget);
        row->record->setAutoRaise(true);
        row->record->setFixedWidth(30);
        row->record->setIconSize({13, 13});
        // Flips the value found in the current list, not a state held by the button, which is not
        // checkable.
        connect(row->record, &QToolButton::clicked, this,
                [this, i] { editTrack(i, [](AudioTrack& t) { t.isEnabled = !t.isEnabled; }); });
        line->addWidget(row->record);

        row->name = new QLineEdit(row->widget);
        row->name->setFixedWidth(100);
        row->name->setFrame(false);
        row->name->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
        row->name->setPlaceholderText(QStringLiteral("Track %1").arg(i + 1));
        row->name->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 4px; padding: 3px 6px; }")
                                     .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.06))));
        // textEdited is emitted for typing and not for setText(), so refreshRow() can put in a
        // name without causing another edit.
        connect(row->name, &QLineEdit::textEdited, this,
                [this, i](const QString& text) { editTrack(i, [&text](AudioTrack& t) { t.name = text; }); });
        line->addWidget(row->name);

        row->device = new QComboBox(row->widget);
        row->device->setFixedWidth(150);
        row->device->setFont(Typography::systemFont(11));
        // The "Default" item has an invalid QVariant as its data, which becomes nullopt: no device
        // chosen for this track. The other items carry a device UID.
        connect(row->device, &QComboBox::activated, this, [this, i, row](int item) {
            const QVariant value = row->device->itemData(item);
            m_audio.setTrackDevice(i, value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
        });
        line->addWidget(row->device);

        row->channel = new QComboBox(row->widget);
        row->channel->setFixedWidth(68);
        row->channel->setFont(Typography::systemFont(11));
        // The menu position is the zero-based channel index, so "Ch 3" sends 2.
        connect(row->channel, &QComboBox::activated, this, [this, i](int item) { m_audio.setTrackChannel(i, item); });
        line->addWidget(row->channel);

        AudioSetupManager* audio = &m_audio;
        auto* trimBox = new QWidget(row->widget);
        trimBox->setFixedWidth(110);
        auto* trimLine = new QHBoxLayout(trimBox);
        trimLine->setContentsMargins(6, 0, 6, 0);
        // The slider stores no gain of its own through this binding: it reads the track's gain,
        // writes through editTrack() and listens to tracksChanged.
        row->trim = new CompactGainSlider(
            Binding<float>(
                [audio, i] {
                    // After the list shrinks, an old slider waiting for deletion may still ask for
                    // its value. Its index can then lie past the end, and it gets 1.0 instead of
                    // reading outside the list.
                    const QList<AudioTrack> tracks = audio->tracks();
                    return i < tracks.size() ? tracks.at(i).gain : 1.0f;
                },
                [this, i](const float& gain) { editTrack(i, [gain](AudioTrack& t) { t.gain = gain; }); },
                [audio](const QObject* context, std::function<void()> onChange) {
                    // The connection is bound to the context object, so it ends when that object
                    // is destroyed.
                    return QObject::connect(audio, &AudioSetupManager::tracksChanged, context,
                                            [onChange = std::move(onChange)] { onChange(); });
                }),
            trimBox);
        trimLine->addWidget(row->trim);
        line->addWidget(trimBox);

        row->meter = new LevelMeterWidget(row->widget);
        row->meter->setTint(Palette::green());
        row->meter->setZones(0.7f, 0.85f);
        row->meter->setFixedHeight(8);
        row->meter->setContentsMargins(6, 0, 6, 0);
        line->addWidget(row->meter, 1);
        line->setAlignment(row->meter, Qt::AlignVCenter);

        row->mute = new QCheckBox(row->widget);
        row->mute->setFixedWidth(30);
        // clicked reports the new state for a user's click and is not emitted by setChecked() in
        // refreshRow().
        connect(row->mute, &QCheckBox::clicked, this,
                [this, i](bool on) { editTrack(i, [on](AudioTrack& t) { t.isMuted = on; }); });
        line->addWidget(row->mute);

        row->monitor = new QToolButton(row->widget);
        row->monitor->setAutoRaise(true);
        row->monitor->setFixedWidth(30);
        row->monitor->setIconSize({12, 12});
        // Looks up the track's id at the time of the click, because monitoring is keyed by id and
        // not by position.
        connect(row->monitor, &QToolButton::clicked, this, [this, i] {
            const QList<AudioTrack> tracks = m_audio.tracks();
            if (i < tracks.size())
                m_audio.toggleMonitoring(MonitorSource::track(tracks.at(i).id));
        });
        line->addWidget(row->monitor);

        // Dividers go above each row but the first, so none trails after the last one.
        if (i > 0) {
            row->divider = tableDivider(this, 0.3);
            m_rowsLayout->addWidget(row->divider);
        }
        m_rowsLayout->addWidget(row->widget);
        m_rows.append(row);
    }
}

// Copies the track's state into existing widgets. Signals are blocked around the name, menus and
// mute box, so that filling them in does not look like an edit.
void InputTrackTable::refreshRow(int index)
{
    const QList<AudioTrack> tracks = m_audio.tracks();
    if (index >= tracks.size())
        return;
    const AudioTrack& track = tracks.at(index);
    Row* row = m_rows.at(index);
    const bool recording = m_appState.isRecording();

    // Dims the whole row of an excluded track, yet leaves its controls usable, including the
    // button that brings it back.
    row->dim->setOpacity(track.isEnabled ? 1.0 : 0.45);
    row->record->setIcon(track.isEnabled
                             ? SymbolIcon::icon(QStringLiteral("record.circle.fill"), Palette::withOpacity(Palette::red(), 0.85))
                             : SymbolIcon::icon(QStringLiteral("record.circle"), Palette::withOpacity(Palette::secondary(), 0.4)));
    if (track.isEnabled)
        row->record->setToolTip(QStringLiteral("Track included in recording - click to disable"));
    else
        row->record->setToolTip(QStringLiteral("Track excluded from recording - click to enable"));
    // Keeps the state as a dynamic property, since the button otherwise shows it only by icon and
    // tooltip.
    row->record->setProperty("included", track.isEnabled);

    // The text being typed is already the track's name: leave the cursor be.
    if (row->name->text() != track.name) {
        const QSignalBlocker block(row->name);
        row->name->setText(track.name);
    }

    {
        const QSignalBlocker block(row->device);
        const QList<AudioDevice> devices = m_audio.inputDevices();
        QList<std::pair<QString, QVariant>> items{{QStringLiteral("Default"), QVariant()}};
        // A chosen device that is absent from the list gets an entry of its own, so the choice is
        // kept and shown. With devices A and B and a track set to C, the menu reads Default,
        // Missing Device, A, B, and findData() selects index 1.
        const bool missing = track.deviceUID && std::none_of(devices.begin(), devices.end(), [&](const AudioDevice& d) {
                                 return d.uid == *track.deviceUID;
                             });
        if (missing)
            items.append({QStringLiteral("Missing Device"), *track.deviceUID});
        for (const AudioDevice& device : devices)
            items.append({device.name, device.uid});
        // Compares texts and data first and refills only on a difference, so an unchanged device
        // list does not reset the menu at each sync.
        bool same = row->device->count() == items.size();
        for (int i = 0; same && i < items.size(); ++i)
            same = row->device->itemText(i) == items.at(i).first && row->device->itemData(i) == items.at(i).second;
        if (!same) {
            row->device->clear();
            for (const auto& [text, value] : items)
                row->device->addItem(text, value);
        }
        row->device->setCurrentIndex(track.deviceUID ? row->device->findData(*track.deviceUID) : 0);
        // Device and channel are locked while recording; name, trim, mute, monitor and the record
        // toggle are not.
        row->device->setEnabled(!recording);
    }
    {
        const QSignalBlocker block(row->channel);
        const int count = channelCount(index);
        if (row->channel->count() != count) {
            row->channel->clear();
            for (int c = 0; c < count; ++c)
                row->channel->addItem(QStringLiteral("Ch %1").arg(c + 1));
        }
        // A channel beyond the menu's entries shows as no selection, while the track keeps its
        // value. With channelIndex 5 and 2 entries the index becomes -1.
        row->channel->setCurrentIndex(track.channelIndex < count ? track.channelIndex : -1);
        row->channel->setEnabled(!recording);
    }
    {
        const QSignalBlocker block(row->mute);
        row->mute->setChecked(track.isMuted);
    }
    // Monitoring nothing gives an empty optional, which equals no track's source, so the button
    // then shows the idle state.
    const bool monitored = m_audio.monitorSource() == std::optional(MonitorSource::track(track.id));
    row->monitor->setIcon(monitored ? SymbolIcon::icon(QStringLiteral("headphones.circle.fill"), Palette::green())
                                    : SymbolIcon::icon(QStringLiteral("headphones"), Palette::secondary()));
    if (monitored)
        row->monitor->setToolTip(QStringLiteral("Stop listening to this track"));
    else
        row->monitor->setToolTip(QStringLiteral("Listen to this track on your monitoring output"));
    row->monitor->setProperty("monitored", monitored);
}

// Matches levels to rows by position. A row with no level yet, as when the level list is shorter
// than the table, shows 0 and not a stale value.
void InputTrackTable::refreshMeters()
{
    const QList<float> levels = m_audio.meters().trackLevels();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->meter->setLevel(i < levels.size() ? levels.at(i) : 0.0f);
}

// This and the accessors below take a row from 0 up and give null past the last one. The pointers
// are good until the next rebuild, which replaces the widgets.
QToolButton* InputTrackTable::recordButton(int row) const { return row < m_rows.size() ? m_rows.at(row)->record : nullptr; }
QLineEdit* InputTrackTable::nameField(int row) const { return row < m_rows.size() ? m_rows.at(row)->name : nullptr; }
QComboBox* InputTrackTable::deviceMenu(int row) const { return row < m_rows.size() ? m_rows.at(row)->device : nullptr; }
QComboBox* InputTrackTable::channelMenu(int row) const { return row < m_rows.size() ? m_rows.at(row)->channel : nullptr; }
CompactGainSlider* InputTrackTable::trimControl(int row) const { return row < m_rows.size() ? m_rows.at(row)->trim : nullptr; }
LevelMeterWidget* InputTrackTable::levelMeter(int row) const { return row < m_rows.size() ? m_rows.at(row)->meter : nullptr; }
QCheckBox* InputTrackTable::muteBox(int row) const { return row < m_rows.size() ? m_rows.at(row)->mute : nullptr; }
QToolButton* InputTrackTable::monitorButton(int row) const { return row < m_rows.size() ? m_rows.at(row)->monitor : nullptr; }
qreal InputTrackTable::rowOpacity(int row) const { return row < m_rows.size() ? m_rows.at(row)->dim->opacity() : 0.0; }

// Empty when sync() found no track to warn about, since it clears the text as well as hiding the
// label.
QString InputTrackTable::timecodeWarning() const
{
    return m_warning->text();
}

}  // namespace corvallet
