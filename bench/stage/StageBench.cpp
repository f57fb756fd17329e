// The stage visualisation's heavy paths, each beside a real tool doing the
// same work where one exists.
//
// - Extraction of one 200 MB entry from an MVR file made by Info-ZIP `zip`
//   (DEFLATE): the file read, the archive opened and the entry inflated,
//   against `unzip -p` and python3's `zipfile` reading the same entry (wall
//   time of the whole child process, its start included).
// - Importing a scene description of 10,000 objects (fixtures with GDTF
//   types, scene objects with geometry files, trusses, over ten layers) from
//   its archive, against `xmllint --stream --noout` reading the same XML.
// - One GDTF body build: the description, three meshes each read by the
//   Assimp reader process (as the application reads them), hung on the
//   geometry tree.
// - One refresh of the scene logic with 200 bound trackers against 50 active
//   zones (boxes and cylinders): poses, labels, trails and the breach set.
#include "stage/GDTFDescription.h"
#include "stage/MVRArchive.h"
#include "stage/MVRSceneParser.h"
#include "stage/ModelReader.h"
#include "stage/StageModelLoaders.h"
#include "stage/StageSceneModel.h"

#include "stage/StageMVRFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace corvallet;

namespace {

// Wall milliseconds of one run of `program`, its standard output discarded;
// negative when it could not run or failed.
double stageBenchToolMs(const QString& program, const QStringList& arguments, const QString& directory = {})
{
    // Sent to the null device because a tool such as `unzip -p` writes the whole 200 MB entry,
    // which would otherwise pile up in this process.
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    // Started before the process, so the figure includes launching it.
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    // Allows 20 seconds to start and ten minutes to finish. A program that is not installed fails
    // the first wait, and callers rely on the negative result to notice it.
    if (!process.waitForStarted(20000) || !process.waitForFinished(600000))
        return -1;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// True only when the file opened and took every byte. A file already at the path is replaced.
bool stageBenchWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The 200 MB MVR, made once: a scene description and one large geometry
// file of vertex-like text (compressible as real models are, about 3:1).
struct StageBenchBigMVR {
    QTemporaryDir dir;
    QString path;
    // Size of stage.glb before compression, as actually written. The benchmark checks the
    // extracted entry against it.
    qint64 entryBytes = 0;
    // Empty when the archive is ready; otherwise the reason the benchmark gives for skipping.
    QString error;

    StageBenchBigMVR()
    {
        const QString payload = dir.filePath(QStringLiteral("stage.glb"));
        QFile out(payload);
        if (!out.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write the payload");
            return;
        }
        // A fixed seed, so repeated runs work on the same coordinates.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
        QByteArray chunk;
        const qint64 target = qint64(200) * 1000 * 1000;
        // Stops at the first whole chunk at or past the target, so the payload is slightly over
        // 200,000,000 bytes. That is why later checks use entryBytes and not the target.
        while (entryBytes < target) {
            chunk.clear();
            for (int i = 0; i < 20000; ++i)
                chunk += "v " + QByteArray::number(coordinate(random), 'f', 3) + ' ' +
                         QByteArray::number(coordinate(random), 'f', 3) + ' ' +
                         QByteArray::number(coordinate(random), 'f', 3) + '\n';
            out.write(chunk);
            entryBytes += chunk.size();
        }
        // Flushes the payload to disk before zip, a separate process, reads it.
        out.close();
        stageBenchWrite(dir.filePath(QStringLiteral("GeneralSceneDescription.xml")), test::rigSceneDescription());
        path = dir.filePath(QStringLiteral("big.mvr"));
        // Runs inside the folder with bare file names, so the entry is stored as "stage.glb", the
        // name the benchmark looks up later.
        if (stageBenchToolMs(QStringLiteral("zip"), {QStringLiteral("-q"), path,
                                                     QStringLiteral("GeneralSceneDescription.xml"),
                                                     QStringLiteral("stage.glb")},
                             dir.path()) < 0)
            error = QStringLiteral("Info-ZIP zip is not installed");
    }
};

// Makes the archive on first use, so a run that filters this benchmark out does not pay for it.
// The folder and its files then stay until the program ends.
const StageBenchBigMVR& stageBenchBigMVR()
{
    static const StageBenchBigMVR big;
    return big;
}

void BM_MVRExtract200MB(benchmark::State& state)
{
    const StageBenchBigMVR& big = stageBenchBigMVR();
    if (!big.error.isEmpty()) {
        state.SkipWithError(big.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // Reading the file belongs to the timed work, since the tools it is compared with also
        // start from the file on disk.
        QFile file(big.path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the MVR");
            return;
        }
        const QByteArray bytes = file.readAll();
        Expected<MVRArchive> archive = MVRArchive::open(bytes);
        // A failed open, a missing entry and a failed extraction all end as an empty optional, so
        // the one check below covers the three.
        const std::optional<MVRArchive::Entry> entry =
            archive ? archive->entryNamed(QStringLiteral("stage.glb")) : std::nullopt;
        const std::optional<QByteArray> extracted = entry ? archive->extract(*entry) : std::nullopt;
        // Comparing sizes keeps a short extraction from being reported as a fast one.
        if (!extracted || extracted->size() != big.entryBytes) {
            state.SkipWithError("the entry did not come back whole");
            return;
        }
        benchmark::DoNotOptimize(extracted->constData());
    }
    state.counters["entry MB"] = double(big.entryBytes) / 1e6;
    state.counters["file MB"] = double(QFileInfo(big.path).size()) / 1e6;
    // Run after the loop, so the tools do not count towards the benchmark's own time. Each is run
    // once, and -1 in a counter means the tool was absent or failed.
    state.counters["unzip -p ms"] =
        stageBenchToolMs(QStringLiteral("unzip"), {QStringLiteral("-p"), big.path, QStringLiteral("stage.glb")});
    // Python reads the entry into memory and prints nothing, whereas `unzip -p` also writes it
    // out.
    state.counters["python zipfile ms"] = stageBenchToolMs(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, zipfile; zipfile.ZipFile(sys.argv[1]).read('stage.glb')"),
         big.path});
}
BENCHMARK(BM_MVRExtract200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A scene description of `count` objects over ten layers.
QByteArray stageBenchDescription(int count)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                     "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\">\n<Scene>\n<Layers>\n";
    // Whole division: 10,000 objects give 1,000 per layer, while 10,005 would still make only
    // 10,000.
    const int perLayer = count / 10;
    int made = 0;
    for (int layer = 0; layer < 10; ++layer) {
        xml += "<Layer name=\"Layer " + QByteArray::number(layer) + "\" uuid=\"" +
               QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper() + "\">\n<ChildList>\n";
        // The running number carries on from layer to layer, so names, fixture numbers and
        // positions do not repeat.
        for (int i = 0; i < perLayer; ++i, ++made) {
            const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
            // Object 3, for example, is placed at {30,-15,6000} with no rotation.
            const QByteArray matrix = "<Matrix>{1,0,0}{0,1,0}{0,0,1}{" + QByteArray::number(made * 10) + "," +
                                      QByteArray::number(-made * 5) + ",6000}</Matrix>\n";
            // The three kinds take turns. Of 10,000 objects, 3,334 are fixtures and 3,333 each are
            // scene objects and trusses.
            switch (made % 3) {
            case 0:
                xml += "<Fixture name=\"Spot " + QByteArray::number(made) + "\" uuid=\"" + uuid + "\">\n" + matrix +
                       "<GDTFSpec>Spot.gdtf</GDTFSpec>\n<GDTFMode>Standard</GDTFMode>\n<FixtureID>" +
                       QByteArray::number(made) + "</FixtureID>\n</Fixture>\n";
                break;
            case 1:
                xml += "<SceneObject name=\"Piece " + QByteArray::number(made) + "\" uuid=\"" + uuid + "\">\n" +
                       matrix + "<Geometries>\n<Geometry3D fileName=\"piece.glb\"/>\n</Geometries>\n</SceneObject>\n";
                break;
            default:
                xml += "<Truss name=\"Truss " + QByteArray::number(made) + "\" uuid=\"" + uuid + "\">\n" + matrix +
                       "<Geometries>\n<Geometry3D fileName=\"truss.glb\"/>\n</Geometries>\n</Truss>\n";
                break;
            }
        }
        xml += "</ChildList>\n</Layer>\n";
    }
    xml += "</Layers>\n</Scene>\n</GeneralSceneDescription>\n";
    return xml;
}

void BM_MVRImport10000Objects(benchmark::State& state)
{
    const QByteArray xml = stageBenchDescription(10000);
    // The archive holds the description alone. The Spot.gdtf, piece.glb and truss.glb it names are
    // not in it, so no model data is part of this measurement.
    const QByteArray mvr = test::storedZip({{"GeneralSceneDescription.xml", xml}});
    std::size_t objects = 0;
    for (auto _ : state) {
        Expected<MVRScene> scene = MVRSceneParser::parse(mvr);
        if (!scene) {
            state.SkipWithError("the description did not import");
            return;
        }
        // Kept for the counter, where it can be checked against the 10,000 objects written.
        objects = scene->objects.size();
        benchmark::DoNotOptimize(objects);
    }
    // xmllint reads a file, so the same XML is written out here, after the timed loop.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("GeneralSceneDescription.xml"));
    stageBenchWrite(path, xml);
    state.counters["objects"] = double(objects);
    state.counters["XML MB"] = double(xml.size()) / 1e6;
    state.counters["xmllint --stream ms"] =
        stageBenchToolMs(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), path});
}
BENCHMARK(BM_MVRImport10000Objects)->Unit(benchmark::kMillisecond)->Iterations(5);

