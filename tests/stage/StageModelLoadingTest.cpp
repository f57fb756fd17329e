/*
 * Checks the way a 3D model goes from bytes to a body on the stage: the wire form of StageModel,
 * the bounded load cache, the GDTF and MVR loaders and the separate reader process. The cache and
 * loader tests use small models made in memory and stub readers, so they need no outside tool. The
 * ModelReaderProcess tests write files with Assimp and read them back through the real reader.
 * Work that misses the cache runs on another thread, so these tests wait with QTest::qWaitFor,
 * which keeps the event loop turning. An answer already known comes before load returns, and the
 * tests check it without waiting.
 */
#include "stage/ModelReader.h"
#include "stage/StageModelLoaders.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "stage/StageZipFixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace StageModelLoadingTest_cpp {

using namespace corvallet;

namespace {

// A box one unit wide, one deep and two high, as OBJ text.
const QByteArray kBoxObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 2\nv 1 0 2\nv 1 1 2\nv 0 1 2\n"
                           "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n";

// Gives an empty array both for a file that cannot be opened and for an empty one, so a caller
// that needs the content has to check for emptiness itself.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Not a closed cube: four corners and two triangles are enough, because the fourth corner lifts
// the bounds to `edge` on z as well. The bounds run from the origin to (edge, edge, edge), which
// lets a test set a model's size with one number. Each call makes a mesh of its own, so two
// results never share one.
StageModel unitCube(float edge)
{
    auto mesh = std::make_shared<StageMesh>();
    mesh->positions = {{0, 0, 0}, {edge, 0, 0}, {edge, edge, 0}, {0, edge, edge}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    StageModel model;
    model.parts.push_back({mesh, QMatrix4x4()});
    return model;
}

// The Lens model names a file that the test archives do not hold and gives no size, so a body
// built from this text has at most two parts. The head sits 0.5 up from the base, through the last
// number of the third row of its Position.
const QByteArray kSpotDescription = R"(<GDTF><FixtureType Name="Spot"><Models>
  <Model Name="Base" File="base" Width="0.3" Height="0.2" Length="0.25"/>
  <Model Name="Head" File="head" Width="0.2" Height="0.2" Length="0.2"/>
  <Model Name="Lens" File="missing"/>
 </Models><Geometries>
  <Geometry Name="Base" Model="Base" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}">
   <Axis Name="Tilt" Model="Head" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0.5}{0,0,0,1}">
    <Beam Name="Lens" Model="Lens" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/>
   </Axis>
  </Geometry>
 </Geometries></FixtureType></GDTF>)";

}  // namespace

// The model has one part of four corners and six indices, moved by (1, 2, 3). The bounds check
// shows that they take the part's transform into account: the mesh itself starts at the origin,
// yet the minimum comes back as (1, 2, 3).
TEST(StageModel, TheWireFormRoundTripsAndRefusesLies)
{
    StageModel model = unitCube(2.0f);
    QMatrix4x4 moved;
    moved.translate(1, 2, 3);
    model.parts[0].transform = moved;
    const auto back = StageModel::deserialize(model.serialize());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->parts.size(), 1u);
    EXPECT_EQ(back->parts[0].transform, moved);
    EXPECT_EQ(back->parts[0].mesh->positions, model.parts[0].mesh->positions);
    EXPECT_EQ(back->parts[0].mesh->indices, model.parts[0].mesh->indices);
    EXPECT_EQ(back->bounds()->min, QVector3D(1, 2, 3));

    // Losing five bytes at the end must fail the whole model instead of giving a shorter one. The
    // next case keeps the bytes whole and lowers the limit to three vertices, one less than the
    // mesh has.
    QByteArray truncated = model.serialize();
    truncated.chop(5);
    EXPECT_FALSE(StageModel::deserialize(truncated).has_value());
    StageModel::Limits tight;
    tight.maxVertices = 3;
    EXPECT_FALSE(StageModel::deserialize(model.serialize(), tight).has_value());
    // Part holds its mesh as const, hence the cast; the object was created non-const in unitCube,
    // so writing to it is defined. Index 99 points past the four vertices, and serialize writes it
    // as it stands, so it is deserialize that has to check indices against the vertex count.
    StageModel badIndex = unitCube(1.0f);
    std::const_pointer_cast<StageMesh>(badIndex.parts[0].mesh)->indices[2] = 99;
    EXPECT_FALSE(StageModel::deserialize(badIndex.serialize()).has_value());
    // A count promising more than the bytes hold allocates nothing for it.
    QByteArray huge = unitCube(1.0f).serialize();
    // Bytes 76 to 78 are overwritten in place, so this case depends on the exact layout serialize
    // writes. A change to the fields before this count has to move these offsets too, or the test
    // damages some other field and may still pass.
    huge[4 + 4 + 64 + 4] = char(0xFF);
    huge[4 + 4 + 64 + 5] = char(0xFF);
    huge[4 + 4 + 64 + 6] = char(0xFF);
    EXPECT_FALSE(StageModel::deserialize(huge).has_value());
}

