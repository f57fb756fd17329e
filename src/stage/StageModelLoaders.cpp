/*
 * Turns glTF files, user models and GDTF fixture files into stage models, each loader through a
 * keyed cache. A load() call hands the cache a key, a job and a completion; the job gets the
 * bytes, passes them to the reader and yields none when there is nothing to read. Jobs hold their
 * own copies of the reader and the source, so they do not refer back to the loader. For fixtures
 * the job goes on to buildBody(), which joins the meshes of many parts into one body.
 */
#include "stage/StageModelLoaders.h"

#include "stage/GDTFDescription.h"
#include "stage/ModelReader.h"

#include <QHash>

namespace corvallet {

namespace {

// Only the last path component is searched, so a dot in a folder name does not count:
// "rig.v2/body" has no extension, and "rig.v2/Body.GLB" gives "glb".
QString stageExtensionOf(const QString& name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

}  // namespace

// ---- MVRGeometryLoader ------------------------------------------------------

MVRGeometryLoader::MVRGeometryLoader(ModelBytesReader reader, ModelLoadCache::Limits limits)
    : m_reader(std::move(reader)), m_cache(limits)
{
}

std::optional<QString> MVRGeometryLoader::formatOf(const QString& name)
{
    const QString ext = stageExtensionOf(name);
    if (ext.isEmpty())
        return QStringLiteral("glb");
    if (ext == QLatin1String("glb") || ext == QLatin1String("gltf"))
        return ext;
    return std::nullopt;
}

void MVRGeometryLoader::load(const QString& name, std::function<std::optional<QByteArray>()> bytes,
                             ModelLoadCache::Completion completion)
{
    const std::optional<QString> format = formatOf(name);
    // A refused name completes before load() returns and never reaches the cache.
    if (!format) {
        completion(std::nullopt);
        return;
    }
    m_cache.load(name,
                 [reader = m_reader, bytes = std::move(bytes), format = *format]() -> std::optional<StageModel> {
                     const std::optional<QByteArray> data = bytes();
                     if (!data)
                         return std::nullopt;
                     return reader(*data, format);
                 },
                 std::move(completion));
}

// ---- CustomModelLoader ------------------------------------------------------

CustomModelLoader::CustomModelLoader(ModelBytesReader reader, ModelLoadCache::Limits limits)
    : m_reader(std::move(reader)), m_cache(limits)
{
}

void CustomModelLoader::load(const QByteArray& data, const QString& extension, const QString& key,
                             ModelLoadCache::Completion completion)
{
    const QString ext = extension.toLower();
    // The cache is asked first, so a key it already contains goes on to it even when the extension
    // given now has no reader.
    if (!m_cache.contains(key) && !ModelReader::canRead(ext)) {
        completion(std::nullopt);
        return;
    }
    m_cache.load(key, [reader = m_reader, data, ext]() { return reader(data, ext); }, std::move(completion));
}

// ---- GDTFGeometryLoader -----------------------------------------------------

GDTFGeometryLoader::GDTFGeometryLoader(ModelBytesReader reader, ModelLoadCache::Limits limits)
    : m_reader(std::move(reader)), m_cache(limits)
{
}

void GDTFGeometryLoader::load(const QString& key, std::function<std::optional<MVRArchive>()> gdtfArchive,
                              ModelLoadCache::Completion completion)
{
    m_cache.load(key,
                 [reader = m_reader, gdtfArchive = std::move(gdtfArchive)]() -> std::optional<StageModel> {
                     const std::optional<MVRArchive> archive = gdtfArchive();
                     if (!archive)
                         return std::nullopt;
                     return buildBody(*archive, reader);
                 },
                 std::move(completion));
}

void GDTFGeometryLoader::load(const QString& key, std::function<std::optional<QByteArray>()> gdtfBytes,
                              ModelLoadCache::Completion completion)
{
    m_cache.load(key,
                 [reader = m_reader, gdtfBytes = std::move(gdtfBytes)]() -> std::optional<StageModel> {
                     const std::optional<QByteArray> bytes = gdtfBytes();
                     if (!bytes)
                         return std::nullopt;
                     Expected<MVRArchive> archive = MVRArchive::open(*bytes);
                     if (!archive)
                         return std::nullopt;
                     return buildBody(*archive, reader);
                 },
                 std::move(completion));
}

float GDTFGeometryLoader::fitScale(float size, float extent)
{
    // The comparisons are negated so that NaN also ends here and gives 1.
    if (!(size > 0.0001f) || !(extent > 0.0001f))
        return 1.0f;
    const float factor = size / extent;
    // A size of 1 against an extent of 1.5 gives 0.67 and is left alone; 0.5 against 500 gives
    // 0.001, as for a mesh in millimetres, and is applied.
    return (factor >= 0.5f && factor <= 2.0f) ? 1.0f : factor;
}

// A missing or unreadable mesh only drops the parts that use it, so a body can come back with no
// parts at all. That is not the same as none, which is for a file whose description cannot be
// used.
std::optional<StageModel> GDTFGeometryLoader::buildBody(const MVRArchive& gdtf, const ModelBytesReader& reader)
{
    const std::optional<MVRArchive::Entry> entry = gdtf.entryNamed(QStringLiteral("description.xml"));
    const std::optional<QByteArray> xml = entry ? gdtf.extract(*entry) : std::nullopt;
    if (!xml)
        return std::nullopt;
    const std::optional<GDTFDescription> description = GDTFDescription::parse(*xml);
    if (!description || description->parts.empty() || description->parts.size() > maxBodyParts)
        return std::nullopt;

    // glTF is y up; the fixture's frame is z up.
    QMatrix4x4 upright;
    upright.rotate(90.0f, 1.0f, 0.0f, 0.0f);
    QHash<QString, std::optional<StageModel>> meshes;  // by file, read once per build
    StageModel body;
    for (const GDTFDescription::Part& part : description->parts) {
        const QString file = description->modelFile.value(part.model);
        const std::optional<QString> format = MVRGeometryLoader::formatOf(file);
        // formatOf() takes an empty name for glb, so a part whose model has no file needs its own
        // test.
        if (file.isEmpty() || !format)
            continue;
        if (!meshes.contains(file)) {
            const std::optional<MVRArchive::Entry> meshEntry =
                gdtf.entryNamed(QStringLiteral("models/gltf/") + file + QStringLiteral(".glb"));
            const std::optional<QByteArray> bytes = meshEntry ? gdtf.extract(*meshEntry) : std::nullopt;
            // A failed read is stored as well, so later parts naming the same file do not try it
            // again.
            meshes.insert(file, bytes ? reader(*bytes, QStringLiteral("glb")) : std::nullopt);
        }
        // value() returns a copy, which the const reference keeps alive for this pass; the copy
        // shares the meshes.
        const std::optional<StageModel>& mesh = meshes.value(file);
        if (!mesh || mesh->isEmpty())
            continue;
        const std::optional<StageModel::Bounds> bounds = mesh->bounds();
        // A mesh without vertices has no bounds and passes 0, which fitScale() answers with 1.
        const float scale = fitScale(description->modelSize.value(part.model), bounds ? bounds->largestEdge() : 0.0f);
        QMatrix4x4 scaling;
        scaling.scale(scale);
        // Read from the right: scale, turn upright, then place. Scaling before placing keeps the
        // geometry's own offset at full size.
        body.append(*mesh, description->bodyTransform(part.geometry) * upright * scaling);
    }
    return body;
}

std::shared_ptr<StageModelLoaderSet> StageModelLoaderSet::makeDefault()
{
    // Each call builds a new set with caches of its own; views share bodies only by holding the
    // same pointer.
    return std::make_shared<StageModelLoaderSet>(
        [](const QByteArray& bytes, const QString& extension) { return ModelReader::read(bytes, extension); });
}

}  // namespace corvallet
