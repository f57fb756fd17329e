/*
 * Maps application events and argument kinds to their stored texts, and converts OSC actions with
 * their arguments to and from JSON. One table of events feeds the event list, the titles and the
 * lookups in both directions. An action reads its arguments through the argument's own reader, and
 * a stored event that is not recognised leaves the action loaded but switched off.
 */
#include "model/ProjectOSCAction.h"

#include <QJsonArray>

#include <array>

namespace corvallet {

namespace {

struct EventRow {
    ProjectOSCEvent event;
    const char* raw;
    const char* title;
};

// The rows must stay in the order of the enum, because rawValue and title use the enum value as an
// index: recordStart is 4 and picks the fifth row. A new event needs a row at the matching place
// and a larger array size.
constexpr std::array<EventRow, 6> kEvents{{
    {ProjectOSCEvent::switchToPlayback, "switchToPlayback", "Switch to Playback tab"},
    {ProjectOSCEvent::switchToLive, "switchToLive", "Switch to Live tab"},
    {ProjectOSCEvent::playbackStart, "playbackStart", "Playback starts playing"},
    {ProjectOSCEvent::playbackStop, "playbackStop", "Playback stops"},
    {ProjectOSCEvent::recordStart, "recordStart", "Recording starts"},
    {ProjectOSCEvent::recordStop, "recordStop", "Recording stops"},
}};

}  // namespace

const QList<ProjectOSCEvent>& allProjectOSCEvents()
{
    // Filled once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const QList<ProjectOSCEvent> all = [] {
        QList<ProjectOSCEvent> list;
        for (const auto& row : kEvents)
            list.append(row.event);
        return list;
    }();
    return all;
}

QString rawValue(ProjectOSCEvent event)
{
    return QString::fromLatin1(kEvents[static_cast<size_t>(event)].raw);
}

std::optional<ProjectOSCEvent> projectOSCEventFromRawValue(QStringView text)
{
    // The comparison is exact, including case: "recordStart" is found, "RecordStart" gives none.
    for (const auto& row : kEvents) {
        if (text == QLatin1String(row.raw))
            return row.event;
    }
    return std::nullopt;
}

QString title(ProjectOSCEvent event)
{
    return QString::fromLatin1(kEvents[static_cast<size_t>(event)].title);
}

QString ProjectOSCArg::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::intValue:
        return QStringLiteral("int");
    case Kind::floatValue:
        return QStringLiteral("float");
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path.
    case Kind::stringValue:
        break;
    }
    return QStringLiteral("string");
}

std::optional<ProjectOSCArg::Kind> ProjectOSCArg::kindFromRawValue(QStringView text)
{
    if (text == u"int")
        return Kind::intValue;
    if (text == u"float")
        return Kind::floatValue;
    if (text == u"string")
        return Kind::stringValue;
    return std::nullopt;
}

QJsonObject ProjectOSCArg::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("kind"), rawValue(kind)},
                       {QStringLiteral("text"), text}};
}

ProjectOSCArg ProjectOSCArg::readJson(const JsonReader& r)
{
    ProjectOSCArg arg;
    arg.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    if (auto kind = r.optionalString(u"kind")) {
        // An unknown kind is reported, and the argument keeps its default kind, a string.
        if (auto known = kindFromRawValue(*kind))
            arg.kind = *known;
        else
            r.fail(u"kind", QStringLiteral("unknown argument kind \"%1\"").arg(kind->left(64)));
    }
    arg.text = r.string(u"text");
    return arg;
}

bool ProjectOSCAction::hasPlaceholder() const
{
    // One "<" is enough in the address, whereas an argument needs both signs: "/cue/<n" counts as
    // an address, "<n" as an argument text does not. The order of the two signs in an argument is
    // not looked at.
    if (address.contains(QLatin1Char('<')))
        return true;
    for (const auto& arg : args) {
        if (arg.text.contains(QLatin1Char('<')) && arg.text.contains(QLatin1Char('>')))
            return true;
    }
    return false;
}

QJsonObject ProjectOSCAction::toJson() const
{
    QJsonArray arguments;
    for (const auto& arg : args)
        arguments.append(arg.toJson());
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("event"), rawValue(event)},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("label"), label},
        {QStringLiteral("address"), address},
        {QStringLiteral("args"), arguments},
    };
    // An unset host, port or delay has no key at all, which keeps it distinct from a stored value
    // such as a delay of 0.
    if (host)
        out.insert(QStringLiteral("host"), *host);
    if (port)
        out.insert(QStringLiteral("port"), static_cast<int>(*port));
    if (delayMs)
        out.insert(QStringLiteral("delayMs"), *delayMs);
    return out;
}

ProjectOSCAction ProjectOSCAction::readJson(const JsonReader& r)
{
    ProjectOSCAction action;
    action.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    const QJsonObject& object = r.object();
    // A missing event is treated differently from an unreadable one: the action keeps the default
    // event, playbackStart, and its stored enabled state counts.
    if (!object.contains(QLatin1String("event"))) {
        action.enabled = r.boolean(u"enabled", true);
    } else {
        const QJsonValue stored = object.value(QLatin1String("event"));
        // Taken from the plain JSON object, so a value that is not a string, null included, ends
        // up as none just like an unknown name and leads to the switched-off branch.
        const auto event = stored.isString() ? projectOSCEventFromRawValue(stored.toString()) : std::nullopt;
        if (event) {
            action.event = *event;
            action.enabled = r.boolean(u"enabled", true);
        } else {
            // An event this version cannot fire must not fire something else.
            action.event = ProjectOSCEvent::playbackStart;
            // Set regardless of the stored flag. The event above is only a filler, and an enabled
            // action would fire on it.
            action.enabled = false;
            r.boolean(u"enabled", true);  // still type-checked
        }
    }
    action.label = r.string(u"label");
    action.host = r.optionalString(u"host");
    // Read as 64 bits so that the range test sees the full number before it is narrowed: 65536
    // cast straight to 16 bits would become 0. A port out of range is reported and stays unset.
    if (auto port = r.optionalInt64(u"port")) {
        if (*port < 0 || *port > 65535)
            r.fail(u"port", QStringLiteral("port %1 is outside 0 to 65535").arg(*port));
        else
            action.port = static_cast<std::uint16_t>(*port);
    }
    action.address = r.string(u"address", QStringLiteral("/"));
    action.args = r.array(u"args", [](const JsonValueReader& v) { return ProjectOSCArg::readJson(v.toObject()); });
    action.delayMs = r.optionalInt(u"delayMs");
    return action;
}

}  // namespace corvallet
