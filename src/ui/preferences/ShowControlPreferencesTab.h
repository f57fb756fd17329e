#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "ui/environment/Environment.h"
#include "ui/preferences/CompanionVariableLibrary.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace corvallet {

class CompanionPreferencesTab;
class LinkSettingsCard;

// The settings page of the control links: Companion (its own tab widget,
// polling, feedback and variable library) and one card each for the DMX
// record trigger and tally, shown for the links the application has.
// Consoles and media servers have their device pages. Every link is off
// until switched on here.
class ShowControlPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Show Control"); }
    static QString tabSymbol() { return QStringLiteral("app.connected.to.app.below"); }
    // Whether the environment holds a link this page edits.
    static bool hasLinks(const Environment& env);

    // The interfaces the DMX links offer for sACN multicast; none: this
    // computer's (read again whenever the card refreshes).
    using InterfaceLister = std::function<QList<NetworkInterfaceOption>()>;

    explicit ShowControlPreferencesTab(const Environment& env, QWidget* parent = nullptr,
                                       InterfaceLister listInterfaces = {},
                                       CompanionVariableLibrary::OverlayTexts overlayTexts = {});

    // The card titled `title`, or none.
    LinkSettingsCard* card(const QString& title) const;
    CompanionPreferencesTab* companionTab() const { return m_companion; }

private:
    CompanionPreferencesTab* m_companion = nullptr;
};

}  // namespace corvallet
