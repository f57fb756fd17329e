/*
 * Lays out the NDI output page and mirrors the sender's state in it. The constructor builds two
 * blocks, the controls and the notice for a missing runtime, and refresh() shows one or the other.
 * User input goes to the sender through its setters, and the sender's change signals come back
 * through the coalescer to refresh(), so the sender holds the truth and the widgets only follow.
 * The source name takes another path: it is bound to a stored setting and reaches the sender only
 * when startOrStop() starts it.
 */
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/UserDefaults.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "video/NDISendManager.h"
#include "video/VideoSettingsKeys.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

NDISendManager& ndiSendTabSender(const Environment& env)
{
    // qFatal ends the program, so the dereference below is never reached with a null pointer.
    if (!env.ndiSend)
        qFatal("NDISendPreferencesTab needs the NDI sender in its environment");
    return *env.ndiSend;
}

UserDefaults& ndiSendTabDefaults(const Environment& env)
{
    // An environment without its own defaults falls back to the standard store, so the name is
    // then read from and written to that one.
    return env.defaults ? *env.defaults : UserDefaults::standard();
}

}  // namespace

// The sender is kept as a plain reference, with no check for its destruction, so it has to outlive
// the tab.
NDISendPreferencesTab::NDISendPreferencesTab(Environment& env, QWidget* parent)
    : QWidget(parent), m_sender(ndiSendTabSender(env))
{
    // Created before the layout because the name field is bound to it further down. startOrStop()
    // reads the name from this binding and not from the field.
    m_sourceName = new SettingBinding(ndiSendTabDefaults(env), QLatin1String(VideoSettingsKeys::ndiSendSourceName),
                                      QString::fromLatin1(NDISendManager::kDefaultSourceName), this);

    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(24, 24, 24, 24), 24, true);
    m_scroll = page.scroll;
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    column->addWidget(PreferenceWidgets::label(tabTitle(), Typography::font(Typography::TextStyle::Title2, Typography::Weight::Semibold),
                                               Palette::primary(), content));

    const QFont caption = Typography::font(Typography::TextStyle::Caption);
    const QFont callout = Typography::font(Typography::TextStyle::Callout);

    // The controls, shown while the runtime is there.
    m_controls = new QWidget(content);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(24);

    // Each group() call below points this at the rows of the group it has just made. The card is
    // therefore taken from rows->parentWidget() straight after each call; taken later, it would be
    // the card of another group.
    QVBoxLayout* rows = nullptr;
    controls->addWidget(PreferenceWidgets::group(QStringLiteral("Source"), 8, m_controls, &rows));
    QWidget* sourceCard = rows->parentWidget();
    auto* outputRow = new QHBoxLayout;
    outputRow->setSpacing(0);
    outputRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Output"), Typography::font(Typography::TextStyle::Body), 140, sourceCard),
                         0, Qt::AlignTop);
    auto* outputColumn = new QVBoxLayout;
    outputColumn->setSpacing(4);
    // The button ids are the enum values themselves. The click handler casts an id back to
    // NDIOutputSource, and refresh() finds the button for the current source by the same number,
    // so an output missing from this list can be neither picked nor shown.
    m_outputs = new QButtonGroup(this);
    for (const NDIOutputSource source : {NDIOutputSource::corvalletLive, NDIOutputSource::guiMirror}) {
        auto* button = new QRadioButton(displayLabel(source), sourceCard);
        m_outputs->addButton(button, int(source));
        outputColumn->addWidget(button);
    }
    outputRow->addLayout(outputColumn, 1);
    rows->addLayout(outputRow);
    m_audio = new ToggleSwitch(QStringLiteral("Send audio"), sourceCard);
    rows->addWidget(m_audio, 0, Qt::AlignLeading);
    m_messages = new ToggleSwitch(QStringLiteral("Show messages on the picture"), sourceCard);
    rows->addWidget(m_messages, 0, Qt::AlignLeading);
    auto* messageNote = PreferenceWidgets::note(
        QStringLiteral("The message you send from the Messages window appears as a banner on this NDI output, as it does "
                       "on Stage Display. It is not recorded."),
        caption.pixelSize(), Palette::secondary(), sourceCard);
    rows->addWidget(messageNote);
    auto* outputNote = PreferenceWidgets::note(
        QStringLiteral("**Stage Display** = camera + overlay (live). **GUI Mirror** follows the app, the live preview, or "
                       "the playback video when reviewing; with no recording loaded it shows a \u201CLoad a recording\u201D "
                       "prompt. Switchable live via OSC (`/corvallet/ndi/source`) + Companion."),
        caption.pixelSize(), Palette::secondary(), sourceCard);
    rows->addWidget(outputNote);

    controls->addWidget(PreferenceWidgets::group(QStringLiteral("Source Name"), 4, m_controls, &rows));
    QWidget* nameCard = rows->parentWidget();
    rows->addWidget(PreferenceWidgets::label(QStringLiteral("NDI Source Name"), callout, Palette::secondary(), nameCard));
    m_name = new QLineEdit(nameCard);
    m_name->setPlaceholderText(QString::fromLatin1(NDISendManager::kDefaultSourceName));
    m_sourceName->bind(m_name);
    rows->addWidget(m_name);

    controls->addWidget(PreferenceWidgets::group(QStringLiteral("Status"), 8, m_controls, &rows));
    QWidget* statusCard = rows->parentWidget();
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    m_dot = new StatusDot(10, statusCard);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Body), Palette::secondary(), statusCard);
    statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    m_button = new QPushButton(statusCard);
    m_button->setObjectName(QStringLiteral("ndiStartStop"));
    statusRow->addWidget(m_button, 0, Qt::AlignVCenter);
    rows->addLayout(statusRow);

    // The error line sits inside the controls block, so it disappears with that block when the
    // runtime is missing, even if the sender still reports an error.
    m_error = new PlainLabel;
    m_errorRow = PreferenceWidgets::symbolLine(QStringLiteral("exclamationmark.triangle.fill"), Palette::red(), m_error, m_controls);
    controls->addWidget(m_errorRow);
    column->addWidget(m_controls);

    // The notice shown instead while the runtime is missing.
    m_missing = new QWidget(content);
    auto* missingColumn = new QVBoxLayout(m_missing);
    missingColumn->setContentsMargins(0, 0, 0, 0);
    // An empty heading, since the notice brings its own title line.
    missingColumn->addWidget(PreferenceWidgets::group(QString(), 8, m_missing, &rows));
    QWidget* missingCard = rows->parentWidget();
    auto* missingTitle = new PlainLabel(QStringLiteral("NDI SDK not found"));
    rows->addWidget(PreferenceWidgets::symbolLine(QStringLiteral("exclamationmark.triangle.fill"), Palette::yellow(), missingTitle, missingCard));
    PreferenceWidgets::setTextColor(missingTitle, Palette::primary());
    missingTitle->setFont(Typography::font(Typography::TextStyle::Headline));
    auto* install = PreferenceWidgets::label(
        QStringLiteral("Install the NDI SDK for Linux to enable NDI output. The SDK is available from ndi.video."), callout,
        Palette::secondary(), missingCard);
    install->setWordWrap(true);
    rows->addWidget(install);
    column->addWidget(m_missing);

    auto* about = PreferenceWidgets::label(
        QStringLiteral("Sends the preview, with the overlay widgets on it, as an NDI source. Visible in OBS, vMix, "
                       "Resolume, Wirecast, and any other NDI-capable application on the local network."),
        callout, Palette::secondary(), content);
    about->setWordWrap(true);
    column->addWidget(about);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // The controls write through the sender's setters, which store at once.
    connect(m_outputs, &QButtonGroup::idClicked, this, [this](int id) {
        m_sender.setSource(NDIOutputSource(id));
        m_sender.saveSource();
    });
    // toggled also fires when refresh() calls setChecked(), hence the comparison. If audio is
    // turned on elsewhere, refresh() checks the switch, toggled(true) arrives, the sender already
    // says true, and nothing is written a second time.
    connect(m_audio, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_sender.audioEnabled())
            m_sender.setAudioEnabled(on);
    });
    // Guarded like the audio switch, against the echo from refresh().
    connect(m_messages, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_sender.showMessages())
            m_sender.setShowMessages(on);
    });
    connect(m_button, &QPushButton::clicked, this, [this] { startOrStop(); });

    // All six signals lead to the same full refresh(), which rereads the whole state and so need
    // not know what changed. A new sender property shown on this tab needs a watch here as well as
    // its lines in refresh().
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_sender, &NDISendManager::isAvailableChanged);
    m_refresh->watch(&m_sender, &NDISendManager::isSendingChanged);
    m_refresh->watch(&m_sender, &NDISendManager::sendErrorChanged);
    m_refresh->watch(&m_sender, &NDISendManager::sourceChanged);
    m_refresh->watch(&m_sender, &NDISendManager::audioEnabledChanged);
    m_refresh->watch(&m_sender, &NDISendManager::showMessagesChanged);
    // Called directly because the watched signals report changes only; without it both blocks
    // would start out visible and the button would have no text.
    refresh();
}

