/*
 * Checks how scene files become objects: the parser turns a ZIP, bare XML or a matrix text into a
 * result, a scene or a transform, and the tests compare these with exact expected values. Most
 * scenes are wrapped by one helper and packed in memory; a second helper finds parsed objects by
 * name. Matrix lengths go in as millimetres and come out as metres, so 1000 is expected as 1. The
 * later tests cover the transform's arithmetic and equality, then boxes made in the program, which
 * are turned into the same object type and appended after the imported ones.
 */
#include "stage/MVRSceneParser.h"
#include "stage/StageObject.h"

#include "stage/StageZipFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

namespace MVRSceneTest_cpp {

using namespace corvallet;

namespace {

// A stored-only ZIP of the given files (enough for the import's tests; the
// archive reader has its own).
QByteArray scene(const QByteArray& layers)
{
    // The argument goes in verbatim, directly under Layers, so a test can also place an object
    // beside the Layer elements and have it belong to none.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\">"
           "<Scene><Layers>" + layers + "</Layers></Scene></GeneralSceneDescription>";
}

// Returns the first object of that name, or null if there is none. The pointer refers into
// scene.objects, so it is valid only while that scene lives unchanged.
const MVRSceneObject* named(const MVRScene& scene, const QString& name)
{
    for (const auto& object : scene.objects) {
        if (object.name == name)
            return &object;
    }
    return nullptr;
}

}  // namespace

TEST(MVRSceneParser, ReportsEachFailureWithItsText)
{
    const auto notZip = MVRSceneParser::parse("not a zip at all, just text");
    ASSERT_FALSE(notZip.hasValue());
    EXPECT_EQ(notZip.error().code, int(MVRImportError::cannotOpen));
    EXPECT_TRUE(notZip.error().message.startsWith("Can't open MVR: "));

    // This archive opens, so the failure has to come from looking for the description entry and
    // not from reading the ZIP.
    const auto noScene = MVRSceneParser::parse(test::storedZip({{"other.xml", "<a/>"}}));
    ASSERT_FALSE(noScene.hasValue());
    EXPECT_EQ(noScene.error().message, "MVR has no GeneralSceneDescription.xml");

    // Not well formed: no partial scene, whatever was read before the fault.
    const auto bad = MVRSceneParser::parse(test::storedZip(
        {{"GeneralSceneDescription.xml", "<GeneralSceneDescription><Layers><Layer name=\"A\"><Fixture uuid=\"1\">"
                                         "</Layer></GeneralSceneDescription>"}}));
    ASSERT_FALSE(bad.hasValue());
    EXPECT_EQ(bad.error().code, int(MVRImportError::badXML));
    EXPECT_TRUE(bad.error().message.startsWith("MVR scene XML error: "));
    // The text has to be longer than its prefix, which means some detail of the XML fault follows
    // it.
    EXPECT_GT(bad.error().message.size(), QStringLiteral("MVR scene XML error: ").size());
}

TEST(MVRSceneParser, ReadsObjectsLayersAndPlacementsFromAFolderInAnyCase)
{
    // Each element carries one rule: an object outside any layer, one with neither uuid nor
    // matrix, several geometries in one object, a blank GDTFSpec, a group without a matrix, a
    // matrix with too many numbers, a prefixed and a lower-case element name, and layers lacking a
    // name or repeating one.
    const QByteArray xml = scene(
        "<Fixture uuid=\"before\" name=\"Early\"/>"
        "<Layer name=\"Rig\"><ChildList>"
        "<Fixture uuid=\"F1\" name=\"Spot 1\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000}</Matrix>"
        "  <GDTFSpec>  Robe@Spot.gdtf \n</GDTFSpec></Fixture>"
        "<Truss name=\"Bare\"/>"
        "<SceneObject uuid=\"S1\"><Geometries><Geometry3D fileName=\"a.3ds\"/><Geometry3D fileName=\"b.glb\"/>"
        "</Geometries><GDTFSpec>   </GDTFSpec></SceneObject>"
        "<GroupObject uuid=\"G-empty\"><ChildList>"
        "  <Fixture uuid=\"inner\"><Matrix>{0,1,0}{-1,0,0}{0,0,1}{500,0,0}</Matrix></Fixture>"
        "</ChildList></GroupObject>"
        "<Projector uuid=\"P\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{1,2,3,4,5}</Matrix></Projector>"
        "<VideoScreen uuid=\"V\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>"
        "  <Geometries><Symbol file=\"sym\"><Matrix>{2,0,0}{0,2,0}{0,0,2}{0,0,1000}</Matrix></Symbol></Geometries>"
        "</VideoScreen>"
        "<mvr:Fixture uuid=\"ns\"/><fixture uuid=\"lower\"/>"
        "</ChildList></Layer>"
        "<Layer uuid=\"L2\"><ChildList><FocusPoint uuid=\"FP\"/></ChildList></Layer>"
        "<Layer><ChildList><Support uuid=\"SU\"/></ChildList></Layer><Layer name=\"Rig\"/>");
    const auto parsed = MVRSceneParser::parse(test::storedZip({{"stuff/generalscenedescription.XML", xml}}));
    // The streamed message is evaluated only when the assertion fails, so error() is not asked of
    // a successful result.
    ASSERT_TRUE(parsed.hasValue()) << parsed.error().message.toStdString();
    const MVRScene& s = *parsed;

    // The uuids in sequence show both what was kept and where. "ns" and "lower" are absent, so a
    // prefixed or lower-case element name does not make an object.
    QStringList order;
    for (const auto& object : s.objects)
        order << object.uuid;
    // Closing order: the group's member before the (dropped) group.
    EXPECT_EQ(order, (QStringList{"before", "F1", "S1", "inner", "P", "V", "FP", "SU"}));
    // The total equals the number of objects kept. The prefixed and lower-case elements enter
    // neither this count nor the skipped one.
    EXPECT_EQ(s.summary.totalParsed, 8);
    EXPECT_EQ(s.summary.skipped, 1);  // the bare truss; the empty group is not counted
    // A layer without a name goes by its uuid, and one without either by the element name "Layer".
    // The second "Rig" adds no entry.
    EXPECT_EQ(s.summary.layers, (QStringList{"Rig", "L2", "Layer"}));
    // The note is given although the group itself was dropped, since its member "inner" is still
    // placed by its own matrix alone.
    EXPECT_EQ(s.summary.notes,
              (QStringList{"Scene contains GroupObjects; nested matrix composition is not yet applied (objects use "
                           "their own matrix)."}));

    const auto* early = named(s, "Early");
    ASSERT_TRUE(early);
    // "Early" is read before any Layer opens, so its layer is empty. It has no Matrix either and
    // therefore gets the identity.
    EXPECT_EQ(early->layer, QString());
    EXPECT_EQ(early->transform, MVRTransform::identity());
    EXPECT_EQ(early->type, MVRObjectType::fixture);
    EXPECT_FALSE(early->dimensions || early->customModelData || early->customModelExt);

    const auto* spot = named(s, "Spot 1");
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->layer, "Rig");
    // The spaces and the line break around the name in the XML are trimmed.
    EXPECT_EQ(spot->gdtfSpec, QString("Robe@Spot.gdtf"));
    // Translation is divided by 1000: {1000,2000,3000} becomes (1, 2, 3).
    EXPECT_EQ(spot->transform.origin, (StageVector{1.0f, 2.0f, 3.0f}));

