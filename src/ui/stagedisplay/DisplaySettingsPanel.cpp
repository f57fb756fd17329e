/*
 * Builds and keeps up to date the controls for one connected screen. The constructor creates every
 * control, wires it and ends with show(), which copies in a client and fills the controls from it.
 * Name, mode, sound, show audio, volume, identify, approve and block leave through the callbacks,
 * while the look settings are written straight to the server under the id of the client held.
 * showLook() reads those look settings back, both at the end of show() and whenever the server
 * signals a change. Filling controls must not count as user input, so signals are blocked or
 * user-only signals are used.
 */
#include "ui/stagedisplay/DisplaySettingsPanel.h"

#include "ui/kit/CapsuleBadge.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/StyledLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/stagedisplay/LogoFileChooser.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using Mode = DisplaySettingsPanel::Mode;
using Sound = DisplaySettingsPanel::Sound;

// The order here is the order of the "Shows" menu. show() selects by value, so reordering is
// harmless, but a mode left out could not be selected: findData() would give -1 and the menu would
// go blank.
const QList<Mode>& modes()
{
    static const QList<Mode> all{Mode::full,    Mode::cameraOnly, Mode::greenRoom, Mode::messagesOnly,
                                 Mode::cueOnly, Mode::clock,      Mode::countdown};
    return all;
}

