/*
 * Pins down how an annotation shape turns into JSON and back in two formats. The sidecar form
 * wraps the payload in one key naming the case and reports why a decode failed. The dictionary
 * form is flat with a "type" field and yields an empty optional when a shape can't be read. The
 * list functions build on the dictionary form and drop bad entries. Shape equality carries the
 * assertions, so it is tested as well.
 */
#include "model/AnnotationShape.h"
#include "model/SidecarJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace AnnotationShapeTest_cpp {

using namespace corvallet;

namespace {

// Text that fails to parse yields an empty object, not an error. A typo in a literal would
// therefore let a rejection check pass for the wrong reason.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(AnnotationShape, SidecarFormRoundTripsEveryCase)
{
    const QList<AnnotationShape> shapes{
        AnnotationShape::freehand({{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.25}}),
        AnnotationShape::freehand({}),
        AnnotationShape::line({0.1, 0.2}, {0.9, 0.8}),
        AnnotationShape::arrow({0.1, 0.2}, {0.3, 0.4}),
        AnnotationShape::ellipse({0.1, 0.1, 0.5, 0.25}),
        AnnotationShape::rect({0.2, 0.3, 0.1, 0.1}),
    };
    for (const auto& shape : shapes) {
        const auto back = decodeObject<AnnotationShape>(shape.toJson());
        ASSERT_TRUE(back) << back.error().message.toStdString();
        EXPECT_EQ(*back, shape);
    }
    // Fixes the exact keys, which the round trip can't do: if writer and reader both renamed "_0",
    // the loop above would still pass.
    EXPECT_EQ(AnnotationShape::line({0.1, 0.2}, {0.9, 0.8}).toJson(),
              object(R"({"line":{"_0":{"x":0.1,"y":0.2},"_1":{"x":0.9,"y":0.8}}})"));
    // Same points, different case: without this inequality the round trip could not notice a line
    // coming back as an arrow.
    EXPECT_NE(AnnotationShape::line({0, 0}, {1, 1}), AnnotationShape::arrow({0, 0}, {1, 1}));
}

TEST(AnnotationShape, SidecarFormNeedsExactlyOneCaseKey)
{
    // An unknown key, no key and two valid keys share one error, so "circle" counts as zero
    // recognised keys.
    for (const char* json : {R"({"circle":{"_0":{}}})", R"({})",
                             R"({"line":{"_0":{"x":0,"y":0},"_1":{"x":1,"y":1}},"rect":{"_0":{"x":0,"y":0,"width":1,"height":1}}})"}) {
        const auto result = decodeObject<AnnotationShape>(object(json));
        ASSERT_FALSE(result) << json;
        EXPECT_TRUE(result.error().message.contains(QStringLiteral("Invalid number of keys found, expected one.")))
            << result.error().message.toStdString();
    }
    // Here the case key is right but the payload is not: a missing second point, a missing height,
    // and a string "0", which is not converted to a number.
    EXPECT_FALSE(decodeObject<AnnotationShape>(object(R"({"arrow":{"_0":{"x":0,"y":0}}})")));
    EXPECT_FALSE(decodeObject<AnnotationShape>(object(R"({"rect":{"_0":{"x":0,"y":0,"width":1}}})")));
    EXPECT_FALSE(decodeObject<AnnotationShape>(object(R"({"line":{"_0":{"x":"0","y":0},"_1":{"x":1,"y":1}}})")));
}

TEST(AnnotationShape, DictionaryForm)
{
    const QJsonObject arrow = AnnotationShape::arrow({0.1, 0.2}, {0.3, 0.4}).dictionary();
    EXPECT_EQ(arrow, object(R"({"type":"arrow","a":{"x":0.1,"y":0.2},"b":{"x":0.3,"y":0.4}})"));
    EXPECT_EQ(AnnotationShape::rect({1, 2, 3, 4}).dictionary(),
              object(R"({"type":"rect","rect":{"x":1,"y":2,"width":3,"height":4}})"));
    EXPECT_EQ(AnnotationShape::dictionaries(std::nullopt), QJsonArray());

    struct Case {
        const char* json;
        std::optional<AnnotationShape> expected;
    };
    // A point object without "y" is skipped, so the first row's two entries give one point. A
    // point that is no object, such as 3, rejects the whole shape. An empty list is a valid
    // drawing, while absent "points" is not.
    const Case cases[] = {
        {R"({"type":"freehand","points":[{"x":0.5},{"x":0.1,"y":0.2}]})",
         AnnotationShape::freehand({{0.1, 0.2}})},
        {R"({"type":"freehand","points":[]})", AnnotationShape::freehand({})},
        {R"({"type":"freehand","points":[{"x":1,"y":1},3]})", std::nullopt},
        {R"({"type":"freehand"})", std::nullopt},
        {R"({"type":"arrow","a":{"x":0,"y":0}})", std::nullopt},
        {R"({"type":"line","a":{"x":0,"y":0},"b":{"x":1,"y":2}})", AnnotationShape::line({0, 0}, {1, 2})},
        {R"({"type":"ellipse","rect":{"x":0,"y":0,"width":1,"height":1}})",
         AnnotationShape::ellipse({0, 0, 1, 1})},
        {R"({"type":"rect","rect":{"x":0,"y":0,"width":1}})", std::nullopt},
        {R"({"type":"circle","rect":{"x":0,"y":0,"width":1,"height":1}})", std::nullopt},
        {R"({"type":3})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationShape::fromDictionary(object(c.json)), c.expected) << c.json;

    // Three entries give one shape: the unknown type and the bare 5 are dropped without failing
    // the list.
    const QJsonArray list{object(R"({"type":"circle"})"), arrow, 5};
    EXPECT_EQ(AnnotationShape::fromDictionaries(list),
              (QList<AnnotationShape>{AnnotationShape::arrow({0.1, 0.2}, {0.3, 0.4})}));
}

TEST(AnnotationShape, NotesDrawingFromClients)
{
    const QJsonObject line = AnnotationShape::line({0.25, 0.5}, {0.75, 0.5}).dictionary();
    // Absent, empty and wholly unreadable lists all mean no drawing. "Line" is unreadable because
    // type names are case-sensitive.
    EXPECT_FALSE(annotationShapesFromDictionaries(std::nullopt));
    EXPECT_FALSE(annotationShapesFromDictionaries(QJsonArray()));
    EXPECT_FALSE(annotationShapesFromDictionaries(QJsonArray{object(R"({"type":"Line"})"), 4}));
    EXPECT_EQ(annotationShapesFromDictionaries(QJsonArray{object(R"({"type":"blob"})"), line}),
              (QList<AnnotationShape>{AnnotationShape::line({0.25, 0.5}, {0.75, 0.5})}));
    // No drawing goes out as an empty list and comes back as no drawing.
    EXPECT_FALSE(annotationShapesFromDictionaries(annotationDictionaries(std::nullopt)));

    EXPECT_NE(AnnotationShape::line({0, 0}, {1, 1}), AnnotationShape::arrow({0, 0}, {1, 1}));
    EXPECT_NE(AnnotationShape::freehand({{0, 0}, {1, 1}}), AnnotationShape::freehand({{1, 1}, {0, 0}}));
    // NaN differs from itself, so equality must compare coordinates as doubles; a bytewise
    // comparison would fail here.
    const double nan = std::nan("");
    EXPECT_NE(AnnotationShape::rect({nan, 0, 1, 1}), AnnotationShape::rect({nan, 0, 1, 1}));
}

}  // namespace

}  // namespace AnnotationShapeTest_cpp
