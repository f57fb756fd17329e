/*
 * Builds the monitor controls once and then keeps them in step with the audio setup by its
 * signals. A choice made in a control is written to the setup first and then reported as an edit
 * of that one setting, so changes that come from elsewhere update the controls without being
 * reported here. Two refresh paths split the work: one for what is heard and from which source,
 * one for the output device and channel menus. The output menu has a parallel list of devices that
 * turns a menu row back into a device, and the two must be rebuilt together.
 */
#include "ui/audio/AudioMonitorSection.h"

#include "audio/AudioSetupManager.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/audio/AudioViewLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// Starts a row with a label of fixed width, so that the controls of all four rows begin at the
// same x. The row has no parent yet: the caller must add it to a layout, which then owns it.
QHBoxLayout* labelledRow(const QString& text, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* label = audioViewLabel(text, Typography::font(Typography::TextStyle::Subheadline), Palette::secondary(), parent);
    label->setFixedWidth(60);
    row->addWidget(label);
    return row;
}

}  // namespace

AudioMonitorSection::AudioMonitorSection(AudioSetupManager& audioSetup, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup)
{
    setObjectName(QStringLiteral("audioMonitorSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("headphones"), 13, Palette::primary()));
    header->addWidget(icon);
    header->addWidget(audioViewLabel(QStringLiteral("Monitor Output"), Typography::font(Typography::TextStyle::Headline),
                                   Palette::primary(), this));
    header->addStretch(1);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setFont(Typography::systemFont(11));
    m_stop->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 2px 10px; }").arg(Palette::cssRgba(Palette::red())));
    connect(m_stop, &QPushButton::clicked, this, [this] { m_audio.stopMonitoring(); });
    header->addWidget(m_stop);
    layout->addLayout(header);

    // The headphones are the symbol of the tracks' listen buttons, drawn as
    // an icon (no emoji font needed).
    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    auto* hintIcon = new PlainLabel(this);
    hintIcon->setObjectName(QStringLiteral("monitorHintSymbol"));
    hintIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("headphones"), 11, Palette::secondary(), devicePixelRatioF()));
    hintRow->addWidget(hintIcon, 0, Qt::AlignTop);
    QLabel* hint = audioViewLabel(QStringLiteral("Click the headphones next to a track above to preview that input. "
                                               "Configure output routing here."),
                                Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
    hint->setWordWrap(true);
    hintRow->addWidget(hint, 1);
    layout->addLayout(hintRow);

    QHBoxLayout* listenRow = labelledRow(QStringLiteral("Listen:"), this);
    m_listen = new SegmentedControl(this);
    m_listen->addSegment(QStringLiteral("Pre-DSP"), false);
    m_listen->addSegment(QStringLiteral("Post-DSP"), true);
    m_listen->setMaximumWidth(200);
    m_listen->setAccessibleName(QStringLiteral("Listen"));
    // Each segment carries its own answer in its tag (false before the processing, true after it),
    // so the handler takes the flag from the tag and does not depend on the order of the segments.
    // refresh() selects by the same tag.
    connect(m_listen, &SegmentedControl::activated, this,
            [this](int index) { chooseListen(m_listen->segments().value(index).tag.toBool()); });
    listenRow->addWidget(m_listen, 1);
    listenRow->addStretch(1);
    layout->addLayout(listenRow);
    m_explanation = audioViewLabel(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), this);
    // Indents the explanation by the width of the label column, the 60 set in labelledRow().
    // Change both together.
    m_explanation->setContentsMargins(60, 0, 0, 0);
    layout->addWidget(m_explanation);

    QHBoxLayout* outputRow = labelledRow(QStringLiteral("Output:"), this);
    m_output = new QComboBox(this);
    m_output->setAccessibleName(QStringLiteral("Output"));
    // QComboBox emits activated only when the user picks an entry, even the current one again, and
    // not for setCurrentIndex(). With currentIndexChanged, filling the menu could look like an
    // edit.
    connect(m_output, &QComboBox::activated, this, &AudioMonitorSection::chooseOutput);
    outputRow->addWidget(m_output, 1);
    layout->addLayout(outputRow);

    QHBoxLayout* channelRow = labelledRow(QStringLiteral("Out Ch:"), this);
    m_channel = new QComboBox(this);
    m_channel->setMaximumWidth(120);
    m_channel->setAccessibleName(QStringLiteral("Out Ch"));
    connect(m_channel, &QComboBox::activated, this, &AudioMonitorSection::chooseChannel);
    channelRow->addWidget(m_channel, 1);
    channelRow->addStretch(1);
    layout->addLayout(channelRow);

    QHBoxLayout* volumeRow = labelledRow(QStringLiteral("Volume:"), this);
    // The binding's functions capture this pointer by value. The reading and subscribing ones need
    // nothing else, so they hold no reference to the section.
    AudioSetupManager* audio = &m_audio;
    m_volume = new CompactGainSlider(
        Binding<float>([audio] { return audio->monitorVolume(); },
                       [this, audio](const float& volume) {
                           audio->setMonitorVolume(volume);
                           report(MonitorSettingField::volume);
                       },
                       [audio](const QObject* context, std::function<void()> onChange) {
                           return QObject::connect(audio, &AudioSetupManager::monitorVolumeChanged, context,
                                                   [onChange = std::move(onChange)] { onChange(); });
                       }),
        this);
    auto* volumeBox = new QWidget(this);
    volumeBox->setMaximumWidth(220);
    auto* volumeBoxLayout = new QHBoxLayout(volumeBox);
    volumeBoxLayout->setContentsMargins(0, 0, 0, 0);
    volumeBoxLayout->addWidget(m_volume);
    volumeBoxLayout->addStretch(1);
    volumeRow->addWidget(volumeBox, 1);
    volumeRow->addStretch(1);
    layout->addLayout(volumeRow);

    m_monitoringLine = new QWidget(this);
    auto* monitoring = new QHBoxLayout(m_monitoringLine);
    monitoring->setContentsMargins(0, 0, 0, 0);
    monitoring->setSpacing(6);
    auto* dot = new QWidget(m_monitoringLine);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(Palette::cssRgba(Palette::green())));
    auto* glow = new QGraphicsDropShadowEffect(dot);
    glow->setColor(Palette::withOpacity(Palette::green(), 0.8));
    glow->setBlurRadius(6);
    // A shadow without offset spreads evenly to all sides, which makes it a glow round the dot.
    glow->setOffset(0, 0);
    dot->setGraphicsEffect(glow);
    monitoring->addWidget(dot);
    m_monitoringText = audioViewLabel(QString(), Typography::font(Typography::TextStyle::Caption), Palette::green(),
                                    m_monitoringLine);
    monitoring->addWidget(m_monitoringText);
    monitoring->addStretch(1);
    layout->addWidget(m_monitoringLine);

    // A braced list like this compiles only if all its signals have the same signature. A signal
    // with other parameters needs its own connect. Track changes are followed because the
    // monitoring line shows the track's name, which may have been edited.
    for (auto signal : {&AudioSetupManager::monitorSourceChanged, &AudioSetupManager::monitorPostDSPChanged,
                        &AudioSetupManager::tracksChanged})
        connect(&m_audio, signal, this, &AudioMonitorSection::refresh);
    // A changed channel index also rebuilds the device menu, since refreshOutputs() ends by
    // refilling the channels.
    for (auto signal : {&AudioSetupManager::outputDevicesChanged, &AudioSetupManager::systemDefaultOutputDeviceChanged,
                        &AudioSetupManager::monitorOutputDeviceChanged, &AudioSetupManager::monitorOutputChannelIndexChanged})
        connect(&m_audio, signal, this, &AudioMonitorSection::refreshOutputs);
    // Whatever changes the output device, a running monitor follows it.
    connect(&m_audio, &AudioSetupManager::monitorOutputDeviceChanged, this, [this] {
        if (const std::optional<MonitorSource> source = m_audio.monitorSource())
            m_audio.startMonitoring(*source);
    });
    // The first fill comes last because it sets the controls created above, and the signals tell
    // only of later changes.
    refresh();
    refreshOutputs();
}

