/*
 * Reads and writes rules that switch zones at cues, and works out which zones are on at a given
 * cue by replaying the rules in cue order.
 */
#include "tracking/SafeZoneCueRule.h"

#include <algorithm>
#include <cmath>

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
        // A missing action was recorded above, so just an unknown word is reported here; in both
        // cases the rule keeps activate.
        reader.fail(u"action", QStringLiteral("unknown action \"%1\"").arg(action));
    }
    return rule;
}

// With zone A activated at cue 1 and deactivated at cue 5, cue 3 gives A and cue 5 gives an empty
// set.
QSet<QUuid> SafeZoneCueRule::activeZoneIDs(const QList<SafeZoneCueRule>& rules, double cueNumber)
{
    QList<const SafeZoneCueRule*> kept;
    for (const SafeZoneCueRule& rule : rules) {
        if (rule.cueNumber <= cueNumber)
            kept.append(&rule);
    }
    // NaN numbers are gone by now, as the ordering needs. Of two rules for one zone at the same
    // cue, the later in the list decides.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SafeZoneCueRule* a, const SafeZoneCueRule* b) { return a->cueNumber < b->cueNumber; });
    QSet<QUuid> active;
    for (const SafeZoneCueRule* rule : kept) {
        if (rule->action == Action::activate)
            active.insert(rule->zoneID);
        else
            active.remove(rule->zoneID);
    }
    return active;
}

QJsonObject SafeZoneCueRule::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        // A cue number JSON cannot hold is written as 0.
        {QStringLiteral("cueNumber"), std::isfinite(cueNumber) ? cueNumber : 0.0},
        {QStringLiteral("zoneID"), uuidText(zoneID)},
        {QStringLiteral("action"),
         action == Action::activate ? QStringLiteral("activate") : QStringLiteral("deactivate")},
    };
}

}  // namespace corvallet
