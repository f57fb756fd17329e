/*
 * Builds the Millumin card out of the base class's blocks and keeps it in step with the manager.
 * The constructor adds the fields, button, message line and guide, then connects the manager's
 * signals to refresh(), which rereads the manager and rewrites the texts that depend on it. The
 * switch goes the other way and writes only to the manager.
 */
#include "ui/preferences/MilluminPreferencesSection.h"

#include "links/MilluminManager.h"
#include "ui/kit/ToggleSwitch.h"

namespace corvallet {

MilluminPreferencesSection::MilluminPreferencesSection(MilluminManager* manager, QWidget* parent)
    : MediaServerSection(QStringLiteral("milluminSection"), QStringLiteral("\u25A3"), QStringLiteral("Millumin"),
                         QStringLiteral("board columns"), milluminTint(), parent),
      m_manager(manager)
{
    addLinkFields(linkOf(manager), QStringLiteral("5005"), QStringLiteral("Millumin sends feedback here"), QStringLiteral("Millumin IP"),
                  QStringLiteral("5000"), QStringLiteral("Follow Show fires columns here (Millumin's OSC input)"));
    addApplyButton();
    addLastMessageLine();
    addGuide(QStringLiteral("Millumin Setup"), 5);
    setGuideStep(0, QStringLiteral("In Millumin, open the Device manager (Ctrl+K) \u2192 \"OSC\" tab"));
    setGuideStep(1, QStringLiteral("Enable \"API feedback\""));
    setGuideStep(3, QStringLiteral("Millumin and Corvallet must be on the same local network"));
    setGuideStep(4, QStringLiteral("Launching a board column during recording is captured as a media cue"));

    connect(linkSwitch(), &ToggleSwitch::clicked, this, [this](bool on) {
        if (!m_manager)
            return;
        // The change restarts the link (enabledDidChange).
        m_manager->setEnabled(on);
    });
    if (m_manager) {
        connect(m_manager.data(), &MilluminManager::statusChanged, this, &MilluminPreferencesSection::refresh);
        connect(m_manager.data(), &MilluminManager::columnChanged, this, &MilluminPreferencesSection::refresh);
        connect(m_manager.data(), &MilluminManager::lastMessageChanged, this, &MilluminPreferencesSection::refresh);
    }
    // Gives the card its first texts, since no signal has fired yet. It must follow the addX calls
    // above, because refresh() writes into the labels they create.
    refresh();
}

void MilluminPreferencesSection::refresh()
{
    // The QPointer turns null once the manager is destroyed, and the card then keeps its last
    // texts.
    if (!m_manager)
        return;
    const QString column = m_manager->lastColumnName();
    // While listening, a column named "Act 2" gives the trailing text "last: Act 2"; otherwise the
    // trailing text is empty.
    showLinkState(*m_manager, m_manager->isListening() && !column.isEmpty() ? QStringLiteral("last: ") + column : QString());
    setLastMessage(m_manager->lastMessage());
    setGuideStep(2, QStringLiteral("Point its OSC output at this computer's IP, port %1. Millumin defaults to 8000, which "
                                   "Corvallet's console OSC input already uses, so change it to match")
                        .arg(m_manager->listenPort()));
}

}  // namespace corvallet
