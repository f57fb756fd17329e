/*
 * Builds the controls for the silent audio alert and the recording audio delay and keeps them in
 * step with what is stored. User edits go out to the settings or the audio setup, and change
 * signals come back to refresh(), which rewrites the controls. While it does so it blocks the spin
 * boxes' signals, so showing a value does not store it again. The delay has two editors, a text
 * field and a stepper, and both write to the same setup value.
 */
#include "ui/audio/AudioCommonSettings.h"

#include "appstate/AppState.h"
#include "audio/AudioSettingsKeys.h"
#include "audio/AudioSetupManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QLabel* helpText(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Typography::systemFont(11));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    return label;
}

}  // namespace

// The audio setup and app state are kept by reference, so both must outlive this widget. The two
// settings are children of the widget and go with it.
AudioCommonSettings::AudioCommonSettings(AudioSetupManager& audioSetup, AppState& appState, UserDefaults& defaults,
                                         QWidget* parent)
    : QWidget(parent),
      m_audio(audioSetup),
      m_appState(appState),
      m_alertEnabled(new SettingBinding(defaults, QString::fromLatin1(AudioSettingsKeys::silentAlertEnabled), true, this)),
      m_alertSecondsSetting(
          new SettingBinding(defaults, QString::fromLatin1(AudioSettingsKeys::silentAlertSeconds), 60.0, this))
{
    setObjectName(QStringLiteral("audioCommonSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto* alert = new QVBoxLayout;
    alert->setSpacing(6);
    m_alertOn = new QCheckBox(QStringLiteral("Silent audio alert"), this);
    m_alertEnabled->bind(m_alertOn);
    alert->addWidget(m_alertOn);
    m_alertRow = new QWidget(this);
    auto* alertLine = new QHBoxLayout(m_alertRow);
    alertLine->setContentsMargins(0, 0, 0, 0);
    alertLine->addWidget(new PlainLabel(QStringLiteral("Alert after"), m_alertRow));
    m_alertSeconds = new QSpinBox(m_alertRow);
    m_alertSeconds->setRange(10, 600);
    m_alertSeconds->setSingleStep(10);
    m_alertSeconds->setSuffix(QStringLiteral(" seconds"));
    // The spin box counts whole seconds while the setting is a double, as its default of 60.0
    // shows, hence the conversion.
    connect(m_alertSeconds, &QSpinBox::valueChanged, this,
            [this](int seconds) { m_alertSecondsSetting->setValue(double(seconds)); });
    alertLine->addWidget(m_alertSeconds);
    alertLine->addStretch(1);
    alert->addWidget(m_alertRow);
    alert->addWidget(helpText(QStringLiteral("In Live mode, the INPUT meters in the top bar turn into a red SILENT badge "
                                             "with a counter when every enabled program track has been silent this "
                                             "long. It also marks the show timeline while recording."),
                              this));
    layout->addLayout(alert);

    auto* delay = new QVBoxLayout;
    delay->setSpacing(6);
    auto* heading = new PlainLabel(QStringLiteral("RECORDING AUDIO DELAY"), this);
    heading->setFont(Typography::font(Typography::TextStyle::Caption2, Typography::Weight::Bold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    heading->setContentsMargins(2, 0, 0, 0);
    delay->addWidget(heading);
    m_delayRow = new QWidget(this);
    auto* delayLine = new QHBoxLayout(m_delayRow);
    delayLine->setContentsMargins(0, 0, 0, 0);
    delayLine->setSpacing(8);
    auto* delayLabel = new PlainLabel(QStringLiteral("Audio delay (ms)"), m_delayRow);
    delayLabel->setFont(Typography::systemFont(12));
    delayLine->addWidget(delayLabel);
    m_delayField = new QLineEdit(m_delayRow);
    m_delayField->setObjectName(QStringLiteral("audioDelayField"));
    m_delayField->setPlaceholderText(QStringLiteral("ms"));
    m_delayField->setFixedWidth(64);
    m_delayField->setAlignment(Qt::AlignRight);
    // Typed text is taken when editing ends, by Return or by leaving the field, so half-typed
    // numbers are not applied.
    connect(m_delayField, &QLineEdit::editingFinished, this, &AudioCommonSettings::commitDelayText);
    delayLine->addWidget(m_delayField);
    m_delayStepper = new QSpinBox(m_delayRow);
    m_delayStepper->setRange(0, 2000);
    m_delayStepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // This width leaves little more than the arrows. The number is read in the field beside it,
    // and the accessible name says what the arrows change.
    m_delayStepper->setFixedWidth(22);
    m_delayStepper->setAccessibleName(QStringLiteral("Audio delay (ms)"));
    connect(m_delayStepper, &QSpinBox::valueChanged, this, [this](int ms) { m_audio.setAudioDelayMs(ms); });
    delayLine->addWidget(m_delayStepper);
    delayLine->addStretch(1);
    delay->addWidget(m_delayRow);
    delay->addWidget(helpText(QStringLiteral("Use this when the picture reaches this computer later than the sound. Every "
                                             "recorded audio track, LTC included, is moved later by this many "
                                             "milliseconds. 0 is off. Locked while recording."),
                              this));
    layout->addLayout(delay);

    // Connected after all controls exist, since refresh() uses them without checking; the direct
    // call at the end shows the first state.
    SettingBinding::followAny({m_alertEnabled, m_alertSecondsSetting}, this, [this] { refresh(); });
    connect(&m_audio, &AudioSetupManager::audioDelayMsChanged, this, &AudioCommonSettings::refresh);
    connect(&m_appState, &AppState::isRecordingChanged, this, &AudioCommonSettings::refresh);
    refresh();
}

void AudioCommonSettings::refresh()
{
    m_alertRow->setEnabled(m_alertEnabled->boolValue());
    {
        const QSignalBlocker block(m_alertSeconds);
        // Fractions are cut off and a value outside 10 to 600 shows as the nearest bound: 5
        // appears as 10. With signals blocked, that adjusted number is not written to the setting.
        m_alertSeconds->setValue(int(m_audio.silentAlertSeconds()));
    }
    const int delay = m_audio.audioDelayMs();
    // A field being edited is left alone, so a change from elsewhere does not wipe what the user
    // is typing; commitDelayText() brings the text up to date afterwards.
    if (!m_delayField->hasFocus())
        m_delayField->setText(QLocale().toString(delay));
    {
        // Without the block, setValue() would send the delay straight back to the audio setup from
        // inside its own change signal.
        const QSignalBlocker block(m_delayStepper);
        m_delayStepper->setValue(delay);
    }
    // Locks the field and the stepper together; the alert controls stay usable while recording.
    m_delayRow->setEnabled(!m_appState.isRecording());
}

void AudioCommonSettings::commitDelayText()
{
    bool ok = false;
    // Read with the same default locale that writes the text, so a grouped number is understood:
    // where the comma groups digits, "1,500" gives 1500.
    const qlonglong value = QLocale().toLongLong(m_delayField->text().trimmed(), &ok);
    // The clamp also keeps the narrowing to int from overflowing: 5000000000 becomes 2001, and -40
    // becomes -1, both still just outside the stepper's 0 to 2000.
    if (ok)
        // Out of range is taken and held to the nearest bound by the setup.
        m_audio.setAudioDelayMs(int(std::clamp<qlonglong>(value, -1, 2001)));
    // Shows the delay actually in force, whether or not the text was accepted: with 120 set,
    // typing "abc" puts 120 back.
    m_delayField->setText(QLocale().toString(m_audio.audioDelayMs()));
}

}  // namespace corvallet
