/*
 * Builds the settings card for the disguise link and keeps it in step with two objects, the link
 * manager and the network timecode manager. Either may be absent or go away, so both are held in
 * QPointer and tested before use. The constructor lays the widgets out from top to bottom, sends
 * user edits straight to the managers, and connects the managers' change signals to refresh, which
 * copies their state back into the widgets. Text and check box edits are taken from signals that
 * programmatic updates do not send, so the two directions do not feed each other.
 */
#include "ui/preferences/DisguisePreferencesSection.h"

#include "links/DisguiseManager.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/HeartbeatDot.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/DeviceCardHeader.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

DisguisePreferencesSection::DisguisePreferencesSection(DisguiseManager* manager, NetworkTimecodeManager* timecode,
                                                       Scheduler* scheduler, QWidget* parent)
    : MediaServerSection(QStringLiteral("disguiseSection"), QStringLiteral("\u25A6"), QStringLiteral("disguise"),
                         QStringLiteral("timeline sections"), QColor(Qt::white), parent),
      m_manager(manager), m_timecode(timecode)
{
    m_heart = new HeartbeatDot(tint(), scheduler);
    header()->addBeforeSwitch(m_heart);
    addLinkFields(linkOf(manager), QStringLiteral("7400"), QStringLiteral("disguise sends showcontrol feedback here"),
                  QStringLiteral("disguise IP"), QStringLiteral("7401"), QStringLiteral("Follow Show fires transport here (disguise OSC input)"));
    addApplyButton();
    // disguise's own timecode as one of the network sources.
    auto* source = new QVBoxLayout;
    source->setSpacing(1);
    m_timecodeCheck = new QCheckBox(QStringLiteral("Also use as timecode source"), this);
    m_timecodeCheck->setFont(Typography::systemFont(11));
    // Without a timecode manager the box stays greyed out, and the rest of the card is built the
    // same way.
    m_timecodeCheck->setEnabled(m_timecode != nullptr);
    source->addWidget(m_timecodeCheck);
    QLabel* order = PreferenceWidgets::label(
        QStringLiteral("Follows the order in Timecode \u2192 Input \u2192 Source Priority (last by default)"),
        Typography::systemFont(9), Palette::tertiary(), this);
    order->setContentsMargins(22, 0, 0, 0);
    source->addWidget(order);
    settings()->addLayout(source);
    QColor strong = tint();
    strong.setAlphaF(0.9f);
    m_timecodeLine = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), strong, this);
    m_timecodeLine->setObjectName(QStringLiteral("disguiseTimecodeLine"));
    // Starts hidden and without text; refresh shows it once disguise's timecode is both enabled
    // and arriving.
    m_timecodeLine->hide();
    settings()->addWidget(m_timecodeLine);
    auto* label = new QVBoxLayout;
    label->setSpacing(2);
    label->addWidget(PreferenceWidgets::label(QStringLiteral("Section label from"), Typography::systemFont(11), Palette::primary(), this));
    m_labelAddress = new QLineEdit(this);
    m_labelAddress->setFont(Typography::monospacedFont(10));
    m_labelAddress->setPlaceholderText(QStringLiteral("/d3/showcontrol/currentsectionname"));
    label->addWidget(m_labelAddress);
    QLabel* help = PreferenceWidgets::label(
        QStringLiteral("Leave blank for the section name. Enter a full OSC address, or a word to match (e.g. \"tag\"), to take "
                       "the overlay label from a custom d3 output instead."),
        Typography::systemFont(9), Palette::tertiary(), this);
    help->setWordWrap(true);
    label->addWidget(help);
    settings()->addLayout(label);
    addLastMessageLine();
    // The steps are numbered 0 to 4. Four have fixed text and are set here; step 1 names the
    // listen port, so refresh fills it from the manager.
    addGuide(QStringLiteral("disguise Setup"), 5);
    setGuideStep(0, QStringLiteral("In disguise, open Transport \u2192 OSC and set it to ALWAYS send showcontrol feedback"));
    setGuideStep(2, QStringLiteral("Section changes are recorded as media cues. Play and stop show up in Events."));
    setGuideStep(3, QStringLiteral("To show a tag or cue number instead of the section name, emit it from d3 and name that "
                                   "address above"));
    setGuideStep(4, QStringLiteral("The heartbeat dot pulses while disguise's link is live"));

    connect(linkSwitch(), &ToggleSwitch::clicked, this, [this](bool on) {
        if (!m_manager)
            return;
        // The change restarts the link (enabledDidChange).
        m_manager->setEnabled(on);
    });
    // Every keystroke is the label address; no Return needed.
    connect(m_labelAddress, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited is sent for typing only, not for setText, so the copy back in refresh does
        // not write the address again.
        if (m_manager)
            m_manager->setCustomLabelAddress(text);
    });
    connect(m_timecodeCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (m_timecode)
            m_timecode->setDisguiseEnabled(on);
    });
    if (m_manager) {
        // A braced list in a range-for needs one common type, so this works only while the four
        // signals share a signature. A signal with other parameters needs its own connect.
        for (auto signal : {&DisguiseManager::statusChanged, &DisguiseManager::sectionChanged, &DisguiseManager::lastMessageChanged,
                            &DisguiseManager::heartbeat})
            connect(m_manager.data(), signal, this, &DisguisePreferencesSection::refresh);
    }
    if (m_timecode) {
        for (auto signal : {&NetworkTimecodeManager::disguiseEnabledChanged, &NetworkTimecodeManager::disguiseReceivingChanged,
                            &NetworkTimecodeManager::disguiseTimecodeChanged})
            connect(m_timecode.data(), signal, this, &DisguisePreferencesSection::refresh);
    }
    // Has to come last, because refresh uses the heart, the check box, the timecode line and the
    // address field without null tests.
    refresh();
}

// Reads the whole state on each signal instead of just the part that changed, so it can run at any
// time and as often as the heartbeat comes.
void DisguisePreferencesSection::refresh()
{
    if (!m_manager)
        return;
    showLinkState(*m_manager, m_manager->currentSection());
    m_heart->setAlive(m_manager->isConnected());
    m_heart->setTick(m_manager->heartbeatTick());
    // The label address is the link's own: a field being typed in keeps its text.
    if (!m_labelAddress->hasFocus() && m_labelAddress->text() != m_manager->customLabelAddress())
        m_labelAddress->setText(m_manager->customLabelAddress());
    if (m_timecode) {
        const QSignalBlocker blocker(m_timecodeCheck);
        m_timecodeCheck->setChecked(m_timecode->disguiseEnabled());
        // Both are needed: with the source enabled but nothing arriving, the line is hidden
        // instead of showing an old timecode.
        const bool shown = m_timecode->disguiseEnabled() && m_timecode->disguiseReceiving();
        m_timecodeLine->setVisible(shown);
        m_timecodeLine->setText(QStringLiteral("d3 TC: ") + m_timecode->disguiseTimecode());
    }
    setLastMessage(m_manager->lastMessage());
    setGuideStep(1, QStringLiteral("Point its OSC output at this computer's IP, port %1").arg(m_manager->listenPort()));
}

}  // namespace corvallet
