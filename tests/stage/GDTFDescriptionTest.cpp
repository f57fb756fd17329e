#include "stage/GDTFDescription.h"

#include <gtest/gtest.h>

namespace GDTFDescriptionTest_cpp {

using namespace corvallet;

namespace {

QVector3D origin(const QMatrix4x4& m)
{
    return m.map(QVector3D(0, 0, 0));
}

}  // namespace

TEST(GDTFDescription, ReadsModelsTheGeometryTreeAndItsParts)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2"><FixtureType Name="Spot" ShortName="Spot">
 <Models>
  <Model Name="Base" File="base" Width="0.3" Height="0.2" Length="0.25"/>
  <Model Name="Yoke" File="yoke" Width="wide" Height="0.4"/>
  <Model Name="NoFile" Width="1" File=""/>
  <Model File="nameless"/>
 </Models>
 <Geometries>
  <Geometry Name="Base" Model="Base" Position="{1,0,0,0.5}{0,1,0,0}{0,0,1,2}{0,0,0,1}">
   <Axis Name="Pan" Model="Yoke" Position="{0,-1,0,0}{1,0,0,0}{0,0,1,0.1}{0,0,0,1}">
    <Geometry Name="Unplaced">
     <Beam Name="Beam" Model="NoFile" Position="{1,0,0,1}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/>
    </Geometry>
    <Axis Name="Bare"/>
    <Geometry Name="Late" Model="Head" Position="{1,0,0}{0,1,0}"/>
   </Axis>
  </Geometry>
 </Geometries>
 <Models><Model Name="Head" File="head"/></Models>
</FixtureType></GDTF>)";
    const auto description = GDTFDescription::parse(xml);
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->modelFile.value("Base"), "base");
    EXPECT_FALSE(description->modelFile.contains("NoFile"));
    EXPECT_FLOAT_EQ(description->modelSize.value("Base"), 0.3f);
    EXPECT_FLOAT_EQ(description->modelSize.value("Yoke"), 0.4f);  // an unreadable Width counts as 0
    EXPECT_FLOAT_EQ(description->modelSize.value("NoFile"), 1.0f);

    ASSERT_EQ(description->geometries.size(), 4u);  // Base, Pan, Beam, Late
    EXPECT_EQ(description->geometries[0].parent, -1);
    EXPECT_EQ(description->geometries[1].parent, 0);
    EXPECT_EQ(description->geometries[2].parent, 1);  // through the unplaced element
    EXPECT_EQ(description->geometries[3].parent, 1);  // the unplaced "Axis" closed nothing
    EXPECT_EQ(description->geometries[3].local, QMatrix4x4());  // fewer than 16 numbers

    // Parts only where the model has a mesh file and was declared before.
    ASSERT_EQ(description->parts.size(), 2u);
    EXPECT_EQ(description->parts[0].model, "Base");
    EXPECT_EQ(description->parts[1].model, "Yoke");

    EXPECT_EQ(origin(description->bodyTransform(0)), QVector3D(0.5f, 0, 2));
    // The pan axis turns a quarter about z: its x axis points along the
    // body's y, and the beam one metre along it lands there.
    const QMatrix4x4 pan = description->bodyTransform(1);
    EXPECT_EQ(pan.mapVector(QVector3D(1, 0, 0)), QVector3D(0, 1, 0));
    EXPECT_TRUE(qFuzzyCompare(origin(description->bodyTransform(2)), QVector3D(0.5f, 1.0f, 2.1f)));
}

TEST(GDTFDescription, RefusesXmlThatIsNotWellFormed)
{
    EXPECT_FALSE(GDTFDescription::parse("<GDTF><Geometries><Geometry Position=\"\"></GDTF>").has_value());
    const auto empty = GDTFDescription::parse("<GDTF/>");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->parts.empty());
}

}  // namespace GDTFDescriptionTest_cpp
