// Stage model files that are not what they claim: fixture types naming more
// meshes than a body holds, geometry trees nested or repeated without end,
// and fixture files whose extractions escape the cap of the scene they came
// from. Each file is made here and read by the real parser.
#include "stage/GDTFDescription.h"
#include "stage/MVRArchive.h"
#include "stage/MVRSceneSource.h"
#include "stage/StageFileProvider.h"
#include "stage/StageModelLoaders.h"

#include "support/TestSupport.h"

#include "stage/StageZipFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace corvallet::stage_file_bounds_test {
namespace StageFileBoundsTest_cpp {


using test::ZipFixture;

// A reader that counts its calls and answers every mesh with a small one.
struct CountingMeshReader {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ModelBytesReader reader() const
    {
        return [calls = calls](const QByteArray&, const QString&) -> std::optional<StageModel> {
            ++*calls;
            auto mesh = std::make_shared<StageMesh>();
            mesh->positions = {{0, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}};
            mesh->indices = {0, 1, 2, 0, 2, 3};
            StageModel model;
            model.parts.push_back({mesh, QMatrix4x4()});
            return model;
        };
    }
};

const char* const kBoundsModels = "<Models><Model Name=\"Base\" File=\"base\" Width=\"0.2\" Height=\"0.2\" "
                                  "Length=\"0.2\"/></Models>";
const char* const kBoundsStep = "{1,0,0,0}{0,1,0,0}{0,0,1,1}{0,0,0,1}";  // one metre up its parent's z

QByteArray boundsDescription(const QByteArray& geometries)
{
    return QByteArray("<GDTF DataVersion=\"1.2\"><FixtureType Name=\"Crafted\">") + kBoundsModels + "<Geometries>" +
           geometries + "</Geometries></FixtureType></GDTF>";
}

// `depth` geometries each inside the one before, each a metre up and each
// showing the base mesh.
QByteArray boundsNested(int depth)
{
    const QByteArray open = QByteArray("<Geometry Name=\"G\" Model=\"Base\" Position=\"") + kBoundsStep + "\">";
    return boundsDescription(open.repeated(depth) + QByteArray("</Geometry>").repeated(depth));
}

// One positioned geometry inside `depth` elements without a Position.
QByteArray boundsWrapped(int depth)
{
    return boundsDescription(QByteArray("<Wrapper>").repeated(depth) + "<Geometry Name=\"G\" Model=\"Base\" Position=\"" +
                             kBoundsStep + "\"/>" + QByteArray("</Wrapper>").repeated(depth));
}

// `count` geometries side by side, each showing the base mesh.
QByteArray boundsFlat(int count)
{
    return boundsDescription(
        (QByteArray("<Geometry Name=\"G\" Model=\"Base\" Position=\"") + kBoundsStep + "\"/>").repeated(count));
}

// A GDTF file (a ZIP) of the description and the base mesh.
QByteArray boundsGDTF(const QByteArray& description, const QByteArray& mesh = "base-mesh")
{
    return ZipFixture::build(
        {ZipFixture::deflatedItem("description.xml", description), ZipFixture::storedItem("models/gltf/base.glb", mesh)});
}

QByteArray boundsMVR(const QByteArray& gdtf)
{
    const QByteArray scene = "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene><Layers><Layer name=\"Rig\">"
                             "<ChildList><Fixture name=\"Spot 1\" uuid=\"2DAE4066-9153-4F4C-A03D-4E5F6A7B8C9D\">"
                             "<Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,6000}</Matrix><GDTFSpec>Crafted.gdtf</GDTFSpec>"
                             "</Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    return ZipFixture::build(
        {ZipFixture::deflatedItem("GeneralSceneDescription.xml", scene), ZipFixture::deflatedItem("Crafted.gdtf", gdtf)});
}

TEST(StageFileBounds, AFixtureTypeNamingMoreMeshesThanABodyHoldsGetsNoBodyAndReadsNoMesh)
{
    const int cap = int(GDTFGeometryLoader::maxBodyParts);
    const struct {
        int parts;
        bool built;
    } cases[] = {{cap, true}, {cap + 1, false}, {4 * cap, false}};
    for (const auto& c : cases) {
        CountingMeshReader meshes;
        const auto gdtf = MVRArchive::open(boundsGDTF(boundsFlat(c.parts)));
        ASSERT_TRUE(gdtf.hasValue());
        const std::optional<StageModel> body = GDTFGeometryLoader::buildBody(*gdtf, meshes.reader());
        EXPECT_EQ(body.has_value(), c.built) << c.parts;
        EXPECT_EQ(body ? body->parts.size() : 0u, c.built ? std::size_t(c.parts) : 0u) << c.parts;
        // The mesh is read once for a body that is built, never for one refused.
        EXPECT_EQ(meshes.calls->load(), c.built ? 1 : 0) << c.parts;
    }
}

