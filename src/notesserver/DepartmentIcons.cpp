/*
 * Turns icon names into complete SVG documents and narrows the list of names by a typed query. The
 * name list is compiled in, while the drawing markup comes from a JSON resource read on first use
 * and kept for the rest of the run. The two are not checked against each other, so a listed name
 * without markup shows up only as an empty result from the SVG builder.
 */
#include "notesserver/DepartmentIcons.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvallet::DepartmentIcons {

namespace {
const QHash<QString, QString>& glyphTable()
{
    // The lambda runs once, on the first call, so a resource that can't be opened or parsed leaves
    // the table empty for the whole run.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> glyphs;
        QFile file(QStringLiteral(":/notes/department-icons.json"));
        if (!file.open(QIODevice::ReadOnly))
            return glyphs;
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            glyphs.insert(it.key(), it.value().toString());
        return glyphs;
    }();
    return table;
}
}  // namespace

// Keep new entries lowercase: filtered() lowercases the query but not the names. Its matches also
// come back in this order.
const QStringList& names()
{
    static const QStringList list{
        QStringLiteral("lightbulb"),      QStringLiteral("sun"),         QStringLiteral("moon-star"),
        QStringLiteral("sparkles"),       QStringLiteral("zap"),         QStringLiteral("plug"),
        QStringLiteral("lamp-desk"),      QStringLiteral("flashlight"),  QStringLiteral("volume-2"),
        QStringLiteral("speaker"),        QStringLiteral("headphones"),  QStringLiteral("mic"),
        QStringLiteral("music"),          QStringLiteral("music-2"),     QStringLiteral("radio"),
        QStringLiteral("guitar"),         QStringLiteral("piano"),       QStringLiteral("video"),
        QStringLiteral("clapperboard"),   QStringLiteral("monitor"),     QStringLiteral("tv"),
        QStringLiteral("film"),           QStringLiteral("camera"),      QStringLiteral("image"),
        QStringLiteral("settings"),       QStringLiteral("settings-2"),  QStringLiteral("cog"),
        QStringLiteral("fan"),            QStringLiteral("wrench"),      QStringLiteral("hammer"),
        QStringLiteral("move-vertical"),  QStringLiteral("move-horizontal"), QStringLiteral("link"),
        QStringLiteral("scissors"),       QStringLiteral("flame"),       QStringLiteral("wind"),
        QStringLiteral("snowflake"),      QStringLiteral("droplet"),     QStringLiteral("cloud-fog"),
        QStringLiteral("clipboard-list"), QStringLiteral("list-checks"), QStringLiteral("users"),
        QStringLiteral("user"),           QStringLiteral("drama"),       QStringLiteral("shirt"),
        QStringLiteral("package"),        QStringLiteral("footprints"),  QStringLiteral("paintbrush"),
        QStringLiteral("palette"),        QStringLiteral("brush"),       QStringLiteral("bell"),
        QStringLiteral("megaphone"),      QStringLiteral("flag"),        QStringLiteral("tag"),
        QStringLiteral("star"),           QStringLiteral("triangle-alert"), QStringLiteral("badge-check"),
        QStringLiteral("eye"),            QStringLiteral("hand"),        QStringLiteral("antenna"),
        QStringLiteral("phone"),          QStringLiteral("mail"),        QStringLiteral("sticky-note"),
    };
    return list;
}

// Only spaces and tabs at the ends are dropped: "  Music\t" becomes "music" and finds "music" and
// "music-2". A space inside the query stays and matches nothing, since no name holds one.
QStringList filtered(const QString& query)
{
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && (query[begin] == QLatin1Char(' ') || query[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (query[end - 1] == QLatin1Char(' ') || query[end - 1] == QLatin1Char('\t')))
        --end;
    const QString needle = query.mid(begin, end - begin).toLower();
    if (needle.isEmpty())
        return names();
    QStringList found;
    for (const QString& name : names())
        if (name.contains(needle))
            found.append(name);
    return found;
}

// An empty result stands for the default: "mic" with default "mic" gives empty, "sun" with default
// "mic" gives "sun".
QString selectionFor(const QString& chosen, const QString& defaultName)
{
    return chosen == defaultName ? QString() : chosen;
}

QString markup(const QString& name)
{
    // An unknown name yields an empty string, with no entry added to the table.
    return glyphTable().value(name);
}

QByteArray svg(const QString& name, const QColor& color)
{
    const QString inner = markup(name);
    if (inner.isEmpty())
        return {};
    // Both values go into one arg() call, so a "%1" inside the markup would not be replaced, as it
    // could be with chained calls. HexRgb drops the colour's alpha.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
                          "fill=\"none\" stroke=\"%1\" stroke-width=\"2\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\">%2</svg>")
        .arg(color.name(QColor::HexRgb), inner)
        .toUtf8();
}

}  // namespace corvallet::DepartmentIcons