// The spot's GDTF file with three real glb meshes written by `assimp export`
// from an OBJ box; none when assimp-utils is missing.
std::optional<QByteArray> stageBenchSpotGDTF()
{
    // The folder goes when the function returns. The mesh is read into memory first, so the result
    // does not depend on it.
    QTemporaryDir dir;
    const QString obj = dir.filePath(QStringLiteral("box.obj"));
    // A unit cube: eight corners, then twelve triangles, two for each face. Face indices in OBJ
    // count from 1.
    stageBenchWrite(obj, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                         "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\n"
                         "f 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n");
    const QString glb = dir.filePath(QStringLiteral("box.glb"));
    // A negative time means assimp is missing or the export failed. The caller then skips the
    // benchmark.
    if (stageBenchToolMs(QStringLiteral("assimp"), {QStringLiteral("export"), obj, glb}) < 0)
        return std::nullopt;
    QFile file(glb);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray mesh = file.readAll();
    // The same mesh goes in under three names, so the build has three separate files to read
    // though their contents are equal.
    return test::storedZip({{"description.xml", test::spotDescription()},
                            {"models/gltf/base.glb", mesh},
                            {"models/gltf/yoke.glb", mesh},
                            {"models/gltf/head.glb", mesh}});
}

void BM_GDTFBodyBuild(benchmark::State& state)
{
    // Set before locate() is called, so that it points to the reader built with this project.
    qputenv("CORVALLET_MODELREADER_PATH", QByteArray(CORVALLET_MODELREADER_BIN));
    if (!ModelReader::locate()) {
        state.SkipWithError("the ModelReader tool is not built");
        return;
    }
    const std::optional<QByteArray> gdtf = stageBenchSpotGDTF();
    if (!gdtf) {
        state.SkipWithError("assimp (assimp-utils) is not installed");
        return;
    }
    // Hands each mesh to the ModelReader process, so the timing includes starting it and passing
    // the data across.
    const ModelBytesReader reader = [](const QByteArray& bytes, const QString& extension) {
        return ModelReader::read(bytes, extension);
    };
    std::size_t vertices = 0;
    std::size_t parts = 0;
    for (auto _ : state) {
        // Opened anew on each pass, so the cost of opening the archive is part of a build.
        Expected<MVRArchive> archive = MVRArchive::open(*gdtf);
        const std::optional<StageModel> body = archive ? GDTFGeometryLoader::buildBody(*archive, reader) : std::nullopt;
        if (!body) {
            state.SkipWithError("no body was built");
            return;
        }
        vertices = body->vertexCount();
        parts = body->parts.size();
    }
    state.counters["parts"] = double(parts);
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_GDTFBodyBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TrackerRefresh200Against50Zones(benchmark::State& state)
{
    std::vector<MVRSceneObject> objects;
    QMap<qint64, QStringList> bindings;
    QSet<qint64> relative;
    for (int i = 0; i < 200; ++i) {
        MVRSceneObject object;
        object.uuid = QStringLiteral("OBJECT-%1").arg(i);
        object.name = QStringLiteral("Performer %1").arg(i);
        // Sets the performers out on a grid of 20 by 10, one unit apart. Performer 45 stands at x
        // = 5 - 10 = -5 and y = 2 - 5 = -3.
        object.transform.origin = {float(i % 20) - 10.0f, float(i / 20) - 5.0f, 0.0f};
        object.dimensions = StageVector{0.5f, 0.5f, 1.8f};
        objects.push_back(object);
        // Tracker ids start at 1, so tracker i + 1 drives object i. The trackers made in the loop
        // below have to use the same numbering.
        bindings[i + 1] = {object.uuid};
        // Odd indices give the even ids 2 to 200, so half of the trackers are relative and both
        // cases are exercised.
        if (i % 2)
            relative.insert(i + 1);
    }
    QList<SafeZone> zones;
    QSet<QUuid> active;
    for (int z = 0; z < 50; ++z) {
        SafeZone zone;
        zone.name = QStringLiteral("Zone %1").arg(z);
        // Ten zones to a row, two units apart. Zone 23 is centred at x = 3 * 2 - 10 = -4 and y = 2
        // * 2 - 5 = -1, inside the performers' grid, so that the breach test has overlaps to find.
        zone.cx = float(z % 10) * 2.0f - 10.0f;
        zone.cy = float(z / 10) * 2.0f - 5.0f;
        // With a half height of 1 in both shapes, each zone reaches from 0 to 2, and the trackers
        // at height 0 are level with its lower face.
        zone.cz = 1.0f;
        zone.margin = 0.3f;
        if (z % 2) {
            zone.shape.kind = SafeZone::Shape::Kind::cylinder;
            zone.shape.radius = 0.6f;
            zone.shape.halfHeight = 1.0f;
        } else {
            // The kind is left at its default in this branch; only the half sizes are set.
            zone.shape.hx = 0.5f;
            zone.shape.hy = 0.5f;
            zone.shape.hz = 1.0f;
        }
        zones.append(zone);
        // Every zone is made active, so none can be passed over as inactive.
        active.insert(zone.id);
    }
    // Lives outside the loop, so state such as the trails carries over from one refresh to the
    // next, as it would in a running show.
    StageSceneModel model;
    model.setObjects(objects);
    PSNTrackerMap trackers;
    double now = 0;
    int frame = 0;
    std::size_t breached = 0;
    for (auto _ : state) {
        // The trackers walk a little each refresh (one third of a second).
        for (int i = 0; i < 200; ++i) {
            PSNTracker tracker;
            tracker.id = i + 1;
            tracker.name = QStringLiteral("Performer %1").arg(i);
            // Adding the index puts each performer at a different phase, so they do not all move
            // alike. One refresh advances the phase by 0.05.
            const float t = float(frame) * 0.05f + float(i);
            // A circle of radius 1 around the performer's place on the grid.
            tracker.pos = {float(i % 20) - 10.0f + std::sin(t), float(i / 20) - 5.0f + std::cos(t), 0.0f};
            // The derivative of the position with respect to t: sine becomes cosine, and cosine
            // becomes minus sine.
            tracker.speed = PSNVec3{std::cos(t), -std::sin(t), 0.0f};
            // The map keeps its 200 keys and each refresh overwrites their values, so it does not
            // grow with the iteration count.
            trackers[tracker.id] = tracker;
        }
        // Simulated time, handed to the model in place of a real clock. The steps stay at 0.33
        // seconds however fast the loop runs.
        now += 0.33;
        ++frame;
        model.applyTrackers(trackers, bindings, relative, now, true, true);
        // Part of the timed refresh. The size is kept so that the counter can show the number of
        // breached zones in the last pass.
        breached = std::size_t(StageSceneModel::breachedZoneIDs(zones, active, trackers).size());
        benchmark::DoNotOptimize(breached);
    }
    state.counters["breached"] = double(breached);
    state.counters["labels"] = double(model.labels().size());
}
BENCHMARK(BM_TrackerRefresh200Against50Zones)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
