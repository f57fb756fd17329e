#include "ui/stagedisplay/DisplaySettingsPanel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using Mode = DisplaySettingsPanel::Mode;
using Sound = DisplaySettingsPanel::Sound;

const QList<Mode>& modes()
{
    static const QList<Mode> all{Mode::full,    Mode::cameraOnly, Mode::greenRoom, Mode::messagesOnly,
                                 Mode::cueOnly, Mode::clock,      Mode::countdown};
    return all;
}

QLabel* tinted(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

}  // namespace

QString DisplaySettingsPanel::modeText(Mode mode)
{
    switch (mode) {
    case Mode::full: return QStringLiteral("Full (camera + cues)");
    case Mode::cameraOnly: return QStringLiteral("Camera only (clean)");
    case Mode::greenRoom: return QStringLiteral("Green room (camera + state)");
    case Mode::messagesOnly: return QStringLiteral("Messages only");
    case Mode::cueOnly: return QStringLiteral("Cue only (big cue)");
    case Mode::clock: return QStringLiteral("Clock");
    case Mode::countdown: return QStringLiteral("Countdown / calls");
    }
    return {};
}

DisplaySettingsPanel::DisplaySettingsPanel(const Client& client, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_client(client), m_callbacks(std::move(callbacks))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    m_title = new PlainLabel(this);
    m_title->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    header->addWidget(m_title);
    m_direct = tinted(QStringLiteral("DIRECT"), Palette::secondary(), this);
    m_direct->setFont(Typography::systemFont(8, Typography::Weight::Bold));
    header->addWidget(m_direct);
    header->addStretch(1);
    m_identify = new QPushButton(QStringLiteral("ID"), this);
    m_identify->setToolTip(plainToolTip(QStringLiteral("Flash this screen's number")));
    header->addWidget(m_identify);
    column->addLayout(header);

    m_banner = new QWidget(this);
    m_banner->setStyleSheet(QStringLiteral("background: rgba(255, 149, 0, 26); border-radius: 6px;"));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(8, 8, 8, 8);
    banner->setSpacing(8);
    auto* waiting = new PlainLabel(QStringLiteral("Waiting for approval"), m_banner);
    waiting->setFont(Typography::systemFont(12, Typography::Weight::Medium));
    banner->addWidget(waiting);
    banner->addStretch(1);
    m_block = new QPushButton(QStringLiteral("Block"), m_banner);
    m_approve = new QPushButton(QStringLiteral("Approve"), m_banner);
    m_approve->setDefault(true);
    banner->addWidget(m_block);
    banner->addWidget(m_approve);
    column->addWidget(m_banner);

    auto* form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Name this screen"));
    m_name->setText(client.name);
    form->addRow(QStringLiteral("Name"), m_name);
    m_mode = new QComboBox(this);
    m_mode->setFixedWidth(200);
    for (const Mode mode : modes())
        m_mode->addItem(modeText(mode), int(mode));
    form->addRow(QStringLiteral("Shows"), m_mode);
    m_sound = new QComboBox(this);
    m_sound->setFixedWidth(200);
    m_sound->addItem(QStringLiteral("Silent"), int(Sound::silent));
    m_sound->addItem(QStringLiteral("Chime"), int(Sound::chime));
    m_sound->addItem(QStringLiteral("Chime + speak"), int(Sound::chimeAndTTS));
    form->addRow(QStringLiteral("Sound"), m_sound);
    column->addLayout(form);

    m_directNote = tinted(QStringLiteral("For a monitor plugged into this computer, send show audio out its HDMI in "
                                         "Preferences \u2192 Audio \u2192 Outputs (add the display's audio device as a "
                                         "bus). The web relay can't target HDMI."),
                          Palette::secondary(), this);
    column->addWidget(m_directNote);
    m_relay = new QWidget(this);
    auto* relay = new QVBoxLayout(m_relay);
    relay->setContentsMargins(0, 0, 0, 0);
    m_showAudio = new ToggleSwitch(QStringLiteral("Show audio (relay programme audio to this screen)"), m_relay);
    m_showAudio->setToolTip(plainToolTip(QStringLiteral("A monitor feed, slightly delayed, not lip-synced to the picture.")));
    relay->addWidget(m_showAudio, 0, Qt::AlignLeading);
    m_volumeRow = new QWidget(m_relay);
    auto* volume = new QHBoxLayout(m_volumeRow);
    volume->setContentsMargins(0, 0, 0, 0);
    volume->addWidget(tinted(QStringLiteral("Volume"), Palette::secondary(), m_volumeRow));
    m_volume = new QSlider(Qt::Horizontal, m_volumeRow);
    m_volume->setRange(0, 100);
    m_volume->setFixedWidth(180);
    volume->addWidget(m_volume);
    m_volumeText = tinted(QString(), Palette::secondary(), m_volumeRow);
    m_volumeText->setFont(Typography::monospacedFont(10));
    volume->addWidget(m_volumeText);
    volume->addStretch(1);
    relay->addWidget(m_volumeRow);
    m_latency = tinted(QString(), Palette::tertiary(), m_relay);
    relay->addWidget(m_latency);
    column->addWidget(m_relay);
    m_lookNote = tinted(QString(), Palette::tertiary(), this);
    column->addWidget(m_lookNote);

    connect(m_identify, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onIdentify)
            m_callbacks.onIdentify();
    });
    connect(m_approve, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onApprove)
            m_callbacks.onApprove();
    });
    connect(m_block, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onBlock)
            m_callbacks.onBlock();
    });
    // Typing alone renames nothing; Return does.
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (m_callbacks.onRename)
            m_callbacks.onRename(m_name->text());
    });
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (m_callbacks.onSetMode)
            m_callbacks.onSetMode(Mode(m_mode->itemData(index).toInt()));
    });
    connect(m_sound, &QComboBox::activated, this, [this](int index) {
        if (m_callbacks.onSetSound)
            m_callbacks.onSetSound(Sound(m_sound->itemData(index).toInt()));
    });
    connect(m_showAudio, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_client.showAudio && m_callbacks.onSetShowAudio)
            m_callbacks.onSetShowAudio(on);
    });
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (value != m_client.showVolume && m_callbacks.onSetVolume)
            m_callbacks.onSetVolume(value);
    });
    show(client);
}

