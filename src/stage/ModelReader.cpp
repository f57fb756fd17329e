#include "stage/ModelReader.h"

#include "foundation/AppPaths.h"
#include "foundation/ChildProcess.h"

#include <QFileInfo>

namespace corvallet {

bool ModelReader::canRead(const QString& extension)
{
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
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<StageModel> ModelReader::read(const QByteArray& bytes, const QString& extension)
{
    if (!canRead(extension) || bytes.isEmpty() || bytes.size() > maxFileBytes)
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
    if (!result.succeeded() || result.standardOutputTruncated)
        return std::nullopt;
    return StageModel::deserialize(result.standardOutput);
}

}  // namespace corvallet
