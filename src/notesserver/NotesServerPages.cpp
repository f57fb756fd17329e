// The two pages the live notes server serves at "/": the PIN page and the
// notes page, held in the application's resources.

#include "notesserver/NotesServer.h"

#include "model/CrewLabels.h"
#include "platform/net/ByteStreamServer.h"

#include <QFile>
#include <QJsonDocument>

namespace corvallet {

namespace {
QString resourceText(const QString& path)
{
    // A resource that cannot be opened gives the same empty string as an empty one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const QString& notesTemplate()
{
    // Read on the first call and kept until the process ends, so a caller has to copy it before
    // filling placeholders.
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
        // JSON reads "<\/" as "</", so the data is unchanged, but an icon text holding "</script>"
        // cannot end a script element the table is written into.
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

QString NotesServer::notesPageHTML() const
{
    // This copy takes the replacements; the kept template still holds its placeholders for the
    // next call.
    QString page = notesTemplate();
    page.replace(QStringLiteral("__ROLE_OPTIONS__"), roleOptionsHTML(std::nullopt));
    // The page carries no PIN: the session cookie the PIN page got carries
    // the device.
    page.replace(QStringLiteral("__LUCIDE_ICONS__"), iconTable());
    return page;
}

void NotesServer::servePage(const Connection& connection, bool authorised)
{
    // With no PIN set, the notes page goes to unauthorised connections too.
    QString page = authorised || pin().isEmpty() ? notesPageHTML() : pinPageHTML();
    // Filled in last: clientBuildStamp hashes the notes page while this placeholder is still in
    // it, so the stamp never depends on itself.
    page.replace(QStringLiteral("__CLIENT_BUILD__"), clientBuildStamp());
    sendResponse(connection, 200,
                 {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
                  {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store, must-revalidate")}},
                 page.toUtf8());
}

}  // namespace corvallet