void DisplaySettingsPanel::show(const Client& client)
{
    m_client = client;
    m_title->setText(client.name.isEmpty() ? QStringLiteral("Screen ") + client.code : client.name);
    m_direct->setVisible(client.directDisplay);
    m_banner->setVisible(!client.approved);
    {
        const QSignalBlocker blockMode(m_mode);
        const QSignalBlocker blockSound(m_sound);
        const QSignalBlocker blockAudio(m_showAudio);
        const QSignalBlocker blockVolume(m_volume);
        m_mode->setCurrentIndex(m_mode->findData(int(client.contentMode)));
        m_sound->setCurrentIndex(m_sound->findData(int(client.soundProfile)));
        m_showAudio->setChecked(client.showAudio);
        m_volume->setValue(client.showVolume);
    }
    m_directNote->setVisible(client.directDisplay);
    m_relay->setVisible(!client.directDisplay);
    m_volumeRow->setVisible(client.showAudio);
    m_volumeText->setText(QString::number(client.showVolume) + QLatin1Char('%'));
    m_latency->setVisible(client.showAudio && client.audioLatencyMs >= 1);
    m_latency->setText(QStringLiteral("~%1 ms behind the show").arg(client.audioLatencyMs));
    m_lookNote->setVisible(client.contentMode != Mode::full);
    m_lookNote->setText(QStringLiteral("Look options (logo, cue readouts, branding) apply to the Full view. This screen "
                                       "shows ") +
                        modeText(client.contentMode) + QLatin1Char('.'));
}

}  // namespace corvallet
