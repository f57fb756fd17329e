/*
 * Builds the pages by loading a template from the Qt resources and replacing its {{...}} markers
 * with bytes. livePageTemplate reads the raw text, liveFilled adds the accent colour and the
 * shared refusal script, and the page functions then fill the markers of their own template.
 * Replacement copies bytes as they are, so escaping or checking has to happen before each value
 * goes in. Nothing is kept between calls except constant lists and the colour pattern.
 */
#include "stagedisplay/CorvalletLivePages.h"

#include "stagedisplay/OperatorMessagePreset.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace corvallet {

namespace {

QByteArray livePageTemplate(const char* name)
{
    QFile file(QStringLiteral(":/stagedisplay/") + QLatin1String(name));
    // A template that cannot be opened gives a bare titled page; it holds no markers, so the later
    // replacements change nothing in it.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<!doctype html><title>Stage Display</title>");
    return file.readAll();
}

QByteArray liveFilled(const char* name, const QString& accentHex)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // The accent lands in the page unescaped, so it has to match the pattern first: "#12ab9F"
    // passes, while "#fff" or a colour name gives the default.
    const QString accent = colour.match(accentHex).hasMatch() ? accentHex : QStringLiteral("#ff9f2d");
    QByteArray page = livePageTemplate(name);
    page.replace("{{ACCENT}}", accent.toLatin1());
    // The script every page with a stream shares: what a refusal says.
    if (page.contains("{{WHY_REFUSED}}"))
        page.replace("{{WHY_REFUSED}}", livePageTemplate("refused.js"));
    return page;
}

}  // namespace

QByteArray CorvalletLivePages::scriptString(const QString& text)
{
    QByteArray out = "\"";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' '
                           || u == '-' || u == '_' || u == '.';
        if (plain)
            out += char(u);
        else
            out += "\\u" + QByteArray::number(int(u), 16).rightJustified(4, '0');
    }
    out += "\"";
    return out;
}

QByteArray CorvalletLivePages::displayPage(const QString& screenToken, const QString& accentHex, const ScreenValues& screen)
{
    // These texts must match CorvalletLiveServer::contentModeName; a mode missing here is shown as
    // "full".
    static const QStringList modes{QStringLiteral("full"), QStringLiteral("cameraOnly"), QStringLiteral("greenRoom"),
                                   QStringLiteral("messagesOnly"), QStringLiteral("cueOnly"), QStringLiteral("clock"),
                                   QStringLiteral("countdown")};
    static const QStringList sounds{QStringLiteral("silent"), QStringLiteral("chime"), QStringLiteral("chimeAndTTS")};
    QByteArray page = liveFilled("display.html", accentHex);
    page.replace("{{TOKEN}}", scriptString(screenToken));
    page.replace("{{MODE}}", (modes.contains(screen.mode) ? screen.mode : QStringLiteral("full")).toLatin1());
    page.replace("{{SOUND}}", (sounds.contains(screen.sound) ? screen.sound : QStringLiteral("silent")).toLatin1());
    page.replace("{{SHOWAUDIO}}", screen.showAudio ? "1" : "0");
    page.replace("{{VOLUME}}", QByteArray::number(std::clamp(screen.volume, 0, 100)));
    // Filled last, so a screen name that itself contains a marker such as {{TOKEN}} stays as
    // typed.
    page.replace("{{NAME}}", screen.name.toHtmlEscaped().toUtf8());
    return page;
}

QByteArray CorvalletLivePages::waitingPage(const QString& accentHex)
{
    return liveFilled("waiting.html", accentHex);
}

QByteArray CorvalletLivePages::messagingPage(const QString& accentHex)
{
    QJsonArray presets;
    for (const OperatorMessagePreset& preset : OperatorMessagePreset::builtIn())
        presets.append(QJsonObject{{QStringLiteral("id"), preset.id},
                                   {QStringLiteral("label"), preset.buttonLabel},
                                   {QStringLiteral("color"), preset.colorHex},
                                   {QStringLiteral("toggle"), preset.isToggle}});
    // In this JSON "<" can occur only inside a string, where the escape below reads back as the
    // same character.
    QByteArray json = QJsonDocument(presets).toJson(QJsonDocument::Compact);
    // Nothing in it may end the script element.
    json.replace("<", "\\u003c");
    QByteArray page = liveFilled("messaging.html", accentHex);
    page.replace("{{PRESETS}}", json);
    return page;
}

QByteArray CorvalletLivePages::pinPage(const QString& accentHex, bool refused)
{
    QByteArray page = liveFilled("pin.html", accentHex);
    // Without a refusal the marker is replaced by nothing, so the form shows no note.
    page.replace("{{NOTE}}", refused ? QByteArrayLiteral("That PIN is not right.") : QByteArray());
    return page;
}

QByteArray CorvalletLivePages::blockedPage()
{
    // Sent as stored: no accent or other marker is filled in this page.
    return livePageTemplate("blocked.html");
}

}  // namespace corvallet
