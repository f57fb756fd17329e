#include "overlays/OverlayPresetFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/RegularFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace corvallet::OverlayPresetFile {

QByteArray encode(const OverlayLayoutPreset& preset)
{
    // QJsonObject keeps its keys sorted, so the indented form has sorted keys
    // at every level.
    return QJsonDocument(preset.toJson()).toJson(QJsonDocument::Indented);
}

namespace {

// JSON has no infinity or NaN (Qt would write null, which reads back as a
// broken file): such a value anywhere refuses the write.
bool presetFileAllFinite(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            if (!presetFileAllFinite(item))
                return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!presetFileAllFinite(it.value()))
                return false;
    }
    return true;
}

}  // namespace

Expected<void> writeFile(const OverlayLayoutPreset& preset, const QString& path)
{
    const QJsonObject document = preset.toJson();
    if (!presetFileAllFinite(document))
        return makeError(QStringLiteral("OverlayPresetFile"), 3,
                         QStringLiteral("The layout holds a number that is not finite and cannot be written."));
    return writeFileAtomically(path, QJsonDocument(document).toJson(QJsonDocument::Indented));
}

Expected<OverlayLayoutPreset> readFileForImport(const QString& path)
{
    // A preset file is a few kilobytes. The check is made on the opened file,
    // so a link to a device (whose size reads as 0) is refused, not read.
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::overlayLayout);
    if (!bytes) {
        const Error& error = bytes.error();
        if (isRegularFileError(error, RegularFileError::tooLarge))
            return makeError(QStringLiteral("OverlayPresetFile"), 5, QStringLiteral("The file is too large to be a layout."));
        if (isRegularFileError(error, RegularFileError::notRegular))
            return makeError(QStringLiteral("OverlayPresetFile"), 6,
                             QStringLiteral("\u201c%1\u201d is not a regular file and cannot be a layout.").arg(path));
        return makeError(QStringLiteral("OverlayPresetFile"), 4,
                         QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened: %2").arg(path, error.message));
    }
    return decodeForImport(*bytes);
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
            return makeError(QStringLiteral("OverlayPresetFile"), kCorruptFileCode,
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
    // A picture bookmark resolves to a file on the machine that made it, or
    // to any file on this one that a crafted layout names: an imported
    // picture is found by its relative name only (checked where it is drawn).
    for (OverlayWidgetConfig& widget : taken.widgets)
        widget.pngBookmarkData.reset();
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
    // A file may repeat a widget id; selection, removal and undo find widgets
    // by id, so every repeat gets an id of its own.
    QSet<QUuid> ids;
    for (OverlayWidgetConfig& widget : preset.widgets) {
        if (widget.id.isNull() || ids.contains(widget.id))
            widget.id = QUuid::createUuid();
        ids.insert(widget.id);
    }
    library.selectedPresetID = preset.id;
    library.presets.append(std::move(preset));
    library.ensureValidSelection();
}

}  // namespace corvallet::OverlayPresetFile
