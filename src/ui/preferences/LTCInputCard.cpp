/*
 * Shows the LTC input and decoder state, and passes the user's choices on. Information flows one
 * way: the watched signals lead to refresh(), which rereads the peers, application state and
 * decoder and rewrites the widgets. Choices flow the other way: device and channel go to the peers
 * and then to the capture session through applyLTCInputSelection(), while the 29.97 rule and
 * freewheel time go to the decoder and the user defaults. The application state and the peers may
 * be absent, in which case the card shows fallback values and device or channel choices do
 * nothing.
 */
#include "ui/preferences/LTCInputCard.h"

#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "timecode/LTCDecoder.h"
#include "timecode/TimecodeSettingsKeys.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/LTCLevelMeter.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TimecodeInputPeers.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// This text is the name the setting is stored under, so changing it would leave values already
// saved unread.
const QString kAssume2997Key = QStringLiteral("ltc.assume2997For30Cluster");

// The name serves both as object name for lookups and as the accessible name, so rewording it
// changes both.
QComboBox* menu(int maxWidth, const QString& name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setFont(Typography::systemFont(11));
    combo->setMaximumWidth(maxWidth);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setObjectName(name);
    combo->setAccessibleName(name);
    return combo;
}

}  // namespace

// The card keeps references to both arguments, so they must outlive it. Widgets come first, then
// the slider's starting value, then the connections, and last the first refresh, which touches
// nearly all the widgets made before it.
LTCInputCard::LTCInputCard(Environment& env, State<double>& freewheelSeconds, QWidget* parent)
    : PreferenceCard(12, 10, parent), m_env(env), m_freewheel(freewheelSeconds)
{
    QVBoxLayout* column = this->column();
    column->addWidget(PreferenceWidgets::title(QStringLiteral("LTC Audio"), QStringLiteral("waveform"), Palette::orange()));
    column->addWidget(PreferenceWidgets::note(
        QStringLiteral("First in the default source priority. Live when the decoder is locked."), 11, Palette::secondary()));
    column->addWidget(new CardDivider(0.3));

    const QFont captionFont = Typography::systemFont(12);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Device"), captionFont, 64));
    m_device = menu(240, QStringLiteral("Device"), this);
    deviceRow->addWidget(m_device);
    deviceRow->addStretch(1);
    column->addLayout(deviceRow);

    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Channel"), captionFont, 64));
    m_channel = menu(120, QStringLiteral("Channel"), this);
    channelRow->addWidget(m_channel);
    channelRow->addStretch(1);
    column->addLayout(channelRow);
    m_problem = PreferenceWidgets::note(QString(), 11, Palette::orange());
    m_problem->setObjectName(QStringLiteral("ltcInputProblem"));
    // The text comes from the peers at run time; plain format keeps Qt from reading characters
    // such as "<" in it as markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setVisible(false);
    column->addWidget(m_problem);

    auto* meterRow = new QHBoxLayout;
    meterRow->setSpacing(10);
    m_meter = new LTCLevelMeter(this);
    m_meter->setObjectName(QStringLiteral("ltcMeter"));
    m_meter->setMinimumWidth(120);
    m_lockDot = new StatusDot(7, this);
    m_lockWord = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), this);
    m_lockWord->setObjectName(QStringLiteral("lockWord"));
    m_fpsDot = PreferenceWidgets::label(QStringLiteral("·"), Typography::systemFont(11), Palette::tertiary(), this);
    m_fps = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), this);
    m_fps->setObjectName(QStringLiteral("fps"));
    meterRow->addWidget(m_meter);
    meterRow->addWidget(m_lockDot);
    meterRow->addWidget(m_lockWord);
    meterRow->addWidget(m_fpsDot);
    meterRow->addWidget(m_fps);
    meterRow->addStretch(1);
    column->addLayout(meterRow);
    column->addWidget(new CardDivider(0.3));

    // The checkbox carries the first line of its label, so clicking the
    // words toggles it; the explanation sits under the words.
    auto* checkBlock = new QVBoxLayout;
    checkBlock->setSpacing(2);
    m_assume2997 = new QCheckBox(QStringLiteral("Treat 30 fps as 29.97 (NTSC)"), this);
    m_assume2997->setObjectName(QStringLiteral("assume2997"));
    m_assume2997->setFont(Typography::systemFont(12));
    checkBlock->addWidget(m_assume2997);
    auto* explanation = PreferenceWidgets::note(
        QStringLiteral("29.97 and 30 fps look the same in LTC. Leave this on unless your source runs at exactly 30.000 fps."), 10,
        Palette::secondary());
    QStyleOptionButton option;
    option.initFrom(m_assume2997);
    // The style tells where the checkbox's words begin, to the right of its indicator, so the
    // explanation lines up with them under different platform styles. It is measured once, here.
    const int indent = m_assume2997->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, m_assume2997).left();
    explanation->setContentsMargins(indent, 0, 0, 0);
    checkBlock->addWidget(explanation);
    column->addLayout(checkBlock);

    auto* freewheelRow = new QHBoxLayout;
    freewheelRow->setSpacing(8);
    freewheelRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Freewheel"), captionFont, 80));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("freewheel"));
    m_slider->setAccessibleName(QStringLiteral("Freewheel"));
    // Ten half-second steps cover 0 to 5 seconds. A stored 1.3 s starts at lround(2.6) = position
    // 3, and a stored 8 s is first limited to 5 and starts at position 10.
    m_slider->setRange(0, kFreewheelSteps);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setMaximumWidth(180);
    m_slider->setMinimumWidth(120);
    freewheelRow->addWidget(m_slider);
    m_freewheelText = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), this);
    m_freewheelText->setObjectName(QStringLiteral("freewheelValue"));
    freewheelRow->addWidget(m_freewheelText);
    freewheelRow->addStretch(1);
    column->addLayout(freewheelRow);
    column->addWidget(PreferenceWidgets::note(
        QStringLiteral("If the signal drops for a moment, keep counting at the detected rate for this long before showing "
                       "weak or no signal. Helps on noisy feeds."),
        10, Palette::secondary()));

    // The slider shows the tab's value from the start; only moves by the
    // user reach the decoder and the store.
    m_slider->setValue(static_cast<int>(std::lround(std::clamp(m_freewheel.value(), 0.0, 5.0) * 2)));
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) { setFreewheelSeconds(position / 2.0); });
    // clicked and activated are sent for user actions only, unlike toggled or currentIndexChanged,
    // so refresh() can set the checkbox and fill the menus without its changes coming back as
    // choices.
    connect(m_assume2997, &QCheckBox::clicked, this, [this](bool on) { setAssume2997(on); });
    connect(m_device, &QComboBox::activated, this, [this](int index) { chooseDevice(index); });
    connect(m_channel, &QComboBox::activated, this, [this](int index) { chooseChannel(index); });

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_freewheel, &ValueNotifier::changed);
    if (m_env.appState) {
        m_refresh->watch(m_env.appState, &AppState::ltcStatusChanged);
        m_refresh->watch(m_env.appState, &AppState::detectedFpsChanged);
        m_refresh->watch(m_env.appState, &AppState::isRecordingChanged);
    }
    if (TimecodeInputPeers* peers = m_env.timecodeInputPeers) {
        m_refresh->watch(peers, &TimecodeInputPeers::audioSetupChanged);
        m_refresh->watch(peers, &TimecodeInputPeers::ltcSignalLevelChanged);
    }
    // Fills the card before the constructor returns, as no watched signal need have been sent yet.
    m_refresh->refreshNow();
}

