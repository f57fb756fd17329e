#pragma once

#include <QByteArray>
#include <QString>

namespace corvallet {

// The stage display server's pages, from resources/stagedisplay. Each value
// written into them goes in escaped for where it lands (a script string, a
// CSS value), so a value of any characters cannot end the script or the page.
// The PIN goes only into the messaging page, which is served only to a
// request that gave the PIN; a display page carries its screen's token
// instead, and the waiting page carries neither.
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

// `screenToken`: the token the page adds to each of its requests
// (CorvalletLiveServer::screenToken), never the PIN.
QByteArray displayPage(const QString& screenToken, const QString& accentHex, const ScreenValues& screen = {});
QByteArray waitingPage(const QString& accentHex);
QByteArray messagingPage(const QString& accentHex);
// The form that asks for the PIN before the messaging page is served;
// `refused` says the PIN given was wrong.
QByteArray pinPage(const QString& accentHex, bool refused);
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
