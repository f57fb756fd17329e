#pragma once

// A small rig as an MVR file: a GeneralSceneDescription.xml written after the
// public MVR text (layers, a child list, a scene object with a Geometry3D
// file, a fixture naming its GDTF type, a truss, millimetre matrices), stored
// in a ZIP with the geometry file it names.

#include "stage/StageZipFixture.h"

#include <QByteArray>

namespace corvallet::test {

inline QByteArray rigSceneDescription()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"tests\" providerVersion=\"1\">\n"
           "  <UserData/>\n"
           "  <Scene>\n"
           "    <AUXData/>\n"
           "    <Layers>\n"
           "      <Layer name=\"Set\" uuid=\"6F0D4C7E-2A1B-4E55-9C3D-11A2B3C4D5E6\">\n"
           "        <ChildList>\n"
           "          <SceneObject name=\"Riser\" uuid=\"0B8C2E44-7F31-4D2A-8E1B-2C3D4E5F6A7B\">\n"
           "            <Matrix>{1,0,0}{0,1,0}{0,0,1}{1000,2000,0}</Matrix>\n"
           "            <Geometries>\n"
           "              <Geometry3D fileName=\"riser.glb\"/>\n"
           "            </Geometries>\n"
           "          </SceneObject>\n"
           "          <Truss name=\"Upstage truss\" uuid=\"1C9D3F55-8042-4E3B-9F2C-3D4E5F6A7B8C\">\n"
           "            <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,-4000,6000}</Matrix>\n"
           "            <Geometries>\n"
           "              <Geometry3D fileName=\"truss.glb\"/>\n"
           "            </Geometries>\n"
           "          </Truss>\n"
           "        </ChildList>\n"
           "      </Layer>\n"
           "      <Layer name=\"Rig\" uuid=\"7A1E5D8F-3B2C-4F66-AD4E-22B3C4D5E6F7\">\n"
           "        <ChildList>\n"
           "          <Fixture name=\"Spot 1\" uuid=\"2DAE4066-9153-4F4C-A03D-4E5F6A7B8C9D\">\n"
           "            <Matrix>{0,1,0}{-1,0,0}{0,0,1}{-2000,-4000,6000}</Matrix>\n"
           "            <GDTFSpec>Spot.gdtf</GDTFSpec>\n"
           "            <GDTFMode>Standard</GDTFMode>\n"
           "            <FixtureID>101</FixtureID>\n"
           "            <UnitNumber>1</UnitNumber>\n"
           "          </Fixture>\n"
           "        </ChildList>\n"
           "      </Layer>\n"
           "    </Layers>\n"
           "  </Scene>\n"
           "</GeneralSceneDescription>\n";
}

// The fixture type the rig's spot names: a GDTF description.xml after the
// public GDTF text (models with sizes in metres, a geometry tree of a base, a
// yoke axis and a head with its beam, one DMX mode).
inline QByteArray spotDescription()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<GDTF DataVersion=\"1.2\">\n"
           "  <FixtureType Name=\"Spot\" ShortName=\"Spot\" LongName=\"Test Spot\" Manufacturer=\"Tests\"\n"
           "               Description=\"A moving head\" FixtureTypeID=\"3F2A1C44-5B6D-4E7F-8091-A2B3C4D5E6F7\"\n"
           "               Thumbnail=\"\" RefFT=\"\">\n"
           "    <AttributeDefinitions/>\n"
           "    <Wheels/>\n"
           "    <PhysicalDescriptions/>\n"
           "    <Models>\n"
           "      <Model Name=\"Base\" Length=\"0.35\" Width=\"0.3\" Height=\"0.12\" PrimitiveType=\"Undefined\" File=\"base\"/>\n"
           "      <Model Name=\"Yoke\" Length=\"0.3\" Width=\"0.1\" Height=\"0.3\" PrimitiveType=\"Undefined\" File=\"yoke\"/>\n"
           "      <Model Name=\"Head\" Length=\"0.25\" Width=\"0.25\" Height=\"0.3\" PrimitiveType=\"Undefined\" File=\"head\"/>\n"
           "    </Models>\n"
           "    <Geometries>\n"
           "      <Geometry Name=\"Base\" Model=\"Base\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\">\n"
           "        <Axis Name=\"Yoke\" Model=\"Yoke\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,-0.12}{0,0,0,1}\">\n"
           "          <Axis Name=\"Head\" Model=\"Head\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,-0.2}{0,0,0,1}\">\n"
           "            <Beam Name=\"Beam\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,-0.1}{0,0,0,1}\" LampType=\"LED\"\n"
           "                  PowerConsumption=\"300\" LuminousFlux=\"10000\" BeamAngle=\"25\" FieldAngle=\"30\"\n"
           "                  BeamRadius=\"0.05\" BeamType=\"Spot\"/>\n"
           "          </Axis>\n"
           "        </Axis>\n"
           "      </Geometry>\n"
           "    </Geometries>\n"
           "    <DMXModes>\n"
           "      <DMXMode Name=\"Standard\" Geometry=\"Base\">\n"
           "        <DMXChannels/>\n"
           "        <Relations/>\n"
           "        <FTMacros/>\n"
           "      </DMXMode>\n"
           "    </DMXModes>\n"
           "  </FixtureType>\n"
           "</GDTF>\n";
}

// The rig with `riser.glb` (any bytes: the name is what the archive serves)
// and the spot's GDTF file stored beside it.
inline QByteArray rigMVR()
{
    return storedZip({{"GeneralSceneDescription.xml", rigSceneDescription()},
                      {"riser.glb", "glTF riser bytes"},
                      {"Spot.gdtf", storedZip({{"description.xml", spotDescription()}})}});
}

}  // namespace corvallet::test
