/*
 * Vets the bytes of a model file, pipes them through a child process and decodes what it prints
 * into a StageModel. read applies its checks from cheap to costly (extension and size, required
 * glTF extensions, presence of the tool), and the first that fails gives none. The bytes go in by
 * standard input and the model comes back by standard output. No state is kept between calls, so
 * the tool is located anew for each read.
 */
#include "stage/ModelReader.h"

#include "foundation/AppPaths.h"
#include "foundation/ChildProcess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvallet {

bool ModelReader::canRead(const QString& extension)
{
    // Case does not matter, but the extension must come without its dot: "GLB" passes, ".glb" does
    // not.
    const QString ext = extension.toLower();
    return ext == QLatin1String("glb") || ext == QLatin1String("gltf") || ext == QLatin1String("obj")
        || ext == QLatin1String("dae");
}

std::optional<QString> ModelReader::locate()
{
    QStringList candidates;
    const QString fromEnvironment = qEnvironmentVariable("CORVALLET_MODELREADER_PATH");
    if (!fromEnvironment.isEmpty())
        candidates << fromEnvironment;
    const QString resources = AppPaths::resources();
    if (!resources.isEmpty())
        candidates << resources + QStringLiteral("/Tools/ModelReader");
    // The environment's path comes first, yet one that is not an executable file is passed over,
    // and the bundled tool still gets its chance.
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

// An empty list means no objection was found, not that the file is sound: a malformed glb also
// gives one and is left for the tool to judge.
QStringList ModelReader::unsupportedRequiredExtensions(const QByteArray& bytes, const QString& extension)
{
    const QString ext = extension.toLower();
    QByteArray json;
    if (ext == QLatin1String("gltf")) {
        json = bytes;
    } else if (ext == QLatin1String("glb")) {
        // Header (magic, version, length), then the first chunk: its length,
        // its type "JSON", its bytes.
        const auto word = [&bytes](qsizetype at) {
            // Little-endian, whatever the host's order. The quint8 casts stop bytes from 0x80 up
            // being sign-extended. Bytes 2C 01 00 00 give 44 + 256 = 300.
            return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
                   quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
        };
        // 20 is the 12-byte header plus the chunk's length and type. The size test comes first, so
        // word(12) stays in range and the subtraction below cannot go negative.
        if (bytes.size() < 20 || !bytes.startsWith("glTF") || bytes.mid(16, 4) != "JSON")
            return {};
        const quint32 length = word(12);
        // The chunk may not claim more than what follows those 20 bytes: a 120-byte file allows a
        // length of up to 100.
        if (length > quint32(bytes.size() - 20))
            return {};
        json = bytes.mid(20, qsizetype(length));
    } else {
        return {};
    }
    // Material, texture and light extensions only change looks the reader
    // does not use; geometry encodings it cannot decode are refused.
    static const QStringList honoured{QStringLiteral("KHR_materials_pbrSpecularGlossiness"),
                                      QStringLiteral("KHR_materials_unlit"),
                                      QStringLiteral("KHR_materials_emissive_strength"),
                                      QStringLiteral("KHR_materials_clearcoat"),
                                      QStringLiteral("KHR_materials_sheen"),
                                      QStringLiteral("KHR_materials_transmission"),
                                      QStringLiteral("KHR_materials_volume"),
                                      QStringLiteral("KHR_materials_ior"),
                                      QStringLiteral("KHR_materials_specular"),
                                      QStringLiteral("KHR_texture_transform"),
                                      QStringLiteral("KHR_texture_basisu"),
                                      QStringLiteral("KHR_lights_punctual")};
    QStringList refused;
    // Text that is not JSON, or has no such array, yields an empty array here, and so nothing is
    // refused.
    const QJsonValue required = QJsonDocument::fromJson(json).object().value(QStringLiteral("extensionsRequired"));
    for (const QJsonValue& name : required.toArray()) {
        if (!honoured.contains(name.toString()))
            refused << name.toString();
    }
    return refused;
}

std::optional<StageModel> ModelReader::read(const QByteArray& bytes, const QString& extension)
{
    if (!canRead(extension) || bytes.isEmpty() || bytes.size() > maxFileBytes)
        return std::nullopt;
    // For obj and dae this list is empty, so the check affects glTF files alone.
    if (!unsupportedRequiredExtensions(bytes, extension).isEmpty())
        return std::nullopt;
    const std::optional<QString> tool = locate();
    if (!tool)
        return std::nullopt;
    ChildProcessRequest request;
    request.program = *tool;
    // The extension is one of four fixed words by now, never text of the file's.
    request.arguments = {extension.toLower()};
    request.standardInput = bytes;
    request.timeLimit = timeLimit;
    request.maxOutputBytes = qsizetype(256) * 1024 * 1024;
    const ChildProcessResult result = ChildProcess::run(request);
    // Output cut off at the cap is rejected even when the tool succeeded, since it would hold only
    // part of a model.
    if (!result.succeeded() || result.standardOutputTruncated)
        return std::nullopt;
    return StageModel::deserialize(result.standardOutput);
}

}  // namespace corvallet
