// Fixture bodies in the 3-D stage from a crafted MVR file through the real
// scene source, parser and loaders: one body per fixture type, shared by
// every fixture of that type across refreshes, and a scene bounded in what
// it draws.
#include "ui/stage/StageSceneHost.h"

#include "stage/MVRSceneSource.h"
#include "ui/stage/StageSceneList.h"

#include "support/TestSupport.h"

#include "stage/StageZipFixture.h"

#include <QQmlContext>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace corvallet::stage_scene_host_bodies_test {
namespace StageSceneHostBodiesTest_cpp {


using test::ZipFixture;

// Vertices of the one mesh every fixture of the type shows: two fixtures'
// bodies fit the scene's default vertex bound, a third does not.
constexpr std::size_t kBodiesMeshVertices = 1'400'000;

QByteArray bodiesFixtureMVR(int fixtures)
{
    const QByteArray description =
        "<GDTF DataVersion=\"1.2\"><FixtureType Name=\"Wash\"><Models>"
        "<Model Name=\"Body\" File=\"body\" Width=\"0.4\" Height=\"0.4\" Length=\"0.4\"/></Models><Geometries>"
        "<Geometry Name=\"Body\" Model=\"Body\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\"/>"
        "</Geometries></FixtureType></GDTF>";
    const QByteArray gdtf = ZipFixture::build({ZipFixture::deflatedItem("description.xml", description),
                                               ZipFixture::storedItem("models/gltf/body.glb", "body-mesh")});
    QByteArray children;
    for (int i = 0; i < fixtures; ++i) {
        children += "<Fixture name=\"Wash " + QByteArray::number(i + 1) + "\" uuid=\"F" + QByteArray::number(i + 1) +
                    "\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{" + QByteArray::number(i * 2000) +
                    ",0,6000}</Matrix><GDTFSpec>Wash.gdtf</GDTFSpec></Fixture>";
    }
    const QByteArray scene = "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene><Layers><Layer name=\"Rig\">"
                             "<ChildList>" + children + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    return ZipFixture::build({ZipFixture::deflatedItem("GeneralSceneDescription.xml", scene),
                              ZipFixture::storedItem("Wash.gdtf", gdtf)});
}

StageSceneList* bodiesObjectList(StageSceneHost& host)
{
    return qobject_cast<StageSceneList*>(host.rootContext()->contextProperty(QStringLiteral("objectList")).value<QObject*>());
}

const QVariantMap* bodiesRow(StageSceneList& list, const QString& uuid)
{
    for (const QVariantMap& row : list.rows()) {
        if (row.value(QStringLiteral("name")).toString() == uuid)
            return &row;
    }
    return nullptr;
}

TEST(StageSceneHostBodies, FixturesOfOneTypeShareOneBodyAndTheSceneKeepsItsVertexBound)
{
    MVRSceneSource source;
    QSignalSpy changed(&source, &MVRSceneSource::sceneChanged);
    source.loadBytes(bodiesFixtureMVR(3));
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }));
    ASSERT_TRUE(source.scene());
    ASSERT_EQ(source.scene()->objects.size(), 3u);

    auto mesh = std::make_shared<StageMesh>();
    mesh->positions.assign(kBodiesMeshVertices, QVector3D(0.1f, 0.1f, 0.1f));
    mesh->positions[1] = QVector3D(0.3f, 0.3f, 0.3f);
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto loaders = std::make_shared<StageModelLoaderSet>(
        [mesh, reads](const QByteArray& bytes, const QString&) -> std::optional<StageModel> {
            if (bytes != "body-mesh")
                return std::nullopt;
            ++*reads;
            StageModel model;
            model.parts.push_back({mesh, QMatrix4x4()});
            return model;
        });

    StageSceneHost host;
    host.setAnimationSeconds(0, 0);
    host.setLoaders(loaders);
    host.setGeometry(true, source.provider(), source.archiveKey());
    host.setObjects(source.scene()->objects);
    StageSceneList* list = bodiesObjectList(host);
    ASSERT_NE(list, nullptr);
    const auto placeholder = [list](const char* uuid) {
        const QVariantMap* row = bodiesRow(*list, QString::fromLatin1(uuid));
        return !row || row->value(QStringLiteral("placeholder")).toBool();
    };
    ASSERT_TRUE(test::waitUntil([&] { return !placeholder("F1") && !placeholder("F2"); }));
    test::processEvents(5);
    EXPECT_EQ(reads->load(), 1);  // one build for the type

    // The two fixtures that fit hand the scene one list of parts; the third
    // would pass the scene's vertex bound and keeps its box.
    const auto partsOf = [list](const char* uuid) {
        return bodiesRow(*list, QString::fromLatin1(uuid))->value(QStringLiteral("parts")).toList();
    };
    const QVariantList first = partsOf("F1");
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(partsOf("F2").constData(), first.constData());
    EXPECT_TRUE(placeholder("F3"));
    EXPECT_TRUE(partsOf("F3").isEmpty());

    // Refreshes from the trackers make no part again: the rows still hold
    // the very list the body was given when it was attached.
    for (int refresh = 0; refresh < 3; ++refresh)
        host.refresh({});
    EXPECT_EQ(partsOf("F1").constData(), first.constData());
    EXPECT_EQ(partsOf("F2").constData(), first.constData());
}


}  // namespace StageSceneHostBodiesTest_cpp
}  // namespace corvallet::stage_scene_host_bodies_test