TEST(StageFileBounds, AGeometryTreePastItsDepthOrSizeIsRefusedAsItIsRead)
{
    const GDTFDescription::Limits limits;
    const struct {
        const char* what;
        QByteArray xml;
        bool read;
    } cases[] = {
        {"nested to the depth bound", boundsNested(limits.maxDepth), true},
        {"nested one deeper", boundsNested(limits.maxDepth + 1), false},
        {"32,000 nested", boundsNested(32000), false},
        {"one geometry in wrappers to the bound", boundsWrapped(limits.maxDepth - 1), true},
        {"40,000 wrappers", boundsWrapped(40000), false},
        {"side by side to the count bound", boundsFlat(limits.maxElements), true},
        {"one more side by side", boundsFlat(limits.maxElements + 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GDTFDescription::parse(c.xml).has_value(), c.read) << c.what;

    // Within the bounds each element's place is its parent's times its own,
    // worked out as it is read: the deepest of a chain sits a metre per level
    // up, and an element under wrappers hangs from the nearest positioned one.
    const auto chain = GDTFDescription::parse(boundsNested(limits.maxDepth));
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->geometries.size(), std::size_t(limits.maxDepth));
    for (int i = 1; i < limits.maxDepth; ++i)
        ASSERT_EQ(chain->geometries[std::size_t(i)].parent, i - 1);
    EXPECT_EQ(chain->bodyTransform(limits.maxDepth - 1).map(QVector3D(0, 0, 0)),
              QVector3D(0, 0, float(limits.maxDepth)));
    const QByteArray mixed = boundsDescription(
        QByteArray("<Geometry Name=\"Top\" Model=\"Base\" Position=\"") + kBoundsStep + "\">" +
        QByteArray("<Wrapper>").repeated(20) + "<Geometry Name=\"Low\" Model=\"Base\" Position=\"" + kBoundsStep +
        "\"/>" + QByteArray("</Wrapper>").repeated(20) + "</Geometry>");
    const auto hung = GDTFDescription::parse(mixed);
    ASSERT_TRUE(hung);
    ASSERT_EQ(hung->geometries.size(), 2u);
    EXPECT_EQ(hung->geometries[1].parent, 0);
    EXPECT_EQ(hung->bodyTransform(1).map(QVector3D(0, 0, 0)), QVector3D(0, 0, 2));

    // The tree also bounds the build from a scene: a deeply nested fixture
    // type inside an MVR file gives no body and reads no mesh.
    MVRSceneSource source;
    QSignalSpy changed(&source, &MVRSceneSource::sceneChanged);
    source.loadBytes(boundsMVR(boundsGDTF(boundsNested(1000))));
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }));
    const MVRSceneSource::Provider provider = source.provider();
    ASSERT_TRUE(provider);
    CountingMeshReader meshes;
    GDTFGeometryLoader loader(meshes.reader());
    bool answered = false;
    std::optional<StageModel> body;
    loader.load(QStringLiteral("crafted"),
                std::function<std::optional<QByteArray>()>([provider] { return provider(QStringLiteral("Crafted.gdtf")); }),
                [&](std::optional<StageModel> built) {
                    body = std::move(built);
                    answered = true;
                });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(body.has_value());
    EXPECT_EQ(meshes.calls->load(), 0);
}

TEST(StageFileBounds, EachLoadHasItsOwnCapAndAFixtureFileCountsAgainstTheLoadThatExtractedIt)
{
    const QByteArray description = boundsFlat(2);
    const QByteArray mesh(3000, 'm');
    const QByteArray gdtf = boundsGDTF(description, mesh);
    const QByteArray mvr = ZipFixture::build({ZipFixture::storedItem("Crafted.gdtf", gdtf),
                                              ZipFixture::storedItem("riser.glb", QByteArray(500, 'r'))});
    // What one body build extracts: the fixture file, its description, its mesh.
    const std::int64_t oneBuild = gdtf.size() + description.size() + mesh.size();
    const auto bodyFrom = [](const StageFileProvider& provider) -> std::optional<StageModel> {
        const std::optional<MVRArchive> type = provider.archive(QStringLiteral("Crafted.gdtf"));
        if (!type)
            return std::nullopt;
        CountingMeshReader meshes;
        return GDTFGeometryLoader::buildBody(*type, meshes.reader());
    };

    // A cap that holds one build: every rebuild of the scene builds the body
    // again, and the scene's other files are served as often as asked.
    {
        MVRArchive::Limits limits;
        limits.maxTotalBytes = oneBuild;
        const auto archive = MVRArchive::open(mvr, limits);
        ASSERT_TRUE(archive.hasValue());
        const StageFileProvider provider = StageFileProvider::ofArchive(std::make_shared<const MVRArchive>(*archive));
        for (int rebuild = 0; rebuild < 4; ++rebuild) {
            const std::optional<StageModel> body = bodyFrom(provider);
            ASSERT_TRUE(body) << rebuild;
            EXPECT_EQ(body->parts.size(), 2u) << rebuild;
            EXPECT_EQ(provider(QStringLiteral("riser.glb")), QByteArray(500, 'r')) << rebuild;
        }
    }
    // A byte short of it: the fixture file's own extractions count against
    // the load that extracted it, so its mesh no longer fits.
    {
        MVRArchive::Limits limits;
        limits.maxTotalBytes = oneBuild - 1;
        const auto archive = MVRArchive::open(mvr, limits);
        ASSERT_TRUE(archive.hasValue());
        const StageFileProvider provider = StageFileProvider::ofArchive(std::make_shared<const MVRArchive>(*archive));
        const std::optional<StageModel> body = bodyFrom(provider);
        EXPECT_TRUE(!body || body->isEmpty());
    }
    // The show's scene serves its fixture types the same way.
    MVRSceneSource source;
    QSignalSpy changed(&source, &MVRSceneSource::sceneChanged);
    source.loadBytes(boundsMVR(gdtf));
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }));
    const std::optional<StageModel> body = bodyFrom(source.provider());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->parts.size(), 2u);
}


}  // namespace StageFileBoundsTest_cpp
}  // namespace corvallet::stage_file_bounds_test