    const auto* sceneObject = named(s, "SceneObject");  // no name: the element's
    ASSERT_TRUE(sceneObject);
    // With several geometries in one object the last file name wins, so b.glb replaces a.3ds.
    EXPECT_EQ(sceneObject->geometryFile, QString("b.glb"));
    // A GDTFSpec holding only blanks counts as absent, not as an empty name.
    EXPECT_FALSE(sceneObject->gdtfSpec.has_value());

    const auto* screen = named(s, "VideoScreen");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->geometryFile, QString("sym"));
    // The Symbol's Matrix places the geometry within the screen, never the
    // screen itself.
    EXPECT_EQ(screen->transform, MVRTransform::identity());
    ASSERT_TRUE(screen->geometryTransform.has_value());
    // Only the translation changes unit. The axis {2,0,0} stays 2, while the offset of 1000
    // becomes 1.
    EXPECT_EQ(screen->geometryTransform->basisX, (StageVector{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(screen->geometryTransform->origin, (StageVector{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(named(s, "FocusPoint")->layer, "L2");
    EXPECT_EQ(named(s, "Support")->layer, "Layer");
    // This matrix holds fourteen numbers. The first twelve are used, so the origin comes from 1,
    // 2, 3 and the trailing 4 and 5 are ignored.
    EXPECT_EQ(named(s, "Projector")->transform.origin, (StageVector{0.001f, 0.002f, 0.003f}));
}

TEST(MVRSceneParser, AnEmptyDescriptionIsAnEmptySceneWithItsNote)
{
    // parseDescription takes the XML itself, without an archive around it. A scene without objects
    // is a success with a note, not an error, and its layers are still listed, the repeated name
    // once.
    const auto parsed = MVRSceneParser::parseDescription(scene("<Layer name=\"A\"/><Layer name=\"A\"/>"));
    ASSERT_TRUE(parsed.hasValue());
    EXPECT_TRUE(parsed->objects.empty());
    EXPECT_EQ(parsed->summary.layers, QStringList{"A"});
    EXPECT_EQ(parsed->summary.notes, QStringList{"No fixtures or scene objects found in GeneralSceneDescription.xml."});

    // A group with a matrix is kept as a group object.
    const auto group = MVRSceneParser::parseDescription(
        scene("<GroupObject uuid=\"G\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix></GroupObject>"));
    ASSERT_TRUE(group.hasValue());
    // An assertion and not an expectation, because the next line indexes the first element.
    ASSERT_EQ(group->objects.size(), 1u);
    EXPECT_EQ(group->objects[0].type, MVRObjectType::group);
}

TEST(MVRSceneParser, MatrixTextsAsOneTable)
{
    // For a row with valid false the two vectors are not looked at, so they stay empty.
    struct Case {
        const char* text;
        bool valid;
        StageVector basisX;
        StageVector origin;
    };
    // Parsing works on a flat run of numbers, and braces only separate them. In the last row
    // "0x10" gives 0 and 10, so the run is 0,10,0 / 0,0,1 / 0,0,0 / 1,0,0 with one zero left over:
    // the x axis is (0, 10, 0) and the origin 1 mm, or 0.001. In the "1e+3" row thirteen tokens
    // lose "1e", and the twelve left start with 3.
    const Case cases[] = {
        {"{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000}", true, {1, 0, 0}, {1, 2, 3}},
        {"{1,0,0}{0,1,0}{0,0,1}{1000,2000}", false, {}, {}},                     // eleven numbers
        {"1 0 0 0 1 0 0 0 1 10 20 30 99 99", true, {1, 0, 0}, {0.01f, 0.02f, 0.03f}},  // extra ignored
        {"{1e+3,0,0}{0,1,0}{0,0,1}{0,0,0}", true, {3, 0, 0}, {0, 0, 0}},         // "1e" dropped, shifts the rest
        {"{1e99,0,0}{0,1,0}{0,0,1}{0,0,0}", false, {}, {}},                      // out of range: unreadable
        {"{--1,0,0}{0,1,0}{0,0,1}{0,0,0}", false, {}, {}},
        {"{-.5,0,0}{0,1,0}{0,0,1}{1E3,0,-2e3}", true, {-0.5f, 0, 0}, {1, 0, -2}},
        {"{0x10,0,0}{0,1,0}{0,0,1}{0,0,0}", true, {0, 10, 0}, {0.001f, 0, 0}},  // "x" separates 0 and 10
    };
    for (const Case& c : cases) {
        const auto transform = MVRSceneParser::parseMatrix(QString::fromLatin1(c.text));
        ASSERT_EQ(transform.has_value(), c.valid) << c.text;
        // A refused text has no transform to dereference, so only accepted rows are compared
        // further.
        if (transform) {
            EXPECT_EQ(transform->basisX, c.basisX) << c.text;
            EXPECT_EQ(transform->origin, c.origin) << c.text;
        }
    }
    // A plus sign separates tokens, whereas a minus sign belongs to its number. The lone "e" is
    // kept here although it is no number; dropping such tokens is left to parseMatrix. This is why
    // "1e+3" splits into "1e" and "3".
    EXPECT_EQ(MVRSceneParser::splitNumberTokens("{1.5,-2}+3 e x"), (QStringList{"1.5", "-2", "3", "e"}));
}

TEST(MVRScene, TheObjectsXAxisGoesToTheFirstVector)
{
    // A quarter turn about z: the object's x axis points along the stage's y.
    const auto turned = MVRSceneParser::parseMatrix("{0,1,0}{-1,0,0}{0,0,1}{1000,0,0}");
    ASSERT_TRUE(turned.has_value());
    // The result is x times the first vector, y times the second and z times the third, plus the
    // origin: (0, 1, 0) + (1, 0, 0) = (1, 1, 0). Reading the matrix transposed would give (1, -1,
    // 0).
    EXPECT_EQ(turned->apply({1, 0, 0}), (StageVector{1, 1, 0}));
    EXPECT_EQ(turned->apply({0, 1, 0}), (StageVector{0, 0, 0}));
    EXPECT_EQ(turned->apply({0, 0, 2}), (StageVector{1, 0, 2}));

    // Equality goes by float value, not by bytes: -0 equals 0, and a transform holding NaN differs
    // even from itself.
    MVRTransform negativeZero;
    negativeZero.origin = {-0.0f, 0.0f, 0.0f};
    EXPECT_EQ(negativeZero, MVRTransform::identity());
    MVRTransform withNaN;
    withNaN.basisY[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(withNaN == withNaN);

    // Raw type names match exactly and start in lower case, unlike the element names in the XML,
    // so "Fixture" is no raw name.
    EXPECT_EQ(mvrObjectTypeFromRaw("fixture"), MVRObjectType::fixture);
    for (const char* raw : {"Fixture", "FIXTURE", ""})
        EXPECT_FALSE(mvrObjectTypeFromRaw(QString::fromLatin1(raw)).has_value()) << raw;
    EXPECT_EQ(mvrObjectTypeRaw(MVRObjectType::videoScreen), "videoScreen");
}

TEST(StageObject, BoxOperationsAndItsSceneForm)
{
    StageObject object;
    object.typeRaw = "box";
    // Zero, a negative size and NaN all end at the smallest half extent, 0.05. NaN needs its own
    // case because every ordered comparison with it is false.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        object.setHalfExtent(SafeZone::Axis::x, bad);
        EXPECT_EQ(object.halfExtent(SafeZone::Axis::x), 0.05f);
    }
    // The minimum itself is accepted, and larger values are stored as given.
    object.setHalfExtent(SafeZone::Axis::y, 0.05f);
    EXPECT_EQ(object.hy, 0.05f);
    object.setHalfExtent(SafeZone::Axis::z, 2.5f);
    EXPECT_EQ(object.hz, 2.5f);
    object.setCenter(SafeZone::Axis::z, -3.0f);
    EXPECT_EQ(object.center(SafeZone::Axis::z), -3.0f);
    // A centre that is not finite must not reach the object; cx still reads 0, which the origin
    // below relies on.
    object.setCenter(SafeZone::Axis::x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(object.cx, 0.0f);

    // Each conversion makes a new id, while the uuid derives from the object's own id and stays
    // the same, so the uuid is what ties repeated conversions together.
    const MVRSceneObject first = object.asSceneObject();
    const MVRSceneObject second = object.asSceneObject();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.uuid, second.uuid);
    EXPECT_EQ(first.uuid, object.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first.type, MVRObjectType::sceneObject);  // "box" names no type
    EXPECT_EQ(first.layer, "Authored");
    // Dimensions are full sizes, twice the half extents: 0.05, 0.05 and 2.5 become 0.1, 0.1 and 5.
    EXPECT_EQ(first.dimensions, (StageVector{0.1f, 0.1f, 5.0f}));
    EXPECT_EQ(first.transform.origin, (StageVector{0.0f, 0.0f, -3.0f}));
    EXPECT_EQ(first.transform.basisX, MVRTransform::identity().basisX);

    StageObject truss;
    truss.typeRaw = "truss";
    truss.modelData = QByteArray("glb");
    truss.modelExt = "glb";
    EXPECT_EQ(truss.asSceneObject().type, MVRObjectType::truss);
    EXPECT_EQ(truss.asSceneObject().customModelData, QByteArray("glb"));
    // The copy differs from truss in one byte of its model data, at equal length, so equality has
    // to look at the content.
    StageObject other = truss;
    other.modelData = QByteArray("glB");
    EXPECT_FALSE(other == truss);
}

TEST(StageObject, AViewsObjectsAreTheImportedThenTheAuthored)
{
    MVRScene scene;
    // "B" comes before "A" so that sorting by uuid would show up in the expected order.
    for (const char* uuid : {"B", "A"}) {
        MVRSceneObject object;
        object.uuid = QString::fromLatin1(uuid);
        scene.objects.push_back(object);
    }
    StageObject authored;
    const QString authoredUUID = authored.id.toString(QUuid::WithoutBraces).toUpper();
    const auto uuidsOf = [](const std::vector<MVRSceneObject>& objects) {
        QStringList uuids;
        for (const MVRSceneObject& object : objects)
            uuids << object.uuid;
        return uuids;
    };
    EXPECT_EQ(uuidsOf(StageObject::sceneObjects(&scene, {authored})), (QStringList{"B", "A", authoredUUID}));
    // A null scene is allowed and contributes no objects.
    EXPECT_EQ(uuidsOf(StageObject::sceneObjects(nullptr, {authored})), (QStringList{authoredUUID}));
    EXPECT_EQ(uuidsOf(StageObject::sceneObjects(&scene, {})), (QStringList{"B", "A"}));
    EXPECT_EQ(StageObject::sceneObjects(&scene, {authored}).back().layer, QStringLiteral("Authored"));
}

TEST(MVRSceneParser, AGeometrysOwnMatrixPlacesTheGeometryNeverTheObject)
{
    // The object's Matrix after its geometry's, and before it: either way the
    // object keeps its own and the file keeps its own.
    const QByteArray xml = scene(
        "<Layer name=\"Set\"><ChildList>"
        "<SceneObject uuid=\"after\"><Geometries><Geometry3D fileName=\"c.glb\">"
        "<Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,500}</Matrix></Geometry3D></Geometries>"
        "<Matrix>{0,1,0}{-1,0,0}{0,0,1}{1000,0,0}</Matrix></SceneObject>"
        "<SceneObject uuid=\"before\"><Matrix>{0,1,0}{-1,0,0}{0,0,1}{1000,0,0}</Matrix><Geometries>"
        "<Geometry3D fileName=\"a.glb\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,250}</Matrix></Geometry3D>"
        "<Geometry3D fileName=\"b.glb\"/></Geometries></SceneObject>"
        "<SceneObject uuid=\"symbol\"><Matrix>{0,1,0}{-1,0,0}{0,0,1}{1000,0,0}</Matrix><Geometries>"
        "<Geometry3D fileName=\"d.glb\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,750}</Matrix></Geometry3D>"
        "<Symbol uuid=\"s1\"><Matrix>{3,0,0}{0,3,0}{0,0,3}{9000,0,0}</Matrix></Symbol>"
        "</Geometries></SceneObject>"
        "</ChildList></Layer>");
    const auto parsed = MVRSceneParser::parse(test::storedZip({{"GeneralSceneDescription.xml", xml}}));
    ASSERT_TRUE(parsed.hasValue()) << parsed.error().message.toStdString();
    ASSERT_EQ(parsed->objects.size(), 3u);
    // All three objects share one matrix, a quarter turn and 1000 mm along x. Each geometry's
    // matrix has another x axis and another origin, so either check fails if one of them lands on
    // the object.
    for (const MVRSceneObject& object : parsed->objects) {
        EXPECT_EQ(object.transform.origin, (StageVector{1.0f, 0.0f, 0.0f})) << object.uuid.toStdString();
        EXPECT_EQ(object.transform.basisX, (StageVector{0.0f, 1.0f, 0.0f})) << object.uuid.toStdString();
    }
    const MVRSceneObject& after = parsed->objects[0];
    EXPECT_EQ(after.geometryFile, QString("c.glb"));
    ASSERT_TRUE(after.geometryTransform.has_value());
    EXPECT_EQ(after.geometryTransform->origin, (StageVector{0.0f, 0.0f, 0.5f}));
    // The last file is the one drawn; its own matrix (none) goes with it.
    const MVRSceneObject& before = parsed->objects[1];
    // The matrix of a.glb, 250 mm up, goes away together with the file it belonged to.
    EXPECT_EQ(before.geometryFile, QString("b.glb"));
    EXPECT_FALSE(before.geometryTransform.has_value());
    // A Symbol naming no file beside a file's geometry: its Matrix places
    // nothing, and the file keeps its own.
    const MVRSceneObject& besideSymbol = parsed->objects[2];
    // Had the Symbol's matrix been taken, the origin would be (9, 0, 0) and the x axis (3, 0, 0),
    // not the 750 mm lift of d.glb.
    EXPECT_EQ(besideSymbol.geometryFile, QString("d.glb"));
    ASSERT_TRUE(besideSymbol.geometryTransform.has_value());
    EXPECT_EQ(besideSymbol.geometryTransform->origin, (StageVector{0.0f, 0.0f, 0.75f}));
    EXPECT_EQ(besideSymbol.geometryTransform->basisX, (StageVector{1.0f, 0.0f, 0.0f}));
}

}  // namespace MVRSceneTest_cpp