// Reads and writes both go through here, so the checkbox shows the rule of the same decoder that
// the setters change, be it the environment's or the shared one.
LTCDecoder& LTCInputCard::decoder() const
{
    return m_env.ltcDecoder ? *m_env.ltcDecoder : *LTCDecoder::shared();
}

// Rebuilds the display from its sources, with a fallback for each one that is absent: no peers
// means no device, an empty device list, channel 0 and level 0; no application state means no
// signal, no frame rate and not recording.
void LTCInputCard::refresh()
{
    TimecodeInputPeers* peers = m_env.timecodeInputPeers;
    const std::optional<AudioDeviceInfo> ltcDevice = peers ? peers->ltcDevice() : std::nullopt;
    const QList<AudioDeviceInfo> devices = peers ? peers->inputDevices() : QList<AudioDeviceInfo>{};
    PreferenceWidgets::setEntries(m_device, TimecodePreferenceRules::ltcDeviceEntries(ltcDevice, devices),
                                  TimecodePreferenceRules::ltcDeviceSelection(ltcDevice, devices));
    const int channel = peers ? peers->ltcChannelIndex() : 0;
    int count = TimecodePreferenceRules::ltcChannelCount(ltcDevice, peers ? peers->pgmDevice() : std::nullopt);
    // A chosen device that is missing has no known channels: its channel stays shown.
    if (ltcDevice && TimecodePreferenceRules::ltcDeviceSelection(ltcDevice, devices) == 1 && ltcDevice->inputChannels <= 0)
        count = std::max(count, channel + 1);
    // A channel outside the count is passed as -1 and the stored one is left alone: channel 5 with
    // a count of 2 gives -1. For a missing device with stored channel 3, the count was raised to
    // at least 4, so index 3 stays valid.
    PreferenceWidgets::setEntries(m_channel, TimecodePreferenceRules::ltcChannelEntries(count),
                                  channel >= 0 && channel < count ? channel : -1);
    const std::optional<QString> problem = peers ? peers->ltcInputProblem() : std::nullopt;
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    // The input cannot be switched from this card during a recording; isRecordingChanged is
    // watched so that the menus lock and unlock in time.
    const bool recording = m_env.appState && m_env.appState->isRecording();
    m_device->setEnabled(!recording);
    m_channel->setEnabled(!recording);

    const LTCStatus status = m_env.appState ? m_env.appState->ltcStatus() : LTCStatus::noSignal;
    const QColor lock = TimecodePreferenceRules::ltcStatusColor(status);
    m_meter->setLevel(peers ? peers->ltcSignalLevel() : 0.0f);
    // Only a full lock turns the meter green; the other states share orange here, while the dot
    // and word take the colour chosen for the exact status.
    m_meter->setTint(status == LTCStatus::locked ? Palette::green() : Palette::orange());
    m_lockDot->setColor(lock);
    m_lockWord->setText(TimecodePreferenceRules::ltcLockWord(status));
    PreferenceWidgets::setTextColor(m_lockWord, Palette::withOpacity(lock, 0.9));
    const std::optional<double> fps = m_env.appState ? m_env.appState->detectedFps() : std::nullopt;
    // The separating dot goes with the rate, so no stray "·" is left after the lock word when no
    // rate is detected.
    m_fpsDot->setVisible(fps.has_value());
    m_fps->setVisible(fps.has_value());
    m_fps->setText(fps ? TimecodePreferenceRules::fpsText(*fps) : QString());

    const QSignalBlocker blocker(m_assume2997);
    m_assume2997->setChecked(decoder().assume2997For30Cluster());
    m_freewheelText->setText(TimecodePreferenceRules::freewheelText(m_freewheel.value()));
}

