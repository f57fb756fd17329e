#include "stagedisplay/CustomMessagePresetStore.h"

#include "foundation/UserDefaults.h"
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
    if (!doc.isArray())
        return;
    QList<CustomMessagePreset> loaded;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        for (const char* key : {"id", "label", "text", "colorHex"}) {
            if (!o.value(QLatin1String(key)).isString())
                return;  // one bad entry: the whole list does not decode
        }
        CustomMessagePreset p{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("label")).toString(),
                              o.value(QStringLiteral("text")).toString(), o.value(QStringLiteral("colorHex")).toString(),
                              std::nullopt};
        // Only a timeout above 0 is one (a hand-edited 0 or -5 holds the message).
        if (o.value(QStringLiteral("duration")).isDouble() && o.value(QStringLiteral("duration")).toDouble() > 0)
            p.duration = o.value(QStringLiteral("duration")).toDouble();
        loaded.append(p);
    }
    m_presets = loaded;
}

void CustomMessagePresetStore::setPresets(QList<CustomMessagePreset> presets)
{
    m_presets = std::move(presets);
    emit presetsChanged();
}

bool CustomMessagePresetStore::addPreset(const QString& label, const QString& text, const QString& colorHex,
                                         std::optional<double> duration)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_presets.size() >= maxPresets)
        return false;
    m_presets.append({QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(),
                      label.trimmed(), trimmed, colorHex,
                      duration && std::isfinite(*duration) && *duration > 0 ? duration : std::nullopt});
    save();
    emit presetsChanged();
    return true;
}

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