// A word-wrapping body label, so long notes break over lines instead of widening the panel.
QLabel* tinted(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = styledLabel(text, Typography::TextStyle::Body, color, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Serves both the menu and the sentence under the controls that names the current mode. The switch
// has no default, so compilers can warn when an enumerator is not handled; a value outside the
// enum gives an empty string.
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

// The client is copied before the body runs, so the closing show(client) compares it with itself.
// The callbacks may be empty, and each is tested before it is called. The server is held by
// reference and must outlive the panel.
DisplaySettingsPanel::DisplaySettingsPanel(CorvalletLiveServer& server, const Client& client, Callbacks callbacks,
                                           QWidget* parent)
    : QWidget(parent), m_server(server), m_client(client), m_callbacks(std::move(callbacks))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    m_title = new PlainLabel(this);
    m_title->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    header->addWidget(m_title);
    m_direct = new CapsuleBadge(QStringLiteral("DIRECT"), 8, Palette::secondary(),
                                Palette::withOpacity(Palette::secondary(), 0.20), 5, 2, this);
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
    // Needed here because show() writes the name only when it differs from the stored client, and
    // on the first call the two are equal.
    m_name->setText(client.name);
    form->addRow(QStringLiteral("Name"), m_name);
    m_mode = new QComboBox(this);
    m_mode->setFixedWidth(200);
    // The enum value travels as item data, so the handlers and show() never depend on a row's
    // position.
    for (const Mode mode : modes())
        m_mode->addItem(modeText(mode), int(mode));
    form->addRow(QStringLiteral("Shows"), m_mode);
    m_sound = new QComboBox(this);
    m_sound->setFixedWidth(200);
    m_sound->addItem(QStringLiteral("Silent"), int(Sound::silent));
    m_sound->addItem(QStringLiteral("Chime"), int(Sound::chime));
    m_sound->addItem(QStringLiteral("Chime + speak"), int(Sound::chimeAndTTS));
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(m_sound);
    m_soundState = new PlainLabel(this);
    soundRow->addWidget(m_soundState);
    soundRow->addStretch(1);
    form->addRow(QStringLiteral("Sound"), soundRow);
    column->addLayout(form);

    // Shown for a direct display in place of the relay controls below; show() makes exactly one of
    // the two visible.
    m_directNote = tinted(QStringLiteral("For a monitor plugged into this computer, send show audio out its HDMI in "
                                         "Settings \u2192 Audio \u2192 Outputs (add the display's audio device as a "
                                         "bus). The web relay can't target HDMI."),
                          Palette::secondary(), this);
    column->addWidget(m_directNote);
    m_relay = new QWidget(this);
    auto* relay = new QVBoxLayout(m_relay);
    relay->setContentsMargins(0, 0, 0, 0);
    m_showAudio = new ToggleSwitch(QStringLiteral("Show audio (relay programme audio to this screen)"), m_relay);
    m_showAudio->setToolTip(plainToolTip(QStringLiteral("A monitor feed, slightly delayed, not lip-synced to the picture.")));
    // With an alignment the switch keeps its own size instead of being stretched over the column.
    relay->addWidget(m_showAudio, 0, Qt::AlignLeading);
    m_volumeRow = new QWidget(m_relay);
    auto* volume = new QHBoxLayout(m_volumeRow);
    volume->setContentsMargins(0, 0, 0, 0);
    volume->addWidget(tinted(QStringLiteral("Volume"), Palette::secondary(), m_volumeRow));
    m_volume = new QSlider(Qt::Horizontal, m_volumeRow);
    // The volume is a percentage; show() writes the same number beside the slider with a percent
    // sign.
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

    // This screen's own look (Full view only), collapsed when built.
    m_lookBox = new QWidget(this);
    auto* lookBox = new QVBoxLayout(m_lookBox);
    lookBox->setContentsMargins(0, 0, 0, 0);
    auto* lookHeader = new QHBoxLayout;
    lookHeader->setSpacing(6);
    m_lookToggle = new QPushButton(QStringLiteral("This screen's look"), m_lookBox);
    m_lookToggle->setCheckable(true);
    m_lookToggle->setFlat(true);
    lookHeader->addWidget(m_lookToggle);
    m_custom = new CapsuleBadge(QStringLiteral("CUSTOM"), 7, Palette::accent(), Palette::withOpacity(Palette::accent(), 0.22),
                                4, 1, m_lookBox);
    lookHeader->addWidget(m_custom);
    lookHeader->addStretch(1);
    lookBox->addLayout(lookHeader);
    m_look = new QWidget(m_lookBox);
    auto* look = new QVBoxLayout(m_look);
    look->setContentsMargins(0, 6, 0, 0);
    look->setSpacing(10);
    auto* lookForm = new QFormLayout;
    m_lookTitle = new QComboBox(m_look);
    m_lookTitle->setFixedWidth(200);
    // The item data are the names stored as the "titleMode" override. They have to match what
    // titleModeName() returns as well, since showLook() looks up the server's own mode among them.
    m_lookTitle->addItem(QStringLiteral("Show Name"), QStringLiteral("showName"));
    m_lookTitle->addItem(QStringLiteral("Custom Text"), QStringLiteral("customText"));
    m_lookTitle->addItem(QStringLiteral("Transparent PNG"), QStringLiteral("logo"));
    lookForm->addRow(QStringLiteral("Top-left"), m_lookTitle);
    look->addLayout(lookForm);
    m_lookCustomRow = new QWidget(m_look);
    auto* customForm = new QFormLayout(m_lookCustomRow);
    customForm->setContentsMargins(0, 0, 0, 0);
    m_lookCustomText = new QLineEdit(m_lookCustomRow);
    m_lookCustomText->setPlaceholderText(QStringLiteral("Custom title"));
    customForm->addRow(QStringLiteral("Custom text"), m_lookCustomText);
    look->addWidget(m_lookCustomRow);
    m_logoRow = new QWidget(m_look);
    auto* logoRow = new QHBoxLayout(m_logoRow);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(8);
    logoRow->addWidget(tinted(QStringLiteral("Logo"), Palette::secondary(), m_logoRow));
    m_logoButton = new QPushButton(m_logoRow);
    logoRow->addWidget(m_logoButton);
    m_removeLogo = new QPushButton(QStringLiteral("Remove"), m_logoRow);
    logoRow->addWidget(m_removeLogo);
    m_logoText = tinted(QString(), Palette::secondary(), m_logoRow);
    m_logoText->setFont(Typography::systemFont(10));
    logoRow->addWidget(m_logoText);
    logoRow->addStretch(1);
    look->addWidget(m_logoRow);
    // Each pair is the visible label and the server's flag key. "Show LX cue name" is the one
    // whose label says the opposite of its key; "Hide branding" agrees with its key and is not
    // inverted.
    const QList<std::pair<QString, QString>> switches{
        {QStringLiteral("Show cue number"), QStringLiteral("showCueNumber")},
        {QStringLiteral("Show LX cue name"), QStringLiteral("hideCueName")},
        {QStringLiteral("Show timecode"), QStringLiteral("showLTC")},
        {QStringLiteral("Show media cue"), QStringLiteral("showMediaCue")},
        {QStringLiteral("Show REC status"), QStringLiteral("showRECStatus")},
        {QStringLiteral("Show \"Show State\""), QStringLiteral("showShowState")},
        {QStringLiteral("Show elapsed time"), QStringLiteral("showElapsedTime")},
        {QStringLiteral("Hide branding"), QStringLiteral("hideBranding")},
    };
    for (const auto& [label, key] : switches) {
        auto* toggle = new ToggleSwitch(label, m_look);
        // Kept with its key so that showLook() can refill the switch and lookSwitch() can find it.
        m_lookSwitches.append({key, toggle});
        look->addWidget(toggle, 0, Qt::AlignLeading);
        // Switching "Show LX cue name" on stores hideCueName = false, and switching it off stores
        // true. showLook() applies the same inversion when reading, so the two places must change
        // together.
        const bool inverted = key == QLatin1String("hideCueName");
        // The init-capture gives the lambda its own copy of the key, which it needs after the loop
        // and the local list are gone.
        connect(toggle, &QAbstractButton::toggled, this, [this, key = key, inverted](bool on) {
            // Every change writes an override, also one equal to the default.
            m_server.setDisplayFlagOverride(m_client.id, key, inverted ? !on : on);
        });
    }
    m_resetLook = new QPushButton(QStringLiteral("Reset this screen to defaults"), m_look);
    look->addWidget(m_resetLook, 0, Qt::AlignLeading);
    // Matches the toggle button, which starts unchecked; from then on its toggled signal shows and
    // hides these controls.
    m_look->setVisible(false);
    lookBox->addWidget(m_look);
    column->addWidget(m_lookBox);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(14);
    m_footerIP = tinted(QString(), Palette::tertiary(), this);
    m_footerIP->setFont(Typography::monospacedFont(10));
    footer->addWidget(m_footerIP);
    m_footerStatus = tinted(QString(), Palette::tertiary(), this);
    footer->addWidget(m_footerStatus);
    footer->addStretch(1);
    m_footerBlock = new QPushButton(QStringLiteral("Block"), this);
    m_footerBlock->setToolTip(plainToolTip(QStringLiteral("Block this screen. It stays blocked until you approve it again.")));
    footer->addWidget(m_footerBlock);
    column->addLayout(footer);

    connect(m_lookToggle, &QPushButton::toggled, m_look, &QWidget::setVisible);
    // activated comes only from a choice made by the user, so selecting a row in code stores no
    // override.
    connect(m_lookTitle, &QComboBox::activated, this, [this](int index) {
        m_server.setDisplayTextOverride(m_client.id, QStringLiteral("titleMode"), m_lookTitle->itemData(index).toString());
    });
    // textEdited is sent for typing but not for setText(), so showLook() can fill in the server's
    // default text without turning it into an override for this screen. Each keystroke is stored
    // at once.
    connect(m_lookCustomText, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_server.setDisplayTextOverride(m_client.id, QStringLiteral("customTitleText"), text);
    });
    // The id is copied and the server is captured by pointer, without the panel. A file that
    // arrives later therefore goes to the screen the button was pressed for, even if show() has
    // since switched the panel to another client.
    connect(m_logoButton, &QPushButton::clicked, this, [this] {
        const QString id = m_client.id;
        CorvalletLiveServer* server = &m_server;
        chooseLogoFile(this, {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")},
                       [server, id](std::optional<QByteArray> bytes) {
                           // No bytes means there is nothing to store. Passing the empty optional
                           // on would do what the Remove button does and drop the logo the screen
                           // already has.
                           if (bytes)
                               server->setDisplayLogo(id, bytes);
                       });
    });
    connect(m_removeLogo, &QPushButton::clicked, this, [this] { m_server.setDisplayLogo(m_client.id, std::nullopt); });
    connect(m_resetLook, &QPushButton::clicked, this, [this] { m_server.resetDisplayOverrides(m_client.id); });
    connect(m_footerBlock, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onBlock)
            m_callbacks.onBlock();
    });
    // Only the look follows the server by itself. The name, mode, sound and connection state
    // change when show() is called with a new client.
    connect(&m_server, &CorvalletLiveServer::changed, this, &DisplaySettingsPanel::showLook);

    connect(m_identify, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onIdentify)
            m_callbacks.onIdentify();
    });
    connect(m_approve, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onApprove)
            m_callbacks.onApprove();
    });
    // Same callback as the footer's Block button. show() displays this one while the screen waits
    // for approval and the footer's once it is approved.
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
    // Every change goes to its callback as it is made; the panel's copy of
    // the screen is not compared or changed (show() fills the controls
    // with their signals blocked, so filling them sends nothing).
    connect(m_showAudio, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_callbacks.onSetShowAudio)
            m_callbacks.onSetShowAudio(on);
    });
    // valueChanged also fires for the steps of a drag, so the callback can run many times in a
    // row. The percentage label is not touched here; show() sets it from the client.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (m_callbacks.onSetVolume)
            m_callbacks.onSetVolume(value);
    });
    // Runs last because it needs all the controls to exist; it also brings in the look settings
    // through showLook().
    show(client);
}