// Turns a menu entry into a device through the uid stored with it. An entry without a uid leaves
// the choice empty, which clears the LTC device.
void LTCInputCard::chooseDevice(int index)
{
    TimecodeInputPeers* peers = m_env.timecodeInputPeers;
    if (!peers || index < 0)
        return;
    const QString uid = m_device->itemData(index).toString();
    std::optional<AudioDeviceInfo> chosen;
    if (!uid.isEmpty()) {
        // The list is read again and searched by uid, because it may have changed since the menu
        // was filled and the index might now point at another device.
        for (const AudioDeviceInfo& device : peers->inputDevices()) {
            if (device.uid == uid)
                chosen = device;
        }
        // The "Missing: " entry stands for the stored device itself.
        if (!chosen)
            chosen = peers->ltcDevice();
    }
    // The device must be set first: applyLTCInputSelection() takes no argument and reads it back
    // from the peers.
    peers->setLtcDevice(chosen);
    applyLTCInputSelection();
    // Asked for directly, so the card catches up without relying on a signal from the peers; the
    // channel menu depends on the device just chosen.
    m_refresh->schedule();
}

void LTCInputCard::chooseChannel(int index)
{
    TimecodeInputPeers* peers = m_env.timecodeInputPeers;
    if (!peers || index < 0)
        return;
    // An entry without data is refused, since toInt() on an invalid value gives 0 and would
    // silently select the first channel.
    const QVariant channel = m_channel->itemData(index);
    if (!channel.isValid())
        return;
    peers->setLtcChannelIndex(channel.toInt());
    applyLTCInputSelection();
    m_refresh->schedule();
}

// The channel is handed over in every mode, but the capture devices are set up again only in live
// mode. Without an application state the mode counts as not live.
void LTCInputCard::applyLTCInputSelection()
{
    TimecodeInputPeers* peers = m_env.timecodeInputPeers;
    if (!peers)
        return;
    peers->setCaptureLTCChannel(peers->ltcChannelIndex());
    if (!m_env.appState || m_env.appState->modeState() != AppMode::live)
        return;
    // The set is built from the tracks' devices together with the LTC device, so that choosing an
    // LTC input does not drop the devices the tracks use.
    peers->configureAuxAudioCapture(TimecodePreferenceRules::captureDeviceSet(peers->trackDeviceUIDs(), peers->ltcDevice()));
}

// The decoder takes the rule at once and the defaults keep it. Both are needed: refresh() reads
// the decoder, so a stored value alone would not show in the checkbox.
void LTCInputCard::setAssume2997(bool on)
{
    decoder().setAssume2997For30Cluster(on);
    UserDefaults& defaults = m_env.defaults ? *m_env.defaults : UserDefaults::standard();
    defaults.set(kAssume2997Key, on);
}

// Runs at each half-second step of a drag, not just on release. Assigning m_freewheel updates the
// tab's shared value, whose change signal brings the text beside the slider up to date.
void LTCInputCard::setFreewheelSeconds(double seconds)
{
    m_freewheel = seconds;
    decoder().setFreewheelSeconds(seconds);
    UserDefaults& defaults = m_env.defaults ? *m_env.defaults : UserDefaults::standard();
    defaults.set(TimecodeSettingsKeys::ltcFreewheelSeconds, seconds);
}

}  // namespace corvallet
