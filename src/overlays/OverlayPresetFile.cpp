#include "overlays/OverlayPresetFile.h"

#include <QJsonDocument>
#include <QSet>

namespace corvallet::OverlayPresetFile {

QByteArray encode(const OverlayLayoutPreset& preset)
{
    // QJsonObject keeps its keys sorted, so the indented form has sorted keys
    // at every level.
    return QJsonDocument(preset.toJson()).toJson(QJsonDocument::Indented);
}

QString proposedFileName(const QString& presetName)
{
    QString name = presetName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("CorvalletLayouts");
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name + QStringLiteral(".qvlayout");
}

Expected<OverlayLayoutPreset> decodeForImport(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(QStringLiteral("OverlayPresetFile"), 1, parseError.errorString());

    OverlayLayoutPreset taken;
    auto asPreset = OverlayLayoutPreset::fromJson(document.object());
    if (asPreset) {
        taken = std::move(*asPreset);
    } else {
        auto asLibrary = OverlayLayoutLibrary::fromJson(document.object());
        if (!asLibrary)
            return asLibrary.error();
        if (asLibrary->presets.isEmpty())
            return makeError(QStringLiteral("OverlayPresetFile"), 2,
                             QStringLiteral("The file couldn\u2019t be opened because it isn\u2019t in the correct format."));
        taken = asLibrary->presets.first();
        for (const OverlayLayoutPreset& preset : asLibrary->presets) {
            if (preset.isDefault) {
                taken = preset;
                break;
            }
        }
    }
    taken.id = QUuid::createUuid();
    taken.isDefault = false;
    if (taken.name.isEmpty())
        taken.name = QStringLiteral("Imported Layout");
    return taken;
}

void addImported(OverlayLayoutLibrary& library, OverlayLayoutPreset preset)
{
    QSet<QString> names;
    for (const OverlayLayoutPreset& existing : library.presets)
        names.insert(existing.name);
    if (names.contains(preset.name)) {
        const QString base = preset.name;
        for (int n = 2;; ++n) {
            const QString candidate = base + QLatin1Char(' ') + QString::number(n);
            if (!names.contains(candidate)) {
                preset.name = candidate;
                break;
            }
        }
    }
    library.selectedPresetID = preset.id;
    library.presets.append(std::move(preset));
    library.ensureValidSelection();
}

}  // namespace corvallet::OverlayPresetFile
