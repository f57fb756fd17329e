#pragma once

#include <QByteArray>
#include <QString>

namespace corvallet {

// The stage display server's pages, from resources/stagedisplay. The PIN and
// the accent colour are the only values written into them, and each goes in
// escaped for where it lands (a script string, a CSS value), so a PIN of any
// characters cannot end the script or the page.
namespace CorvalletLivePages {

// What the display page starts with for one screen: its content mode, sound
// profile and show-audio values (raw texts, written only when they are one of
// the known ones) and its name (HTML-escaped).
struct ScreenValues {
    QString mode = QStringLiteral("full");
    QString sound = QStringLiteral("silent");
    bool showAudio = false;
    int volume = 70;
    QString name;
};

QByteArray displayPage(const QString& pin, const QString& accentHex, const ScreenValues& screen = {});
QByteArray waitingPage(const QString& pin, const QString& accentHex);
QByteArray messagingPage(const QString& pin, const QString& accentHex);
QByteArray blockedPage();

// A JavaScript string literal (with its quotes) safe inside a <script>
// element: every character outside plain letters, digits, space and a few
// marks written as \uXXXX.
QByteArray scriptString(const QString& text);
// The value of the identity cookie for an id ("qv_display=<id>; Max-Age=...")
// when the id is cookie-safe (1 to 64 letters, digits and "-", not a direct
// display); empty otherwise.
QByteArray cookieHeaderValue(const QString& id);

}  // namespace CorvalletLivePages

}  // namespace corvallet
