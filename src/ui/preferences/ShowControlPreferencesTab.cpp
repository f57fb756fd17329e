/*
 * Builds the settings page for the links present in the environment: the Companion tab first, then
 * a card for the DMX trigger and one for the tally. A null pointer in the environment leaves its
 * section out, and hasLinks() tests the same three pointers. Each card's title doubles as its
 * object name, which is how card() finds it later.
 */
#include "ui/preferences/ShowControlPreferencesTab.h"

#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/preferences/LinkSettingsCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/ShowControlLinks.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

bool ShowControlPreferencesTab::hasLinks(const Environment& env)
{
    return env.companion || env.dmxTrigger || env.dmxTally;
}

ShowControlPreferencesTab::ShowControlPreferencesTab(const Environment& env, QWidget* parent, InterfaceLister listInterfaces,
                                                     CompanionVariableLibrary::OverlayTexts overlayTexts)
    : QWidget(parent)
{
    if (!listInterfaces)
        listInterfaces = [] { return listNetworkInterfaces(); };
    setObjectName(QStringLiteral("showControlPreferences"));
    const PreferenceWidgets::Page page = PreferenceWidgets::headedPage(
        this, QStringLiteral("Show control"),
        QStringLiteral("Bitfocus Companion and the DMX record trigger and tally. Each link is off until switched on "
                       "here; consoles and media servers have pages of their own."));
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;
    // Takes the link by value and moves its closures into the card. The reference captures are
    // fine because the lambda is only called inside this constructor.
    auto add = [&](const QString& title, const QString& toggle, LinkSettingsCard::Link link) {
        auto* card = new LinkSettingsCard(title, toggle, std::move(link), content);
        card->setObjectName(title);
        column->addWidget(card);
    };
    // Companion: variable polling, state feedback and the variable library.
    if (env.companion) {
        m_companion = new CompanionPreferencesTab(env, std::move(overlayTexts), content);
        column->addWidget(m_companion);
    }
    if (env.dmxTrigger)
        add(QStringLiteral("DMX record trigger"), QStringLiteral("Start and stop takes from a DMX channel"),
            showControlDMXTrigger(env.dmxTrigger, listInterfaces));
    if (env.dmxTally)
        add(QStringLiteral("DMX record tally"), QStringLiteral("Send the recording state on a DMX channel"),
            showControlDMXTally(env.dmxTally, listInterfaces));
    // Takes up the spare height, so the cards stay together at the top.
    column->addStretch(1);
    page.scroll->setWidget(content);
}

LinkSettingsCard* ShowControlPreferencesTab::card(const QString& title) const
{
    // Searches all descendants, since the cards sit inside the scroll area's content. Changing a
    // title above changes the text to ask for here; an unknown one gives null.
    return findChild<LinkSettingsCard*>(title);
}

}  // namespace corvallet
