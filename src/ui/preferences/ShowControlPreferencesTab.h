#pragma once

#include "ui/environment/Environment.h"

#include <QString>
#include <QWidget>

namespace corvallet {

class LinkSettingsCard;

// The settings page of the show-control and media-server links: one card
// each for QLab, Pixera, disguise, Millumin, Companion, TheatreMix, the audio
// console and the DMX record trigger and tally, shown for the links the
// application has. Every link is off until switched on here.
class ShowControlPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Show Control"); }
    static QString tabSymbol() { return QStringLiteral("app.connected.to.app.below"); }
    // Whether the environment holds a link this page edits.
    static bool hasLinks(const Environment& env);

    explicit ShowControlPreferencesTab(const Environment& env, QWidget* parent = nullptr);

    // The card titled `title`, or none.
    LinkSettingsCard* card(const QString& title) const;
};

}  // namespace corvallet