QString AudioMonitorSection::listenExplanation() const
{
    return m_explanation->text();
}

QString AudioMonitorSection::monitoringText() const
{
    return m_monitoringText->text();
}

// Empty without a source, and a fixed name for a source that is not a track. A track is looked up
// by its id at each call, so a new name shows at the next refresh; an id that is no longer in the
// track list gives the plain "Track".
QString AudioMonitorSection::sourceName() const
{
    const std::optional<MonitorSource> source = m_audio.monitorSource();
    if (!source)
        return QString();
    if (!source->isTrack())
        return QStringLiteral("LTC Timecode");
    for (const AudioTrack& track : m_audio.tracks())
        if (track.id == source->trackID)
            return track.name;
    return QStringLiteral("Track");
}

// Every setting this section writes ends here, after the setup has been given the new value. A new
// control has to call it too, or its edits go unreported.
void AudioMonitorSection::report(MonitorSettingField field)
{
    if (!m_audio.applyingProjectMonitor())
        m_audio.noteMonitorSettingEdited(field);
}

void AudioMonitorSection::chooseListen(bool postDSP)
{
    m_audio.setMonitorPostDSP(postDSP);
    report(MonitorSettingField::listen);
}

// The entry is a row of the menu and an index into m_outputChoices alike. Row 0 holds no device,
// which hands the setup an empty choice instead of a particular device. Rows outside the list,
// such as -1 for no selection, are ignored.
void AudioMonitorSection::chooseOutput(int entry)
{
    if (entry < 0 || entry >= m_outputChoices.size())
        return;
    m_audio.setMonitorOutputDevice(m_outputChoices.at(entry));
    report(MonitorSettingField::output);
}