NDISendPreferencesTab::~NDISendPreferencesTab() = default;

// Takes the numeric value of an NDIOutputSource, not a position in the column, and returns null
// for an id without a button.
QRadioButton* NDISendPreferencesTab::outputButton(int index) const
{
    return qobject_cast<QRadioButton*>(m_outputs->button(index));
}

void NDISendPreferencesTab::startOrStop()
{
    // Decides by the sender's state at the moment of the click and not by the button's text, which
    // changes only with the next refresh().
    if (m_sender.isSending()) {
        m_sender.stop();
        return;
    }
    // The stored name stays as typed; only the announced one is trimmed.
    m_sender.start(NDISendManager::announcedName(m_sourceName->stringValue()));
}

// Copies the sender's state into the widgets and writes nothing back, so it can run at any time
// and any number of times.
void NDISendPreferencesTab::refresh()
{
    const bool available = m_sender.isAvailable();
    const bool sending = m_sender.isSending();
    // Exactly one of the two blocks is visible after these two lines. The widgets in a hidden
    // block are still updated below, so they are current when it returns.
    m_controls->setVisible(available);
    m_missing->setVisible(!available);

    // button() gives null for a source without a radio button, in which case the selection stays
    // as it is. Checking one button unchecks the other, as the group is exclusive by default.
    if (QAbstractButton* chosen = m_outputs->button(int(m_sender.source())); chosen && !chosen->isChecked())
        chosen->setChecked(true);
    // By the time setChecked() emits toggled, the sender already holds this value, which is what
    // lets the handler in the constructor ignore it.
    if (m_audio->isChecked() != m_sender.audioEnabled())
        m_audio->setChecked(m_sender.audioEnabled());
    if (m_messages->isChecked() != m_sender.showMessages())
        m_messages->setChecked(m_sender.showMessages());

    // The name of a running sender cannot change.
    m_name->setEnabled(!sending);
    m_dot->setColor(sending ? Palette::green() : Palette::withOpacity(Palette::gray(), 0.5));
    m_status->setText(sending ? QStringLiteral("Sending") : QStringLiteral("Not sending"));
    if (sending) {
        m_button->setText(QStringLiteral("Stop"));
        // Each branch replaces the whole style sheet, so the filled background of the start button
        // does not linger on "Stop".
        m_button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Palette::red().name()));
    } else {
        m_button->setText(QStringLiteral("Start NDI Output"));
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 10px; }")
                                    .arg(Palette::accent().name()));
    }
    const std::optional<QString>& error = m_sender.sendError();
    // With no error the row is hidden and its text emptied too, so errorText() does not keep an
    // earlier message.
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
}

}  // namespace corvallet