// Searches by the visible label, not the flag key: "Show LX cue name" finds a switch,
// "hideCueName" does not. The match is exact and case-sensitive, and the result is null when no
// label fits.
ToggleSwitch* DisplaySettingsPanel::lookSwitch(const QString& label) const
{
    for (const auto& [key, toggle] : m_lookSwitches)
        if (toggle->text() == label)
            return toggle;
    return nullptr;
}

// Fills the look controls with what is in effect for this screen: its own override where there is
// one, otherwise the server's setting. It reads only m_client.id from the client, so m_client must
// already be the right screen.
void DisplaySettingsPanel::showLook()
{
    const QString id = m_client.id;
    // A stored mode that is none of the three reads as the server's.
    QString mode = m_server.displayTextOverride(id, QStringLiteral("titleMode")).value_or(QString());
    // findData() gives -1 both for an unknown name and for a screen without an override, so one
    // test covers the two cases.
    if (m_lookTitle->findData(mode) < 0)
        mode = CorvalletLiveServer::titleModeName(m_server.titleMode());
    {
        const QSignalBlocker block(m_lookTitle);
        m_lookTitle->setCurrentIndex(m_lookTitle->findData(mode));
    }
    // Decided by the mode in effect, so the row also appears when "customText" is inherited from
    // the server.
    m_lookCustomRow->setVisible(mode == QLatin1String("customText"));
    const QString custom =
        m_server.displayTextOverride(id, QStringLiteral("customTitleText")).value_or(m_server.customTitleText());
    // setText() moves the cursor to the end. Skipping it when the text is equal lets someone type
    // in the middle of the title while the server's change signal brings the same text back.
    if (m_lookCustomText->text() != custom)
        m_lookCustomText->setText(custom);
    for (const auto& [key, toggle] : m_lookSwitches) {
        // Without the blocker, setChecked() would emit toggled and the handler would store the
        // inherited default as an override for this screen.
        const QSignalBlocker block(toggle);
        // An override of false still wins over a server flag of true, because value_or() falls
        // back only when no override exists. For hideCueName without an override and a server
        // value of true, the switch shows off.
        const bool value = m_server.displayFlagOverride(id, key).value_or(m_server.displayFlag(key));
        toggle->setChecked(key == QLatin1String("hideCueName") ? !value : value);
    }
    m_logoRow->setVisible(mode == QLatin1String("logo"));
    // Without a logo of its own the screen uses the show's, so there is nothing to remove and the
    // button offers to choose one instead of replacing it.
    const bool ownLogo = m_server.displayHasLogo(id);
    m_logoButton->setText(ownLogo ? QStringLiteral("Replace\u2026") : QStringLiteral("Custom PNG\u2026"));
    m_removeLogo->setVisible(ownLogo);
    m_logoText->setText(ownLogo ? QStringLiteral("Custom logo") : QStringLiteral("Using the show logo"));
    // The badge and the reset button appear together, and only while there is an override to
    // clear.
    const bool overridden = m_server.displayHasOverrides(id);
    m_custom->setVisible(overridden);
    m_resetLook->setVisible(overridden);
}

