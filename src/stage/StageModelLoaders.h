#pragma once

#include "stage/MVRArchive.h"
#include "stage/ModelLoadCache.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Reads model bytes of a format; ModelReader::read in the application.
using ModelBytesReader = std::function<std::optional<StageModel>(const QByteArray& bytes, const QString& extension)>;

// The geometry files that MVR scene objects name: glTF (".glb", ".gltf"; a
// name without extension counts as glb), in the file's own frame (y up) and
// units. Any other extension is refused at once.
class MVRGeometryLoader {
public:
    explicit MVRGeometryLoader(ModelBytesReader reader, ModelLoadCache::Limits limits = {});

    // The format from `name`'s extension, lower-cased; none for a refused one.
    static std::optional<QString> formatOf(const QString& name);

    // `bytes` runs on the worker, and only when `name` is neither cached nor
    // loading.
    void load(const QString& name, std::function<std::optional<QByteArray>()> bytes,
              ModelLoadCache::Completion completion);
    const ModelLoadCache& cache() const { return m_cache; }

private:
    ModelBytesReader m_reader;
    ModelLoadCache m_cache;
};

// Models the user attached to a stage object, by the object's key, in any
// format with a reader here (ModelReader::canRead); others give none at once.
class CustomModelLoader {
public:
    explicit CustomModelLoader(ModelBytesReader reader, ModelLoadCache::Limits limits = {});

    void load(const QByteArray& data, const QString& extension, const QString& key,
              ModelLoadCache::Completion completion);
    const ModelLoadCache& cache() const { return m_cache; }

private:
    ModelBytesReader m_reader;
    ModelLoadCache m_cache;
};

// Fixture bodies from GDTF files: the description's geometry tree with the
// model meshes ("models/gltf/<file>.glb") hung where the geometries name
// them, each turned from glTF's y up to the fixture's z up and brought to its
// model's size when it is more than twice off (other units). One build per
// GDTF file name; the body is in the GDTF frame (z up, metres). A description
// naming more than `maxBodyParts` meshes gives no body (its fixtures keep
// their boxes): nothing is read for it.
class GDTFGeometryLoader {
public:
    static constexpr std::size_t maxBodyParts = 1024;

    explicit GDTFGeometryLoader(ModelBytesReader reader, ModelLoadCache::Limits limits = {});

    // `gdtfArchive` runs on the worker and only on a cache miss (a failed
    // build is remembered too), so a rig of a hundred fixtures of one type
    // extracts its file once. The archive is the one its scene's provider
    // opens (StageFileProvider::archive), so what the build extracts counts
    // against the load that extracted the file.
    void load(const QString& key, std::function<std::optional<MVRArchive>()> gdtfArchive,
              ModelLoadCache::Completion completion);
    // A GDTF file on its own (no archive around it): opened with a cap of its
    // own.
    void load(const QString& key, std::function<std::optional<QByteArray>()> gdtfBytes,
              ModelLoadCache::Completion completion);
    const ModelLoadCache& cache() const { return m_cache; }

    // The build itself (worker thread): none when the bytes are no archive,
    // have no description, or the description names no mesh or too many.
    static std::optional<StageModel> buildBody(const MVRArchive& gdtf, const ModelBytesReader& reader);
    // Scale factor bringing a mesh of largest edge `extent` to `size`; 1
    // when within a factor of two or either is too small to tell.
    static float fitScale(float size, float extent);

private:
    ModelBytesReader m_reader;
    ModelLoadCache m_cache;
};

// The three loaders over one reader, shared by every 3-D view of the
// application so a body is read once however many views show it. Keys of
// archive files carry the archive's key (MVRSceneSource::archiveKey).
struct StageModelLoaderSet {
    // Each loader's cache is bounded by `limits` (models least recently
    // used go first), so importing one MVR after another in a session does
    // not keep every earlier rig's bodies.
    explicit StageModelLoaderSet(ModelBytesReader reader, ModelLoadCache::Limits limits = {})
        : geometry(reader, limits), custom(reader, limits), gdtf(std::move(reader), limits)
    {
    }
    // Over ModelReader's child process.
    static std::shared_ptr<StageModelLoaderSet> makeDefault();

    MVRGeometryLoader geometry;
    CustomModelLoader custom;
    GDTFGeometryLoader gdtf;
};

}  // namespace corvallet
