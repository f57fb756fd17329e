#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/CompanionVariableLibrary.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace corvallet {

class LinkSettingsCard;

// The settings page of the show-control and media-server links: one card
// each for QLab, Pixera, disguise, Millumin, Companion, TheatreMix and the
// audio console, shown for the links the application has (the DMX record
// trigger and tally are edited in the Control category). Every link is off
// until switched on here.
class ShowControlPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Show Control"); }
    static QString tabSymbol() { return QStringLiteral("app.connected.to.app.below"); }
    // Whether the environment holds a link this page edits.
    static bool hasLinks(const Environment& env);

    explicit ShowControlPreferencesTab(const Environment& env, QWidget* parent = nullptr,
                                       CompanionVariableLibrary::OverlayTexts overlayTexts = {});

    // The card titled `title`, or none.
    LinkSettingsCard* card(const QString& title) const;
};

}  // namespace corvallet
