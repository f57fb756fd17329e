/*
 * Keeps the user's messages in memory and mirrors them to the settings as one JSON array. The
 * constructor reads the stored list entry by entry, so one bad entry does not cost the others.
 * Afterwards `m_presets` is the working copy: `addPreset()` changes it, saves and signals, while
 * `setPresets()` only replaces it and signals, leaving the caller to call `save()`. `save()`
 * rewrites the whole array, so whatever is not in `m_presets` at that moment drops out of the
 * stored list.
 */
#include "stagedisplay/CustomMessagePresetStore.h"

#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>

namespace corvallet {

CustomMessagePresetStore::CustomMessagePresetStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
    const auto stored = m_defaults.dataValue(QLatin1String(StageDisplaySettingsKeys::customMessagePresets));
    if (!stored)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(*stored);
    QList<CustomMessagePreset> loaded;
    // Stored bytes that do not parse, or are no array, count as one unreadable entry.
    // `doc.array()` is then empty, so the loop adds nothing and the bytes are still put aside
    // below.
    int unreadable = doc.isArray() ? 0 : 1;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        bool readable = v.isObject();
        for (const char* key : {"id", "label", "text", "colorHex"})
            readable = readable && o.value(QLatin1String(key)).isString();
        // Entries past the limit count as unreadable too: of 43 good ones, 40 load and 3 are
        // counted, which is enough to have the whole stored list kept aside.
        if (!readable || loaded.size() >= maxPresets) {
            ++unreadable;
            continue;
        }
        // A missing or non-numeric duration does not reject the entry; it loads without one.
        CustomMessagePreset p{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("label")).toString(),
                              o.value(QStringLiteral("text")).toString(), o.value(QStringLiteral("colorHex")).toString(),
                              std::nullopt};
        // Only a timeout above 0 is one (a hand-edited 0 or -5 holds the message).
        if (o.value(QStringLiteral("duration")).isDouble() && o.value(QStringLiteral("duration")).toDouble() > 0)
            p.duration = o.value(QStringLiteral("duration")).toDouble();
        loaded.append(p);
    }
    m_presets = loaded;
    if (unreadable > 0) {
        // The next save writes only what was read: the stored bytes go aside
        // first, whole, so no button is lost for good.
        m_defaults.set(QLatin1String(StageDisplaySettingsKeys::customMessagePresetsUnreadable), *stored);
        applog::warn(QStringLiteral("stagedisplay"),
                     QStringLiteral("Stage messages: %1 stored entr%2 could not be read; the stored list is kept under %3")
                         .arg(unreadable)
                         .arg(unreadable == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
                         .arg(QLatin1String(StageDisplaySettingsKeys::customMessagePresetsUnreadable)));
    }
}

void CustomMessagePresetStore::setPresets(QList<CustomMessagePreset> presets)
{
    m_presets = std::move(presets);
    emit presetsChanged();
}

bool CustomMessagePresetStore::addPreset(const QString& label, const QString& text, const QString& colorHex,
                                         std::optional<double> duration)
{
    // A text of spaces only ends up empty here and is refused; an empty label is accepted.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_presets.size() >= maxPresets)
        return false;
    // NaN, infinity, 0 and negative durations become none. JSON has no way to write the first two,
    // and the constructor would not read the others back as a time-out.
    m_presets.append({QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(),
                      label.trimmed(), trimmed, colorHex,
                      duration && std::isfinite(*duration) && *duration > 0 ? duration : std::nullopt});
    save();
    emit presetsChanged();
    return true;
}

// A preset without a duration gets no "duration" key at all, which the constructor reads back as
// none.
void CustomMessagePresetStore::save()
{
    QJsonArray list;
    for (const CustomMessagePreset& p : m_presets) {
        QJsonObject o{{QStringLiteral("id"), p.id},
                      {QStringLiteral("label"), p.label},
                      {QStringLiteral("text"), p.text},
                      {QStringLiteral("colorHex"), p.colorHex}};
        if (p.duration)
            o.insert(QStringLiteral("duration"), *p.duration);
        list.append(o);
    }
    m_defaults.set(QLatin1String(StageDisplaySettingsKeys::customMessagePresets), QJsonDocument(list).toJson(QJsonDocument::Compact));
}

}  // namespace corvallet