// The index counts from 0 while the menu counts from 1: picking "Ch 3" stores 2.
void AudioMonitorSection::chooseChannel(int index)
{
    if (index < 0 || index >= m_channel->count())
        return;
    m_audio.setMonitorOutputChannelIndex(index);
    report(MonitorSettingField::outputChannel);
}

void AudioMonitorSection::refresh()
{
    const bool monitoring = m_audio.monitorSource().has_value();
    m_stop->setVisible(monitoring);
    m_monitoringLine->setVisible(monitoring);
    // The text is emptied as well as hidden, so monitoringText() returns nothing while no source
    // is monitored.
    m_monitoringText->setText(monitoring ? QStringLiteral("Monitoring: ") + sourceName() : QString());
    const bool post = m_audio.monitorPostDSP();
    {
        // Blocked so that following the setup cannot come back through the control's signals as a
        // choice of the user.
        const QSignalBlocker block(m_listen);
        m_listen->setCurrentTag(post);
    }
    m_explanation->setText(post ? QStringLiteral("Hearing the processed signal, the same as what gets recorded.")
                                : QStringLiteral("Hearing the raw input, before filters."));
}

// Rebuilds menu texts and choices side by side: each append to one list is matched by an append to
// the other. With devices A and B and a chosen C that is not connected, the rows are the default,
// "Missing: C", A, B, and row 1 is selected. With B chosen the rows are the default, A, B, and row
// 2 is selected.
void AudioMonitorSection::refreshOutputs()
{
    const std::optional<AudioDevice> chosen = m_audio.monitorOutputDevice();
    const QList<AudioDevice> devices = m_audio.outputDevices();
    QList<std::optional<AudioDevice>> choices{std::nullopt};
    QStringList texts{m_audio.monitorOutputLabel()};
    // Devices are matched by uid, not by name, so two devices of the same name stay apart.
    const bool listed = chosen && std::any_of(devices.cbegin(), devices.cend(),
                                              [&chosen](const AudioDevice& d) { return d.uid == chosen->uid; });
    // A chosen device that is not in the list keeps a row of its own. Without it the menu would
    // fall back to the default row although the setup still holds the other choice.
    if (chosen && !listed) {
        choices.append(chosen);
        texts.append(QStringLiteral("Missing: ") + chosen->name);
    }
    int selected = 0;
    for (const AudioDevice& device : devices) {
        // Taken before the append, so the size of the list is the row this device is about to get.
        if (chosen && listed && device.uid == chosen->uid)
            selected = int(choices.size());
        choices.append(device);
        texts.append(device.name);
    }
    if (chosen && !listed)
        selected = 1;
    {
        const QSignalBlocker block(m_output);
        m_output->clear();
        m_output->addItems(texts);
        m_output->setCurrentIndex(selected);
    }
    m_outputChoices = choices;
    refreshChannels();
}

void AudioMonitorSection::refreshChannels()
{
    const std::optional<AudioDevice> device = m_audio.effectiveMonitorOutputDevice();
    const int index = m_audio.monitorOutputChannelIndex();
    // Enough rows for the device, for the stored channel and for at least one entry. A device with
    // 2 outputs and a stored index of 5 gives 6 rows, so "Ch 6" can still be shown as the
    // selection; without a device 2 are assumed.
    const int count = std::max({1, device ? device->outputChannels : 2, index + 1});
    const QSignalBlocker block(m_channel);
    m_channel->clear();
    for (int i = 0; i < count; ++i)
        m_channel->addItem(QStringLiteral("Ch ") + QString::number(i + 1));
    // A negative index shows as the first channel; the stored value is left as it is.
    m_channel->setCurrentIndex(std::max(index, 0));
}

}  // namespace corvallet