// Takes a new state of the screen, or another screen, and refills the whole panel. The name is
// compared before m_client is replaced, since afterwards the old name is gone; an unchanged name
// leaves a half-typed one alone.
void DisplaySettingsPanel::show(const Client& client)
{
    // A new stored name replaces what is being typed.
    if (client.name != m_client.name)
        m_name->setText(client.name);
    m_client = client;
    // A screen without a name is titled by its code.
    m_title->setText(client.name.isEmpty() ? QStringLiteral("Screen ") + client.code : client.name);
    m_direct->setVisible(client.directDisplay);
    m_banner->setVisible(!client.approved);
    {
        // The audio switch and the slider report changes made in code too, so without the blockers
        // the client's own values would be sent back through the callbacks. The inner braces end
        // the blocking as soon as the four controls are set.
        const QSignalBlocker blockMode(m_mode);
        const QSignalBlocker blockSound(m_sound);
        const QSignalBlocker blockAudio(m_showAudio);
        const QSignalBlocker blockVolume(m_volume);
        m_mode->setCurrentIndex(m_mode->findData(int(client.contentMode)));
        m_sound->setCurrentIndex(m_sound->findData(int(client.soundProfile)));
        m_showAudio->setChecked(client.showAudio);
        m_volume->setValue(client.showVolume);
    }
    // The speaker icon matters only if the screen is meant to make sound, from cues or from show
    // audio. With a silent profile and show audio off it stays hidden, whether or not sound is
    // ready.
    const bool sounds = client.soundProfile != Sound::silent || client.showAudio;
    m_soundState->setVisible(sounds);
    const int symbol = SymbolIcon::boxSizeForPointSize(11);
    m_soundState->setPixmap(SymbolIcon::pixmap(
        client.soundReady ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill"), symbol,
        client.soundReady ? Palette::green() : Palette::orange(), devicePixelRatioF()));
    m_soundState->setToolTip(plainToolTip(client.soundReady ? QStringLiteral("Sound ready")
                                                            : QStringLiteral("Tap this screen once to enable sound")));
    m_directNote->setVisible(client.directDisplay);
    m_relay->setVisible(!client.directDisplay);
    // This row sits inside the relay block, so on a direct display it stays hidden even when show
    // audio is on.
    m_volumeRow->setVisible(client.showAudio);
    m_volumeText->setText(QString::number(client.showVolume) + QLatin1Char('%'));
    // A latency of 0 is left out, while 40 reads "~40 ms behind the show". It also needs show
    // audio to be on.
    m_latency->setVisible(client.showAudio && client.audioLatencyMs >= 1);
    m_latency->setText(QStringLiteral("~%1 ms behind the show").arg(client.audioLatencyMs));
    // The note and the look box exclude each other: the Full view gets the controls, every other
    // mode gets the sentence explaining their absence.
    m_lookNote->setVisible(client.contentMode != Mode::full);
    m_lookBox->setVisible(client.contentMode == Mode::full);
    m_footerIP->setText(client.ip);
    // Only the time of day is shown for a screen that has gone, in the short format of the default
    // locale.
    m_footerStatus->setText(client.connected ? QStringLiteral("Connected")
                                             : QStringLiteral("Last seen ") +
                                                   QLocale().toString(client.lastSeen.time(), QLocale::ShortFormat));
    m_footerBlock->setVisible(client.approved);
    // Has to follow the assignment to m_client, or it would read the previous screen's overrides.
    // It runs in every mode, so the hidden look controls are current when the screen returns to
    // the Full view.
    showLook();
    m_lookNote->setText(QStringLiteral("Look options (logo, cue readouts, branding) apply to the Full view. This screen "
                                       "shows ") +
                        modeText(client.contentMode) + QLatin1Char('.'));
}

}  // namespace corvallet
