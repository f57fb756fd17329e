#pragma once

#include "stage/StageModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace corvallet {

// Turns model file bytes into a StageModel through the ModelReader tool, a
// child process: the importer never runs inside the application, so a file
// that crashes it or eats memory costs that process only, never a take
// being recorded. Blocking: call it on a worker thread.
class ModelReader {
public:
    // glb, gltf, obj and dae have a reader here; usdz, usd, scn and abc do
    // not, and their objects keep the placeholder box.
    static bool canRead(const QString& extension);
    static constexpr qint64 maxFileBytes = qint64(256) * 1024 * 1024;
    static constexpr std::chrono::seconds timeLimit{60};

    // $CORVALLET_MODELREADER_PATH, else <resources>/Tools/ModelReader.
    static std::optional<QString> locate();

    // None for an extension without a reader, bytes over the cap, a missing
    // tool, a glTF file that requires an extension the reader lacks, or a
    // file the tool could not read (or that ended it).
    static std::optional<StageModel> read(const QByteArray& bytes, const QString& extension);

    // The extensions a glb or gltf file requires ("extensionsRequired") that
    // this reader cannot honour: quantised, meshopt- or Draco-compressed
    // geometry and any other not on its list. Assimp 5.2 would read such
    // geometry as plain floats and draw garbage, so the placeholder stays.
    static QStringList unsupportedRequiredExtensions(const QByteArray& bytes, const QString& extension);
};

}  // namespace corvallet