// Three requests for one key go in before the first can be answered. They share a single run of
// the work, and the callbacks fire in the order of the calls, which the pushed numbers 0, 1, 2
// record.
TEST(ModelLoadCache, LoadsAKeyOnceAndServesWaitersInOrder)
{
    ModelLoadCache cache;
    std::atomic<int> runs{0};
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        cache.load(QStringLiteral("spot.gdtf"),
                   [&runs] {
                       ++runs;
                       return std::optional<StageModel>(unitCube(1.0f));
                   },
                   [&order, i](std::optional<StageModel> model) {
                       ASSERT_TRUE(model.has_value());
                       order.push_back(i);
                   });
    }
    EXPECT_TRUE(cache.isLoading("spot.gdtf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runs.load(), 1);

    // Cached: answered before load returns, without running the work.
    bool answered = false;
    // This work would return no model, so `answered` can become true only if the stored model was
    // served. It is checked with no wait in between, which also proves that the callback ran
    // inside load.
    cache.load(QStringLiteral("spot.gdtf"), [] { return std::optional<StageModel>(); },
               [&answered](std::optional<StageModel> model) { answered = model.has_value(); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(cache.loadsStarted(), 1);

    // A failure is remembered: later requests (every rebuild of the scene)
    // are answered none at once, without reading the file again.
    int failures = 0;
    std::atomic<int> failedRuns{0};
    for (int request = 0; request < 3; ++request) {
        // Only the first round runs the work; rounds two and three are answered from the
        // remembered failure. Waiting in each round keeps the requests apart, since three at once
        // would share one run anyway and prove nothing about remembering.
        cache.load(QStringLiteral("bad"),
                   [&failedRuns] {
                       ++failedRuns;
                       return std::optional<StageModel>();
                   },
                   [&failures](std::optional<StageModel> model) { failures += model ? 0 : 1; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return failures == request + 1; }, 10000));
    }
    EXPECT_FALSE(cache.contains("bad"));
    EXPECT_TRUE(cache.hasFailed("bad"));
    EXPECT_EQ(failedRuns.load(), 1);
    // Two starts in all: one for "spot.gdtf" and one for "bad". Hits, joined waiters and
    // remembered failures do not count as starts.
    EXPECT_EQ(cache.loadsStarted(), 2);
}

// Loads `key` through the cache and waits for the answer; true when the
// work ran (a miss).
static bool loadAndWait(ModelLoadCache& cache, const QString& key, float edge)
{
    // Both flags are captured by reference, and the wait keeps this frame alive until the answer
    // has come. On a hit the work is dropped unrun, so `ran` stays false and `edge` has no effect.
    bool ran = false;
    bool answered = false;
    cache.load(
        key,
        [edge, &ran] {
            ran = true;
            return std::optional<StageModel>(unitCube(edge));
        },
        [&answered](std::optional<StageModel>) { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000)) << key.toStdString();
    return ran;
}

TEST(ModelLoadCache, KeepsTheRecentlyUsedAndEvictsTheOldestPastItsBounds)
{
    // By count: three models fit; the fourth evicts the least recently used.
    {
        // The byte bound of 1 GiB is far above what these tiny models need, so the count of three
        // alone decides here.
        ModelLoadCache cache(ModelLoadCache::Limits{3, std::size_t{1} << 30});
        for (const char* key : {"a", "b", "c"})
            EXPECT_TRUE(loadAndWait(cache, QString::fromLatin1(key), 1.0f));
        // The order from oldest to newest is now b, c, a. Adding "d" therefore drops "b" and
        // leaves c, a, d.
        EXPECT_FALSE(loadAndWait(cache, QStringLiteral("a"), 1.0f));  // a hit makes "a" recent
        EXPECT_TRUE(loadAndWait(cache, QStringLiteral("d"), 1.0f));
        EXPECT_EQ(cache.count(), 3);
        EXPECT_TRUE(cache.contains("a"));
        EXPECT_FALSE(cache.contains("b"));  // the oldest unused one went
        EXPECT_TRUE(cache.contains("c"));
        EXPECT_TRUE(cache.contains("d"));
        // The evicted model loads again when asked for.
        EXPECT_TRUE(loadAndWait(cache, QStringLiteral("b"), 1.0f));
        // "c" goes because it was the oldest after "d" came in. This also fixes that contains()
        // does not count as a use: had the checks above refreshed the order, it would have become
        // a, c, d and "a" would have gone instead.
        EXPECT_FALSE(cache.contains("c"));
    }
    // By bytes: room for two models' meshes; a model larger than the whole
    // bound is answered but never kept.
    {
        // The bound is derived from byteSize so that it follows any change in how a model is
        // measured. Every model loaded under a, b and c has the same shape, so exactly two fit,
        // and the count limit of 100 is never reached.
        const std::size_t one = unitCube(1.0f).byteSize();
        ModelLoadCache cache(ModelLoadCache::Limits{100, 2 * one});
        EXPECT_TRUE(loadAndWait(cache, QStringLiteral("a"), 1.0f));
        EXPECT_TRUE(loadAndWait(cache, QStringLiteral("b"), 1.0f));
        EXPECT_EQ(cache.cachedBytes(), 2 * one);
        // As in the count case, the hit makes "a" the newer of the two, so "c" pushes out "b".
        EXPECT_FALSE(loadAndWait(cache, QStringLiteral("a"), 1.0f));
        EXPECT_TRUE(loadAndWait(cache, QStringLiteral("c"), 1.0f));
        EXPECT_TRUE(cache.contains("a"));
        EXPECT_FALSE(cache.contains("b"));
        EXPECT_TRUE(cache.contains("c"));
        EXPECT_EQ(cache.cachedBytes(), 2 * one);

        bool answered = false;
        // Three separate meshes of four vertices give the 12 the callback looks for, and more
        // bytes than the bound of two models. The caller still gets its answer, and "a" and "c"
        // must stay: evicting them could not make room for it.
        StageModel huge = unitCube(1.0f);
        huge.append(unitCube(2.0f), QMatrix4x4());
        huge.append(unitCube(3.0f), QMatrix4x4());
        cache.load(QStringLiteral("huge"), [huge] { return std::optional<StageModel>(huge); },
                   [&answered](std::optional<StageModel> model) { answered = model && model->vertexCount() == 12; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        EXPECT_FALSE(cache.contains("huge"));
        EXPECT_TRUE(cache.contains("a"));
        EXPECT_TRUE(cache.contains("c"));
    }
}

// append adds a part that points to the same mesh, so the second placement costs one Part entry
// and no vertex data. With a mesh of its own, as in `two`, the vertices and indices count again.
// The cache's byte bound rests on this measure.
TEST(StageModel, ByteSizeCountsASharedMeshOnce)
{
    const StageModel cube = unitCube(1.0f);
    StageModel twice = cube;
    twice.append(cube, QMatrix4x4());  // the same mesh placed again
    EXPECT_EQ(twice.byteSize() - cube.byteSize(), sizeof(StageModel::Part));
    StageModel two = cube;
    two.append(unitCube(2.0f), QMatrix4x4());
    EXPECT_GT(two.byteSize(), twice.byteSize());
}

TEST(ModelLoadCache, ACacheGoneBeforeItsLoadEndsCallsNobody)
{
    // These flags live outside the cache's scope because the work still reads and writes them
    // after the cache is gone.
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    bool called = false;
    {
        ModelLoadCache cache;
        // The work spins until `release` is set, which happens after the closing brace. So the
        // cache is certain to be destroyed in mid-load, and its destructor must not wait for the
        // work, or this test would hang.
        cache.load(QStringLiteral("k"),
                   [&] {
                       while (!release)
                           QThread::msleep(1);
                       finished = true;
                       return std::optional<StageModel>(unitCube(1.0f));
                   },
                   [&called](std::optional<StageModel>) { called = true; });
    }
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
    // `finished` is set before the work returns, so the pool is given time to end the task
    // completely, and then posted events are run. Without both steps a late callback might still
    // be on its way, and the last check would pass without proving anything.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(GDTFGeometryLoader, BuildsTheBodyFromTheDescriptionAndItsMeshes)
{
    // Base mesh in millimetres (300 across), head mesh already in metres.
    const ModelBytesReader reader = [](const QByteArray& bytes, const QString& extension) -> std::optional<StageModel> {
        // The reader is told the format by extension, without a dot. The stub picks a size from
        // the bytes it gets, so each part of the body can be traced back to the archive entry it
        // came from.
        EXPECT_EQ(extension, "glb");
        if (bytes == "base-mesh")
            return unitCube(300.0f);
        if (bytes == "head-mesh")
            return unitCube(0.15f);
        return std::nullopt;
    };
    const auto gdtf = MVRArchive::open(test::storedZip({{"description.xml", kSpotDescription},
                                              {"models/gltf/base.glb", "base-mesh"},
                                              {"models/gltf/head.glb", "head-mesh"}}));
    ASSERT_TRUE(gdtf.hasValue());
    // The parts come in the order of the geometry tree, the base before the head on its axis, and
    // the checks below index them that way.
    const auto body = GDTFGeometryLoader::buildBody(*gdtf, reader);
    ASSERT_TRUE(body.has_value());
    ASSERT_EQ(body->parts.size(), 2u);  // the lens has no mesh entry

    // The base: scaled by 0.3 / 300 and turned upright (glTF y becomes z).
    const QMatrix4x4& base = body->parts[0].transform;
    EXPECT_TRUE(qFuzzyCompare(base.map(QVector3D(0, 300, 0)), QVector3D(0, 0, 0.3f)));
    // The head keeps its own scale (0.2 against 0.15 is within two) and sits
    // 0.5 up its axis.
    const QMatrix4x4& head = body->parts[1].transform;
    EXPECT_TRUE(qFuzzyCompare(head.map(QVector3D(0.15f, 0, 0)), QVector3D(0.15f, 0, 0.5f)));

    // The scale is wanted size over mesh size, used only when the two are far apart: 0.3 / 300
    // gives 0.001, a mesh in millimetres. 0.3 / 0.2 is 1.5, within a factor of two, so the mesh
    // keeps its own scale. A wanted size of 0 gives no ratio to go by and also yields 1.
    EXPECT_FLOAT_EQ(GDTFGeometryLoader::fitScale(0.3f, 300.0f), 0.001f);
    EXPECT_FLOAT_EQ(GDTFGeometryLoader::fitScale(0.3f, 0.2f), 1.0f);
    EXPECT_FLOAT_EQ(GDTFGeometryLoader::fitScale(0.0f, 0.2f), 1.0f);

    // An archive without description.xml gives no body, even though it holds a mesh the reader
    // could read.
    const auto noDescription = MVRArchive::open(test::storedZip({{"models/gltf/base.glb", "base-mesh"}}));
    EXPECT_FALSE(GDTFGeometryLoader::buildBody(*noDescription, reader).has_value());
}

// Five fixtures of one type ask for the same file. Extraction is passed as a function, so it runs
// inside the one load the cache starts and not once for each fixture.
TEST(GDTFGeometryLoader, ChecksTheCacheBeforeExtractingTheFile)
{
    GDTFGeometryLoader loader([](const QByteArray&, const QString&) { return std::optional<StageModel>(unitCube(0.2f)); });
    // The archive holds no head mesh, so the body is made of the base alone; one part is enough
    // for isEmpty() to be false.
    const QByteArray gdtf = test::storedZip({{"description.xml", kSpotDescription}, {"models/gltf/base.glb", "x"}});
    std::atomic<int> extractions{0};
    int delivered = 0;
    for (int fixture = 0; fixture < 5; ++fixture) {
        loader.load(QStringLiteral("Spot.gdtf"),
                    [&] {
                        ++extractions;
                        return std::optional<QByteArray>(gdtf);
                    },
                    [&delivered](std::optional<StageModel> body) { delivered += body && !body->isEmpty() ? 1 : 0; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 5; }, 10000));
    loader.load(QStringLiteral("Spot.gdtf"), [&] {
        ++extractions;
        return std::optional<QByteArray>(gdtf);
    }, [&delivered](std::optional<StageModel>) { ++delivered; });
    // Checked without waiting: the sixth request is answered inside load, and its extraction
    // function is never called.
    EXPECT_EQ(delivered, 6);
    EXPECT_EQ(extractions.load(), 1);
}

TEST(MVRGeometryLoader, TakesGltfByExtensionAndRefusesTheRest)
{
    // The extension is compared without regard to case, and a name without one is taken as glb. An
    // unknown extension gives none, which load turns into a refusal.
    EXPECT_EQ(MVRGeometryLoader::formatOf("truss.GLB"), QString("glb"));
    EXPECT_EQ(MVRGeometryLoader::formatOf("geometry/truss"), QString("glb"));
    EXPECT_EQ(MVRGeometryLoader::formatOf("set.gltf"), QString("gltf"));
    EXPECT_FALSE(MVRGeometryLoader::formatOf("stage.3ds").has_value());

    bool asked = false;
    bool refused = false;
    MVRGeometryLoader loader([&asked](const QByteArray&, const QString&) {
        asked = true;
        return std::optional<StageModel>();
    });
    loader.load("stage.3ds", [] { return std::optional<QByteArray>("x"); },
                [&refused](std::optional<StageModel> model) { refused = !model; });
    // The refusal arrives before load returns and the reader is never asked, so a format that
    // cannot be read costs no work on another thread.
    EXPECT_TRUE(refused);
    EXPECT_FALSE(asked);

    CustomModelLoader custom([](const QByteArray&, const QString&) { return std::optional<StageModel>(); });
    bool usdRefused = false;
    // The format is given in capitals here, and the refusal again comes at once, with no event
    // loop run in between.
    custom.load("usd bytes", "USDZ", "KEY", [&usdRefused](std::optional<StageModel> model) { usdRefused = !model; });
    EXPECT_TRUE(usdRefused);
}

// The real reader process on files written by Assimp's own exporter.
class ModelReaderProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tool and the exporter are looked up before anything is written, so a machine lacking
        // either reports that reason and not a failed export.
        if (!ModelReader::locate())
            CORVALLET_MISSING() << "the ModelReader tool is not built";
        if (QStandardPaths::findExecutable("assimp").isEmpty())
            CORVALLET_MISSING() << "assimp (assimp-utils) is not installed";
        ASSERT_TRUE(m_dir.isValid());
        QFile obj(m_dir.filePath("box.obj"));
        ASSERT_TRUE(obj.open(QIODevice::WriteOnly));
        obj.write(kBoxObj);
        obj.close();
        for (const auto& [file, format] : {std::pair{"box.glb", "glb2"}, std::pair{"box.gltf", "gltf2"}}) {
            QProcess exporter;
            // The exporter runs inside the folder with bare file names, so the .gltf refers to its
            // buffer simply as "box.bin". AGltfOpensNoFileButItsOwn searches for exactly that
            // text.
            exporter.setWorkingDirectory(m_dir.path());
            exporter.start("assimp", {"export", "box.obj", QString::fromLatin1(file), QStringLiteral("-f") + format});
            ASSERT_TRUE(exporter.waitForFinished(60000));
            ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
        }
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own folder, which is
    // removed with its files when the object goes.
    QTemporaryDir m_dir;
};

// The box is two high along z, and the maximum has to come back as (1, 1, 2). The reader therefore
// leaves the axes as the file has them; turning a mesh upright is left to GDTFGeometryLoader.
TEST_F(ModelReaderProcess, ReadsGlbAndObjInItsOwnFrame)
{
    for (const auto& [file, format] : {std::pair{"box.glb", "glb"}, std::pair{"box.obj", "obj"}}) {
        const auto model = ModelReader::read(readFile(m_dir.filePath(file)), QString::fromLatin1(format));
        ASSERT_TRUE(model.has_value()) << file;
        ASSERT_TRUE(model->bounds().has_value()) << file;
        EXPECT_EQ(model->bounds()->min, QVector3D(0, 0, 0)) << file;
        EXPECT_EQ(model->bounds()->max, QVector3D(1, 1, 2)) << file;
    }
    EXPECT_FALSE(ModelReader::read("definitely not a model", "glb").has_value());
    EXPECT_FALSE(ModelReader::read(readFile(m_dir.filePath("box.glb")), "usdz").has_value());
}

TEST_F(ModelReaderProcess, AGltfOpensNoFileButItsOwn)
{
    // The exporter's .gltf names its buffer "box.bin" beside it. Named
    // relatively, absolutely or as a device, the buffer is not opened; as a
    // data URI it is read.
    const QByteArray gltf = readFile(m_dir.filePath("box.gltf"));
    const QByteArray bin = readFile(m_dir.filePath("box.bin"));
    ASSERT_FALSE(gltf.isEmpty());
    ASSERT_FALSE(bin.isEmpty());
    const QByteArray absolute = QFile::encodeName(m_dir.filePath("box.bin"));
    // The third form climbs out of the folder and back in by its name, which reaches the same file
    // without starting with it. /dev/zero never ends, so opening it would show as a hang or a huge
    // read.
    for (const QByteArray& uri : {QByteArray("box.bin"), absolute, QByteArray("../" ) + QFile::encodeName(QDir(m_dir.path()).dirName()) + "/box.bin", QByteArray("/dev/zero")}) {
        QByteArray pointed = gltf;
        pointed.replace("\"box.bin\"", "\"" + uri + "\"");
        const auto model = ModelReader::read(pointed, "gltf");
        EXPECT_TRUE(!model || model->isEmpty()) << uri.toStdString();
    }
    QByteArray embedded = gltf;
    // This case also backs up the loop above: the model loads once the bytes are inline, so the
    // replacement does match the text, and the empty results there come from the buffer's address
    // and not from a damaged file.
    embedded.replace("\"box.bin\"", "\"data:application/octet-stream;base64," + bin.toBase64() + "\"");
    const auto model = ModelReader::read(embedded, "gltf");
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->bounds()->max, QVector3D(1, 1, 2));
}

TEST_F(ModelReaderProcess, AReaderThatDiesCostsOnlyItsModel)
{
    const QString tool = m_dir.filePath("dying-reader");
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script first takes in all its input, so the caller can finish writing, and then kills
    // itself with a segmentation fault. The caller sees a process that died by a signal after
    // accepting the model, not one that failed to start.
    script.write("#!/bin/sh\ncat >/dev/null\nkill -SEGV $$\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("CORVALLET_MODELREADER_PATH", QFile::encodeName(tool));
    const auto model = ModelReader::read(readFile(m_dir.filePath("box.glb")), "glb");
    // Unset before the check, since the variable belongs to the whole test process and later tests
    // need the real reader.
    qunsetenv("CORVALLET_MODELREADER_PATH");
    EXPECT_FALSE(model.has_value());
}

namespace {

// The npm glTF tools (the Khronos validator, gltfpack, gltf-pipeline), which
// scripts/install-deps installs from their lock file; the test only reads them.
QString gltfPeerFolder(QString& why)
{
    const QString folder = QStringLiteral(CORVALLET_SOURCE_DIR "/tests/peers/gltf");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        why = QStringLiteral("node is not installed");
        return {};
    }
    // Missing node only fills `why`, while missing modules also record a failure, since installing
    // them is a step of this project's own setup. In both cases the empty result tells the caller
    // to stop.
    if (!QFileInfo::exists(folder + QStringLiteral("/node_modules/gltf-validator/package.json")) ||
        !QFileInfo::exists(folder + QStringLiteral("/node_modules/gltfpack/package.json")) ||
        !QFileInfo::exists(folder + QStringLiteral("/node_modules/gltf-pipeline/package.json"))) {
        why = QStringLiteral("the glTF tools' npm modules are missing from tests/peers/gltf: run scripts/install-deps");
        ADD_FAILURE() << why.toStdString();
        return {};
    }
    return folder;
}

// Runs a program to its end; its standard error when it failed.
std::optional<QString> runTool(const QString& program, const QStringList& arguments, const QString& directory)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    // None means success, so callers test the result with ASSERT_FALSE. The wait ends after three
    // minutes; a program that could not be started also lands here. Crashes are checked apart from
    // the exit code, and both output streams are returned because a tool may give its reasons on
    // either.
    if (!process.waitForFinished(180000))
        return QStringLiteral("did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return std::nullopt;
}

}  // namespace

TEST_F(ModelReaderProcess, ValidatedGlbItsPackedAndDracoVariantsAndADAELoadOrKeepThePlaceholder)
{
    QString why;
    const QString peers = gltfPeerFolder(why);
    if (peers.isEmpty())
        CORVALLET_MISSING() << why.toStdString();
    const QString bin = peers + QStringLiteral("/node_modules/.bin/");
    const QString dir = m_dir.path();

    // A closed cube 1 by 1 by 2, written by Assimp's exporter as glb and as
    // COLLADA; the glb passes the Khronos validator.
    QFile obj(m_dir.filePath("cube.obj"));
    ASSERT_TRUE(obj.open(QIODevice::WriteOnly));
    obj.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 2\nv 1 0 2\nv 1 1 2\nv 0 1 2\n"
              "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\n"
              "f 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n");
    obj.close();
    for (const auto& [file, format] : {std::pair{"cube.glb", "glb2"}, std::pair{"cube.dae", "collada"}}) {
        const auto failed = runTool("assimp", {"export", "cube.obj", QString::fromLatin1(file), QStringLiteral("-f") + format}, dir);
        ASSERT_FALSE(failed) << file << ": " << failed->toStdString();
    }
    // The source file is validated before anything is derived from it, so a complaint about a
    // variant below points to the tool that wrote it.
    const QString validate = peers + QStringLiteral("/validate.js");
    {
        const auto invalid = runTool("node", {validate, m_dir.filePath("cube.glb")}, dir);
        ASSERT_FALSE(invalid) << invalid->toStdString();
    }
    for (const auto& [file, format] : {std::pair{"cube.glb", "glb"}, std::pair{"cube.dae", "dae"}}) {
        const auto model = ModelReader::read(readFile(m_dir.filePath(file)), QString::fromLatin1(format));
        ASSERT_TRUE(model && model->bounds()) << file;
        EXPECT_EQ(model->bounds()->min, QVector3D(0, 0, 0)) << file;
        EXPECT_EQ(model->bounds()->max, QVector3D(1, 1, 2)) << file;
        EXPECT_EQ(model->vertexCount() > 0, true) << file;
    }

    // Variants: gltfpack's quantised default, without quantisation, with
    // meshopt compression; gltf-pipeline's Draco. Each is valid glTF. The
    // plain one loads as the cube; the others require a geometry encoding
    // the reader cannot decode (Assimp 5.2 took quantised positions for
    // floats and drew a collapsed shape), so they give no model and the
    // placeholder stays.
    const struct {
        const char* file;
        QString program;
        QStringList arguments;
        const char* required;  // the refused extension; none: loads
    } variants[] = {
        {"packed.glb", bin + "gltfpack", {"-i", "cube.glb", "-o", "packed.glb"}, "KHR_mesh_quantization"},
        {"packed-noq.glb", bin + "gltfpack", {"-i", "cube.glb", "-o", "packed-noq.glb", "-noq"}, nullptr},
        {"packed-cc.glb", bin + "gltfpack", {"-i", "cube.glb", "-o", "packed-cc.glb", "-cc"}, "EXT_meshopt_compression"},
        {"draco.glb", bin + "gltf-pipeline", {"-i", "cube.glb", "-o", "draco.glb", "-d"}, "KHR_draco_mesh_compression"},
    };
    // A tool that fails ends the test, as there is no file to read. A complaint by the validator
    // is only recorded, and the reading is still checked.
    for (const auto& variant : variants) {
        const auto failed = runTool(variant.program, variant.arguments, dir);
        ASSERT_FALSE(failed) << variant.file << ": " << failed->toStdString();
        const auto invalid = runTool("node", {validate, m_dir.filePath(variant.file)}, dir);
        EXPECT_FALSE(invalid) << variant.file << ": " << (invalid ? invalid->toStdString() : "");
        const QByteArray bytes = readFile(m_dir.filePath(variant.file));
        const QStringList refused = ModelReader::unsupportedRequiredExtensions(bytes, "glb");
        const auto model = ModelReader::read(bytes, "glb");
        // Both halves matter: the extension has to be named as the reason, and read has to give no
        // model instead of a wrong shape.
        if (variant.required) {
            EXPECT_TRUE(refused.contains(QString::fromLatin1(variant.required))) << variant.file;
            EXPECT_FALSE(model.has_value()) << variant.file;
            continue;
        }
        EXPECT_TRUE(refused.isEmpty()) << variant.file;
        ASSERT_TRUE(model && model->bounds()) << variant.file;
        EXPECT_EQ(model->bounds()->min, QVector3D(0, 0, 0)) << variant.file;
        EXPECT_EQ(model->bounds()->max, QVector3D(1, 1, 2)) << variant.file;
    }
    // The refusal reads only what the file declares: a glTF that requires a
    // material extension still loads; text that is not glTF declares nothing.
    EXPECT_TRUE(ModelReader::unsupportedRequiredExtensions(
                    R"({"extensionsRequired":["KHR_materials_unlit"],"asset":{"version":"2.0"}})", "gltf")
                    .isEmpty());
    // A name the reader does not know is reported as unsupported, so a future geometry encoding is
    // refused instead of being misread.
    EXPECT_EQ(ModelReader::unsupportedRequiredExtensions(R"({"extensionsRequired":["EXT_future"]})", "gltf"),
              QStringList{"EXT_future"});
    // Five bytes: the right magic but less than the 12-byte GLB header, so the header must not be
    // read past the end.
    EXPECT_TRUE(ModelReader::unsupportedRequiredExtensions("glTF\x02", "glb").isEmpty());
}

}  // namespace StageModelLoadingTest_cpp
