/*
 * Converts tracker-to-object bindings to and from JSON and target texts, groups them by tracker,
 * and proposes new ones by name. targetText and parseTarget are a pair: the "#c" form written by
 * the one is split by the other, and targetsByTracker hands out texts in that form. autoMatch
 * works on plain lists and returns a new list, leaving its inputs unchanged.
 */
#include "tracking/PSNBinding.h"

#include <QSet>

#include <algorithm>

namespace corvallet {

PSNBinding PSNBinding::readJson(const JsonReader& reader)
{
    PSNBinding binding;
    // A binding stored without an id gets a new random one on each reading, so two readings of it
    // do not compare equal.
    binding.id = reader.optionalUuid(u"id").value_or(QUuid::createUuid());
    // The fault is recorded and reading goes on, so one pass can report both missing keys.
    if (!reader.contains(u"psnTrackerID")) {
        reader.fail(u"psnTrackerID", QStringLiteral("required key is missing"));
    }
    binding.psnTrackerID = reader.integer64(u"psnTrackerID");
    if (!reader.contains(u"mvrObjectUUID")) {
        reader.fail(u"mvrObjectUUID", QStringLiteral("required key is missing"));
    }
    binding.mvrObjectUUID = reader.string(u"mvrObjectUUID");
    binding.psnTrackerName = reader.string(u"psnTrackerName");
    // A binding without this key counts as relative, the same default as the field has.
    binding.relative = reader.boolean(u"relative", true);
    binding.cornerIndex = reader.optionalInt(u"cornerIndex");
    return binding;
}

QString PSNBinding::targetText() const
{
    // Object "abc" alone gives "abc"; with corner 2 it gives "abc#c2".
    if (!cornerIndex)
        return mvrObjectUUID;
    return mvrObjectUUID + QStringLiteral("#c") + QString::number(*cornerIndex);
}

std::pair<QString, std::optional<int>> PSNBinding::parseTarget(const QString& text)
{
    // "abc#c2" gives "abc" and 2, "abc#cx" gives "abc" and no corner, and a text without "#c"
    // comes back whole.
    const qsizetype at = text.indexOf(QStringLiteral("#c"));
    if (at < 0)
        return {text, std::nullopt};
    const QString corner = text.mid(at + 2);
    bool digitsOnly = !corner.isEmpty();
    // toInt would also take a sign, so "#c-1" and "#c+1" are turned away here. Digits too large
    // for an int fail in toInt and give no corner either.
    for (const QChar c : corner)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const int index = digitsOnly ? corner.toInt(&ok) : 0;
    return {text.left(at), ok ? std::optional<int>(index) : std::nullopt};
}

QMap<qint64, QStringList> PSNBinding::targetsByTracker(const QList<PSNBinding>& bindings)
{
    QMap<qint64, QStringList> targets;
    for (const PSNBinding& binding : bindings) {
        // Skipped before the map is touched, because operator[] would create an empty entry for
        // the tracker.
        if (binding.mvrObjectUUID.isEmpty())
            continue;
        targets[binding.psnTrackerID].append(binding.targetText());
    }
    return targets;
}

QSet<qint64> PSNBinding::relativeTrackerIDs(const QList<PSNBinding>& bindings)
{
    QSet<qint64> ids;
    for (const PSNBinding& binding : bindings) {
        // One relative binding is enough to list the tracker, even if its other bindings are not
        // relative.
        if (binding.relative)
            ids.insert(binding.psnTrackerID);
    }
    return ids;
}

QList<PSNBinding> PSNBinding::autoMatch(const QList<Tracker>& trackers, const QList<SceneObject>& objects,
                                        const QList<PSNBinding>& current)
{
    QSet<qint64> boundTrackers;
    QSet<QString> boundObjects;
    for (const PSNBinding& binding : current) {
        boundTrackers.insert(binding.psnTrackerID);
        // The corner is not looked at: an object bound by one corner only counts as bound and gets
        // no automatic match.
        boundObjects.insert(binding.mvrObjectUUID);
    }
    QList<Tracker> sorted = trackers;
    // The order matters because each match takes an object away from the trackers after it; lower
    // ids choose first. Equal ids keep their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Tracker& a, const Tracker& b) { return a.id < b.id; });
    const auto keyOf = [](const QString& name) { return name.trimmed().toLower(); };

    QList<PSNBinding> result = current;
    for (const Tracker& tracker : std::as_const(sorted)) {
        if (boundTrackers.contains(tracker.id))
            continue;
        const QString key = keyOf(tracker.name);
        // An empty text is contained in every name, so a nameless tracker would match the first
        // free object; nameless objects are skipped below for the same reason.
        if (key.isEmpty() || objects.isEmpty())
            continue;
        for (const SceneObject& object : objects) {
            if (object.uuid.isEmpty() || boundObjects.contains(object.uuid))
                continue;
            const QString objectKey = keyOf(object.name);
            if (objectKey.isEmpty())
                continue;
            // Tracker "Truss 1" matches object "truss 10" because one key contains the other. The
            // first hit in the objects' order is taken, even if an equal name follows later.
            if (objectKey == key || key.contains(objectKey) || objectKey.contains(key)) {
                PSNBinding binding;
                binding.psnTrackerID = tracker.id;
                binding.psnTrackerName = tracker.name;
                binding.mvrObjectUUID = object.uuid;
                binding.relative = true;
                result.append(binding);
                // Both sets are updated at once, so a later tracker cannot take this object and a
                // repeated tracker id is not bound twice.
                boundTrackers.insert(tracker.id);
                boundObjects.insert(object.uuid);
                break;
            }
        }
    }
    return result;
}

QJsonObject PSNBinding::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("psnTrackerID"), static_cast<double>(psnTrackerID)},
        {QStringLiteral("psnTrackerName"), psnTrackerName},
        {QStringLiteral("mvrObjectUUID"), mvrObjectUUID},
        {QStringLiteral("relative"), relative},
    };
    // The key is written only when there is a corner; its absence means the whole object.
    if (cornerIndex) {
        object.insert(QStringLiteral("cornerIndex"), *cornerIndex);
    }
    return object;
}

}  // namespace corvallet
