// The two pages the live notes server serves at "/": the PIN page and the
// notes page, held in the application's resources.

#include "notesserver/NotesServer.h"

#include "model/CrewLabels.h"
#include "platform/net/ByteStreamServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

namespace {
QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A JSON string literal that is also safe inside a <script> element.
QString scriptString(const QString& text)
{
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    return json.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

const QString& notesTemplate()
{
    static const QString text = resourceText(QStringLiteral(":/notes/notes.html"));
    return text;
}

const QString& iconTable()
{
    static const QString table = [] {
        const QByteArray bytes = [] {
            QFile file(QStringLiteral(":/notes/department-icons.json"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isObject())
            return QStringLiteral("{}");
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact)).replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    }();
    return table;
}
}  // namespace

QString NotesServer::pinPageHTML()
{
    static const QString text = resourceText(QStringLiteral(":/notes/pin.html"));
    return text;
}

QString NotesServer::notesPageHTML(const QString& pin) const
{
    QString page = notesTemplate();
    page.replace(QStringLiteral("__ROLE_OPTIONS__"), roleOptionsHTML(std::nullopt));
    // The PIN enters the script only as a JSON string (it is four digits
    // anyway: the setter takes nothing else).
    page.replace(QStringLiteral("__PIN_HEADER__"), pin.isEmpty() ? QString() : QStringLiteral(",'X-Pin':") + scriptString(pin));
    page.replace(QStringLiteral("__PIN_JSON__"), scriptString(pin));
    page.replace(QStringLiteral("__LUCIDE_ICONS__"), iconTable());
    page.replace(QStringLiteral("__EVENTS_URL__"),
                 scriptString(QStringLiteral("/events") + (pin.isEmpty() ? QString() : QStringLiteral("?pin=") + pin)));
    return page;
}

void NotesServer::servePage(const Connection& connection, bool authorised)
{
    QString page = authorised || pin().isEmpty() ? notesPageHTML(pin()) : pinPageHTML();
    page.replace(QStringLiteral("__CLIENT_BUILD__"), clientBuildStamp());
    sendResponse(connection, 200,
                 {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
                  {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store, must-revalidate")}},
                 page.toUtf8());
}

}  // namespace corvallet
