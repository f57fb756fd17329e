#include "stagedisplay/CorvalletLivePages.h"

#include <QFile>
#include <QRegularExpression>

namespace corvallet {

namespace {

QByteArray livePageTemplate(const char* name)
{
    QFile file(QStringLiteral(":/stagedisplay/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<!doctype html><title>Stage Display</title>");
    return file.readAll();
}

QByteArray liveFilled(const char* name, const QString& pin, const QString& accentHex)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString accent = colour.match(accentHex).hasMatch() ? accentHex : QStringLiteral("#ff9f2d");
    QByteArray page = livePageTemplate(name);
    page.replace("{{PIN}}", CorvalletLivePages::scriptString(pin));
    page.replace("{{ACCENT}}", accent.toLatin1());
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

QByteArray CorvalletLivePages::displayPage(const QString& pin, const QString& accentHex)
{
    return liveFilled("display.html", pin, accentHex);
}

QByteArray CorvalletLivePages::waitingPage(const QString& pin, const QString& accentHex)
{
    return liveFilled("waiting.html", pin, accentHex);
}

QByteArray CorvalletLivePages::messagingPage(const QString& pin, const QString& accentHex)
{
    return liveFilled("messaging.html", pin, accentHex);
}

QByteArray CorvalletLivePages::blockedPage()
{
    return livePageTemplate("blocked.html");
}

}  // namespace corvallet
