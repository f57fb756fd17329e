/*
 * Checks which safe zones a list of cue rules leaves active, how a zone's centre and half extents
 * change, and what zones and rules write to and read from JSON. Small helpers build a rule from
 * its deciding values and a JSON object from literal text. The tests share no state, so their
 * order is free. Read errors show up in the reader's ok() and errorMessages(), which is why the
 * reader is asked after each read.
 */
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace SafeZoneTest_cpp {

using namespace corvallet;

namespace {

SafeZoneCueRule zoneRule(double cue, const QUuid& zone, SafeZoneCueRule::Action action)
{
    SafeZoneCueRule rule;
    rule.cueNumber = cue;
    rule.zoneID = zone;
    rule.action = action;
    return rule;
}

QJsonObject jsonOf(const char* text)
{
    // Qt answers malformed text with a null document, whose object() is empty. A typo in a literal
    // would therefore look like missing keys.
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

TEST(SafeZoneRules, ActiveZonesFollowTheRulesUpToTheCue)
{
    const QUuid z = QUuid::createUuid();
    const auto on = SafeZoneCueRule::Action::activate;
    const auto off = SafeZoneCueRule::Action::deactivate;
    EXPECT_TRUE(SafeZoneCueRule::activeZoneIDs({}, 100).isEmpty());

    const QList<SafeZoneCueRule> single{zoneRule(5, z, on)};
    // A rule takes effect at its own cue and stays in effect: cue 5 is off at 4.999, on at 5 and
    // still on at 5.5.
    EXPECT_FALSE(SafeZoneCueRule::activeZoneIDs(single, 4.999).contains(z));
    EXPECT_TRUE(SafeZoneCueRule::activeZoneIDs(single, 5).contains(z));
    EXPECT_TRUE(SafeZoneCueRule::activeZoneIDs(single, 5.5).contains(z));
    // Cue 0 is an ordinary cue number here, not a mark for "no cue".
    EXPECT_TRUE(SafeZoneCueRule::activeZoneIDs({zoneRule(0, z, on)}, 0).contains(z));

    // Ties keep the stored order.
    EXPECT_FALSE(SafeZoneCueRule::activeZoneIDs({zoneRule(5, z, on), zoneRule(5, z, off)}, 6).contains(z));
    // The later of two tied rules wins, so swapping the pair swaps the result; a sort that is not
    // stable could lose this.
    EXPECT_TRUE(SafeZoneCueRule::activeZoneIDs({zoneRule(5, z, off), zoneRule(5, z, on)}, 6).contains(z));
    // Sorted by cue, not by stored order; a NaN cue number never applies.
    EXPECT_FALSE(SafeZoneCueRule::activeZoneIDs({zoneRule(9, z, off), zoneRule(2, z, on)}, 10).contains(z));
    // NaN compares false with every number, so it would break the strict weak order that a sort by
    // cue number relies on.
    EXPECT_FALSE(SafeZoneCueRule::activeZoneIDs({zoneRule(std::nan(""), z, on)}, 10).contains(z));
}

TEST(SafeZoneBox, MovesAndResizesAsTheCanvasAsks)
{
    // A cylinder answers its radius across and its half height along z, and
    // stays a cylinder when resized.
    SafeZone zone;
    zone.shape.kind = SafeZone::Shape::Kind::cylinder;
    zone.shape.radius = 3;
    zone.shape.halfHeight = 4;
    EXPECT_EQ(zone.halfExtent(SafeZone::Axis::x), 3.0f);
    EXPECT_EQ(zone.halfExtent(SafeZone::Axis::y), 3.0f);
    EXPECT_EQ(zone.halfExtent(SafeZone::Axis::z), 4.0f);
    // A cylinder has one radius for x and y, so setting y alone moves both.
    zone.setHalfExtent(SafeZone::Axis::y, 2.5f);
    // Half extents have a floor of 0.05, so 0.01 is raised to it.
    zone.setHalfExtent(SafeZone::Axis::z, 0.01f);
    EXPECT_EQ(zone.shape.kind, SafeZone::Shape::Kind::cylinder);
    EXPECT_EQ(zone.shape.radius, 2.5f);
    EXPECT_EQ(zone.shape.halfHeight, 0.05f);

    // The other shape keeps the footprint and the height.
    const SafeZone box = zone.withShape(SafeZone::Shape::Kind::box);
    EXPECT_EQ(box.shape.kind, SafeZone::Shape::Kind::box);
    EXPECT_EQ(box.shape.hx, 2.5f);
    EXPECT_EQ(box.shape.hy, 2.5f);
    EXPECT_EQ(box.shape.hz, 0.05f);
    // Rules name a zone by its id, so a change of shape must not give it a new one.
    EXPECT_EQ(box.id, zone.id);
    SafeZone wide = box;
    wide.shape.hx = 4;
    // With hx 4 and hy 2.5 the radius becomes 4, not 2.5 or the mean of 3.25.
    const SafeZone round = wide.withShape(SafeZone::Shape::Kind::cylinder);
    EXPECT_EQ(round.shape.radius, 4.0f);
    EXPECT_EQ(round.shape.halfHeight, 0.05f);

    zone = box;
    zone.setHalfExtent(SafeZone::Axis::x, 2.0f);
    EXPECT_EQ(zone.shape.hx, 2.0f);
    EXPECT_EQ(zone.shape.hy, 2.5f);
    zone.setHalfExtent(SafeZone::Axis::y, 0.01f);
    EXPECT_EQ(zone.shape.hy, 0.05f);
    zone.setHalfExtent(SafeZone::Axis::z, -3);
    EXPECT_EQ(zone.shape.hz, 0.05f);
    // A clamp written as one comparison can let NaN through, since that comparison is false; the
    // half extent has to stay at 0.05.
    zone.setHalfExtent(SafeZone::Axis::z, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(zone.shape.hz, 0.05f);

    zone.setCenter(SafeZone::Axis::y, -7.5f);
    EXPECT_EQ(zone.center(SafeZone::Axis::y), -7.5f);
    // An infinite centre is refused and the last finite value, -7.5, stays.
    zone.setCenter(SafeZone::Axis::y, std::numeric_limits<float>::infinity());
    EXPECT_EQ(zone.cy, -7.5f);
}

TEST(SafeZoneJson, ReadsAndWritesEveryShape)
{
    SafeZone zone;
    zone.name = QStringLiteral("Pit");
    zone.cx = 1;
    zone.margin = 0.5f;
    zone.shape.kind = SafeZone::Shape::Kind::cylinder;
    zone.shape.radius = 2;
    zone.shape.halfHeight = 3;
    JsonReader reader(zone.toJson());
    EXPECT_EQ(SafeZone::readJson(reader), zone);
    EXPECT_TRUE(reader.ok());

    // The members around the shape are valid in each case, so a failed read comes from the shape.
    const char* base = R"("id":"6f1c1a9e-4c3b-4e5f-9a0b-1c2d3e4f5a6b","name":"Z","cx":0,"cy":0,"cz":0,"margin":0)";
    struct Case {
        const char* shape;
        bool ok;
        const char* error;
    } cases[] = {
        {R"({"box":{"hx":1,"hy":2,"hz":3},"other":1})", true, ""},
        {R"({"box":{"hx":1,"hy":2,"hz":3},"cylinder":{"radius":1,"halfHeight":1}})", false,
         "Invalid number of keys found, expected one."},
        {R"({})", false, "Invalid number of keys found, expected one."},
        {R"({"box":{"hx":1,"hy":2}})", false, ""},
    };
    // An unknown key beside a box does no harm, while two known shapes, or none, break the rule of
    // exactly one. A box without hz fails too, but its message is left unchecked.
    for (const Case& c : cases) {
        // The joined QByteArray lives until the end of the full expression, so constData() stays
        // valid while jsonOf parses it.
        JsonReader shapeReader(jsonOf((QByteArray("{") + base + ",\"shape\":" + c.shape + "}").constData()));
        const SafeZone read = SafeZone::readJson(shapeReader);
        EXPECT_EQ(shapeReader.ok(), c.ok) << c.shape;
        if (c.ok) {
            EXPECT_EQ(read.shape.hy, 2.0f);
        }
        if (*c.error) {
            EXPECT_TRUE(shapeReader.errorMessages().join(' ').contains(QLatin1String(c.error))) << c.shape;
        }
    }
}

TEST(SafeZoneJson, ValuesJsonCannotHoldAreNeverWritten)
{
    SafeZone zone;
    zone.cx = std::numeric_limits<float>::quiet_NaN();
    zone.margin = std::numeric_limits<float>::infinity();
    const QJsonObject object = zone.toJson();
    // The fallback of -1 tells a written 0 from a missing or null member.
    EXPECT_EQ(object.value("cx").toDouble(-1), 0.0);
    EXPECT_EQ(object.value("margin").toDouble(-1), 0.0);
    // Going through text matters: Qt writes a non-finite number as null, which would show up in
    // this read.
    JsonReader reader(QJsonDocument::fromJson(QJsonDocument(object).toJson()).object());
    SafeZone::readJson(reader);
    EXPECT_TRUE(reader.ok());

    SafeZoneCueRule rule;
    rule.cueNumber = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rule.toJson().value("cueNumber").toDouble(-1), 0.0);
    JsonReader ruleReader(jsonOf(R"({"id":"6f1c1a9e-4c3b-4e5f-9a0b-1c2d3e4f5a6b","cueNumber":1,)"
                                 R"("zoneID":"6f1c1a9e-4c3b-4e5f-9a0b-1c2d3e4f5a6b","action":"toggle"})"));
    // The other members are valid, so the unknown action is what fails the read; it is not
    // replaced by a default.
    SafeZoneCueRule::readJson(ruleReader);
    EXPECT_FALSE(ruleReader.ok());
}

}  // namespace SafeZoneTest_cpp
