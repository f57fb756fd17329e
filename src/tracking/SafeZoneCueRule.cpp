#include "tracking/SafeZoneCueRule.h"

namespace corvallet {

SafeZoneCueRule SafeZoneCueRule::readJson(const JsonReader& reader)
{
    SafeZoneCueRule rule;
    for (QStringView key : {u"id", u"cueNumber", u"zoneID", u"action"}) {
        if (!reader.contains(key)) {
            reader.fail(key, QStringLiteral("required key is missing"));
        }
    }
    rule.id = reader.uuid(u"id");
    rule.cueNumber = reader.real(u"cueNumber");
    rule.zoneID = reader.uuid(u"zoneID");
    const QString action = reader.string(u"action");
    if (action == QLatin1String("deactivate")) {
        rule.action = Action::deactivate;
    } else if (action == QLatin1String("activate")) {
        rule.action = Action::activate;
    } else if (reader.contains(u"action")) {
        reader.fail(u"action", QStringLiteral("unknown action \"%1\"").arg(action));
    }
    return rule;
}

QJsonObject SafeZoneCueRule::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("cueNumber"), cueNumber},
        {QStringLiteral("zoneID"), uuidText(zoneID)},
        {QStringLiteral("action"),
         action == Action::activate ? QStringLiteral("activate") : QStringLiteral("deactivate")},
    };
}

}  // namespace corvallet
