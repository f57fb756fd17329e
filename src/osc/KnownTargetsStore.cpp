/*
 * Holds the remembered hosts in memory and mirrors them to the user defaults as JSON. A sighting
 * passes through record(), which drops quick repeats, then setTargets(), which replaces the list
 * and signals, then saveSoon(), which writes at once or books one delayed write. save() does the
 * storing and restarts the interval that saveSoon() measures. The constructor reads the same key
 * back, so encode() and decode() must agree on names and types.
 */
#include "osc/KnownTargetsStore.h"

#include "foundation/Json.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCSettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvallet {

KnownTargetsStore& KnownTargetsStore::shared()
{
    static KnownTargetsStore* instance = new KnownTargetsStore(UserDefaults::standard());
    return *instance;
}

KnownTargetsStore::KnownTargetsStore(UserDefaults& defaults, WallClock wall, QObject* parent, Scheduler* scheduler)
    : QObject(parent)
    , m_defaults(defaults)
    , m_wall(wall ? std::move(wall) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_scheduler(scheduler ? *scheduler : mainThreadScheduler())
{
    if (const auto data = m_defaults.dataValue(QString::fromLatin1(OSCSettingsKeys::knownTargets))) {
        if (auto list = decode(*data)) {
            // The list runs newest first, so the cut drops the oldest entries.
            if (list->size() > KnownTargets::maxTargets)
                list->resize(KnownTargets::maxTargets);
            m_targets = std::move(*list);
        }
    }
}

void KnownTargetsStore::setTargets(const QList<KnownTarget>& targets)
{
    if (targets == m_targets)
        return;
    // Replaced before the signal goes out, so a slot that reads targets() gets the new list.
    m_targets = targets;
    emit targetsChanged();
}

void KnownTargetsStore::record(const QString& host, KnownTargetKind kind, const std::optional<QString>& label)
{
    const QDateTime now = m_wall();
    const auto normalized = KnownTargets::normalizedHost(host);
    if (!normalized)
        return;
    for (const KnownTarget& t : m_targets) {
        if (t.host.compare(*normalized, Qt::CaseInsensitive) != 0)
            continue;
        // An eos host seen at 12:00:00 and reported as other at 12:00:59 is skipped, its label
        // included; at 12:01:00 it is merged again. A different named kind goes through at once.
        if ((kind == KnownTargetKind::other || kind == t.kind) && t.lastSeen.msecsTo(now) < 60'000)
            return;
        break;
    }
    setTargets(KnownTargets::merging(m_targets, *normalized, kind, label, now));
    saveSoon();
}

KnownTargetsStore::~KnownTargetsStore()
{
    // Cancelling also keeps the booked callback, which captures this, from running once the object
    // is gone.
    if (m_saveWork.cancel())
        save();
}

void KnownTargetsStore::saveSoon()
{
    if (m_saveWork.isPending())
        return;
    const std::chrono::nanoseconds now = m_scheduler.clock().now();
    if (!m_savedAt || now - *m_savedAt >= saveInterval) {
        save();
        return;
    }
    // With a write at 10 s and a sighting at 10.5 s the delay is 1.5 s. The callback encodes the
    // list as it stands at 12 s, so sightings in between need no booking of their own.
    m_saveWork = m_scheduler.schedule(*m_savedAt + saveInterval - now, [this] {
        // This work has already started, so its handle is dropped before save() calls cancel().
        m_saveWork = DelayedWork();
        save();
    });
}

void KnownTargetsStore::save()
{
    m_saveWork.cancel();
    m_saveWork = DelayedWork();
    m_savedAt = m_scheduler.clock().now();
    m_defaults.set(QString::fromLatin1(OSCSettingsKeys::knownTargets), encode(m_targets));
}

QByteArray KnownTargetsStore::encode(const QList<KnownTarget>& targets)
{
    QJsonArray array;
    for (const KnownTarget& t : targets) {
        QJsonObject o;
        o.insert(QStringLiteral("host"), t.host);
        if (t.port)
            o.insert(QStringLiteral("port"), int(*t.port));
        o.insert(QStringLiteral("kind"), KnownTargets::rawValue(t.kind));
        o.insert(QStringLiteral("label"), t.label);
        o.insert(QStringLiteral("lastSeen"), secondsSince2001(t.lastSeen));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one malformed entry rejects the whole list. Only the port may be missing or
// null.
std::optional<QList<KnownTarget>> KnownTargetsStore::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<KnownTarget> result;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue host = o.value(QStringLiteral("host"));
        const QJsonValue kindText = o.value(QStringLiteral("kind"));
        const QJsonValue label = o.value(QStringLiteral("label"));
        const QJsonValue lastSeen = o.value(QStringLiteral("lastSeen"));
        const QJsonValue port = o.value(QStringLiteral("port"));
        if (!host.isString() || !kindText.isString() || !label.isString() || !lastSeen.isDouble())
            return std::nullopt;
        const auto kind = KnownTargets::kindFromRawValue(kindText.toString());
        const auto date = dateFromSecondsSince2001(lastSeen.toDouble());
        if (!kind || !date)
            return std::nullopt;
        KnownTarget t{host.toString(), std::nullopt, *kind, label.toString(), *date};
        if (!port.isUndefined() && !port.isNull()) {
            // -1 comes back for a value that is not a number and fails the range test. 8000
            // passes; 8000.5, 70000 and "8000" are refused.
            const double p = port.toDouble(-1);
            if (!port.isDouble() || p < 0 || p > 65535 || p != std::floor(p))
                return std::nullopt;
            t.port = std::uint16_t(p);
        }
        result.append(t);
    }
    return result;
}

}  // namespace corvallet
