/*
 * Holds the list of presets with the id of the selected one, and converts both to and from JSON.
 * Reading runs from decode, which parses the bytes, to fromJson, which checks the library's own
 * keys and hands each list entry to OverlayLayoutPreset::fromJson. Decoding neither migrates nor
 * repairs the selection: a caller that needs those runs migrateToVersion15 or ensureValidSelection
 * on the result.
 */
#include "overlays/OverlayLayoutLibrary.h"

#include "foundation/JsonInteger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

namespace {

Error libraryError(const QString& message)
{
    return makeError(QStringLiteral("OverlayLayoutLibrary"), 1, message);
}

}  // namespace

OverlayLayoutLibrary OverlayLayoutLibrary::defaultLibrary()
{
    OverlayLayoutLibrary library;
    const OverlayLayoutPreset preset = OverlayLayoutPreset::builtInDefault();
    library.version = currentVersion;
    library.presets = {preset};
    library.selectedPresetID = preset.id;
    return library;
}

int OverlayLayoutLibrary::selectedPresetIndex() const
{
    for (int i = 0; i < presets.size(); ++i) {
        if (presets[i].id == selectedPresetID)
            return i;
    }
    // A stale selection falls back to index 0 without being rewritten; ensureValidSelection is
    // what stores the change.
    return presets.isEmpty() ? -1 : 0;
}

std::optional<OverlayLayoutPreset> OverlayLayoutLibrary::selectedPreset() const
{
    const int index = selectedPresetIndex();
    if (index < 0)
        return std::nullopt;
    return presets[index];
}

void OverlayLayoutLibrary::ensureValidSelection()
{
    if (presets.isEmpty()) {
        const OverlayLayoutPreset preset = OverlayLayoutPreset::builtInDefault();
        presets = {preset};
        selectedPresetID = preset.id;
        return;
    }
    for (const OverlayLayoutPreset& preset : presets) {
        if (preset.id == selectedPresetID)
            return;
    }
    selectedPresetID = presets.first().id;
}

void OverlayLayoutLibrary::migrateToVersion15()
{
    // The number is set whether or not a default preset is found below.
    version = 15;
    for (OverlayLayoutPreset& preset : presets) {
        if (!preset.isDefault)
            continue;
        OverlayLayoutPreset fresh = OverlayLayoutPreset::builtInDefault();
        // Keeping the id lets a selectedPresetID that points at this preset still find it after
        // the replacement.
        fresh.id = preset.id;
        if (!preset.name.isEmpty())
            fresh.name = preset.name;
        fresh.isDefault = true;
        preset = fresh;
        // Stops at the first default preset; a later one marked as default, like the user's own
        // presets, keeps its widgets.
        break;
    }
    ensureValidSelection();
}

QJsonObject OverlayLayoutLibrary::toJson() const
{
    QJsonArray presetArray;
    for (const OverlayLayoutPreset& preset : presets)
        presetArray.append(preset.toJson());
    return QJsonObject{{QStringLiteral("version"), version},
                       {QStringLiteral("selectedPresetID"), selectedPresetID.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("presets"), presetArray}};
}

QByteArray OverlayLayoutLibrary::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Expected<OverlayLayoutLibrary> OverlayLayoutLibrary::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return libraryError(QStringLiteral("library is not an object"));
    const QJsonObject object = value.toObject();
    OverlayLayoutLibrary library;

    // Checked against the range of an int before it becomes one.
    const std::optional<int> version = jsonInteger<int>(object.value(QStringLiteral("version")));
    // A number such as 15.5 or one beyond the range of an int is refused here. One that passes is
    // stored as read, not compared with currentVersion.
    if (!version)
        return libraryError(QStringLiteral("\"version\" missing or not an integer"));
    library.version = *version;

    const QJsonValue selected = object.value(QStringLiteral("selectedPresetID"));
    // fromString gives a null id for malformed text, so one test covers both cases. Whether the id
    // names a preset in the list is not checked.
    if (!selected.isString() || QUuid::fromString(selected.toString()).isNull())
        return libraryError(QStringLiteral("\"selectedPresetID\" missing or not a UUID"));
    library.selectedPresetID = QUuid::fromString(selected.toString());

    const QJsonValue presets = object.value(QStringLiteral("presets"));
    if (!presets.isArray())
        return libraryError(QStringLiteral("\"presets\" missing or not a list"));
    for (const QJsonValue& p : presets.toArray()) {
        auto preset = OverlayLayoutPreset::fromJson(p);
        // One preset that does not decode fails the whole library, and its error is passed on
        // unchanged. An empty list is accepted and leaves `presets` empty.
        if (!preset)
            return preset.error();
        library.presets.append(std::move(*preset));
    }
    return library;
}

Expected<OverlayLayoutLibrary> OverlayLayoutLibrary::decode(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return libraryError(parseError.errorString());
    if (!document.isObject())
        return libraryError(QStringLiteral("library is not an object"));
    return fromJson(document.object());
}

}  // namespace corvallet
