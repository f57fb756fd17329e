/*
 * Checks which audio settings the manager ends up with when it starts from stored values that are
 * missing, out of range, of another shape or malformed. Two parameterised fixtures drive it. In
 * the first, a case's prepare step fills the rig's defaults or device list, the rig starts, and
 * the check step reads the manager and the store. In the second, one bad value is put under one
 * key, and the same default tracks, buses, matrix and sends are expected. Stored values must be in
 * place before the rig starts, because the restore is over once start returns.
 */
#include "audio/AudioSetupManager.h"
#include "audio/AudioSetupRig.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace AudioSettingsRestoreTest_cpp {

using namespace corvallet;
using test::AudioSetupRig;

namespace {

// Builds one complete stored bus. The id is fixed, so two buses made here share it, and the case
// that stores two of them also relies on both being kept.
QJsonObject busJson(const char* name, const QString& device, int channel, std::optional<int> right = std::nullopt)
{
    QJsonObject bus{{QStringLiteral("id"), QStringLiteral("8E0F2B43-8A44-4C2F-9E68-0C6F9A1A7A01")},
                    {QStringLiteral("name"), QString::fromLatin1(name)},
                    {QStringLiteral("deviceUID"), device},
                    {QStringLiteral("channelIndex"), channel},
                    {QStringLiteral("volume"), 1.0}};
    // Without a right channel the key is left out rather than stored as null, so the restore has
    // to choose the right side itself.
    if (right)
        bus.insert(QStringLiteral("rightChannelIndex"), *right);
    return bus;
}

// Gives a rows by columns list that is all false, except that cell (0, 0) is true when firstCell
// is set. The all-false form differs from the default matrix, whose first cell is true, so a
// replaced matrix can be told from a kept one.
QJsonArray matrixRows(int rows, int columns, bool firstCell = true)
{
    QJsonArray out;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int c = 0; c < columns; ++c)
            row.append(firstCell && r == 0 && c == 0);
        out.append(row);
    }
    return out;
}

// Fills every cell with the given gain and a pan of -0.5. Default sends have pan 0, so a cell that
// survived the restore can't be mistaken for a default one.
QJsonArray sendRows(int rows, int columns, double gain)
{
    QJsonArray out;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int c = 0; c < columns; ++c)
            row.append(QJsonObject{{QStringLiteral("gain"), gain}, {QStringLiteral("pan"), -0.5}});
        out.append(row);
    }
    return out;
}

// Leaves out the id and the device. A case that needs a device inserts deviceUID itself.
QJsonObject trackJson(const char* name, int channel, bool enabled = true)
{
    return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                       {QStringLiteral("channelIndex"), channel},
                       {QStringLiteral("isEnabled"), enabled}};
}

// Turns nested braces into the type outputMatrix() compares with. The call's parentheses also keep
// the commas between the braces from splitting the arguments of the EXPECT macros.
QList<QList<bool>> boolRows(std::initializer_list<std::initializer_list<bool>> rows)
{
    QList<QList<bool>> out;
    for (const auto& row : rows)
        out.append(QList<bool>(row));
    return out;
}

// One row of the table: prepare runs before the rig starts, check runs after the restore. An
// ASSERT that fails inside check leaves only that lambda, which is enough because nothing follows
// it in the test body.
struct RestoreCase {
    const char* name;
    std::function<void(AudioSetupRig&)> prepare;
    std::function<void(AudioSetupRig&)> check;
};

class AudioSettingsRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(AudioSettingsRestore, EndsInTheExpectedState)
{
    AudioSetupRig rig;
    GetParam().prepare(rig);
    rig.start();
    // Ends the test here if the restore has not run, so check never compares values that were not
    // restored yet.
    ASSERT_TRUE(rig.manager->hasRestoredSettings());
    GetParam().check(rig);
}

// These sit at namespace scope so that the lambdas in the table can use them without a capture.
const QString kMatrixKey = QStringLiteral("corvallet.audio.outputMatrixV2");
const QString kSendsKey = QStringLiteral("corvallet.audio.outputSendsV3");
const QString kBusesKey = QStringLiteral("corvallet.audio.outputBuses");
const QString kTracksKey = QStringLiteral("corvallet.audio.tracks");

// The short cases fix the limits: a delay of 5000 comes back as 2000 and -3 as 0. A stored monitor
// volume of 0.0 comes back as 1.0, while 0.25 is kept. Matrices of three or six rows are dropped
// for the default, but one of four rows is adapted.
const RestoreCase kRestoreCases[] = {
    {"FirstStartWithEmptyDefaults", [](AudioSetupRig&) {},
     [](AudioSetupRig& rig) {
         AudioSetupManager& m = *rig.manager;
         ASSERT_EQ(m.tracks().size(), 3);
         EXPECT_EQ(m.tracks()[0].name, QStringLiteral("PGM Audio"));
         EXPECT_EQ(m.tracks()[2].name, QStringLiteral("Aux"));
         ASSERT_EQ(m.outputBuses().size(), 2);
         EXPECT_EQ(m.outputBuses()[0].name, QStringLiteral("Out 1"));
         EXPECT_EQ(m.outputBuses()[1].name, QStringLiteral("Out 2"));
         // Five rows by two columns: one column per bus, while the row count does not follow the
         // three tracks. Row 0 feeds the first bus, row 1 the second, and the other rows start
         // unrouted.
         EXPECT_EQ(m.outputMatrix(), boolRows({{true, false}, {false, true}, {false, false}, {false, false},
                                               {false, false}}));
         ASSERT_EQ(m.outputSends().size(), 5);
         for (const auto& row : m.outputSends())
             EXPECT_EQ(row, QList<BusSend>(2, BusSend{1.0f, 0.0f}));
         // Indexes count from 0, so this is the second channel.
         EXPECT_EQ(m.ltcChannelIndex(), 1);
         EXPECT_EQ(m.monitorVolume(), 1.0f);
         EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.audio.ltcOutEnabled")), false);
         EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.audio.ltcOutDeviceUID")), QString());
         EXPECT_EQ(rig.defaults.integerValue(QStringLiteral("corvallet.audio.ltcOutChannelIndex")), 0);
         // The only input device becomes the LTC input, and is remembered.
         ASSERT_TRUE(m.ltcDevice());
         EXPECT_EQ(m.ltcDevice()->uid, QStringLiteral("in-2"));
         EXPECT_EQ(m.expectedLTCUID(), QStringLiteral("in-2"));
         ASSERT_TRUE(m.systemDefaultOutputDevice());
         EXPECT_EQ(m.systemDefaultOutputDevice()->uid, QStringLiteral("out-2"));
     }},
    {"DelayAboveTheRangeIsClamped",
     [](AudioSetupRig& rig) { rig.defaults.set(QStringLiteral("corvallet.audio.delayMs"), 5000); },
     [](AudioSetupRig& rig) { EXPECT_EQ(rig.manager->audioDelayMs(), 2000); }},
    {"NegativeDelayIsClamped", [](AudioSetupRig& rig) { rig.defaults.set(QStringLiteral("corvallet.audio.delayMs"), -3); },
     [](AudioSetupRig& rig) { EXPECT_EQ(rig.manager->audioDelayMs(), 0); }},
    {"ZeroMonitorVolumeIsUnity",
     [](AudioSetupRig& rig) { rig.defaults.set(QStringLiteral("corvallet.audio.monitorVolume"), 0.0); },
     [](AudioSetupRig& rig) { EXPECT_EQ(rig.manager->monitorVolume(), 1.0f); }},
    {"StoredMonitorVolumeIsKept",
     [](AudioSetupRig& rig) { rig.defaults.set(QStringLiteral("corvallet.audio.monitorVolume"), 0.25); },
     [](AudioSetupRig& rig) { EXPECT_EQ(rig.manager->monitorVolume(), 0.25f); }},
    {"ThreeRowMatrixIsReplaced", [](AudioSetupRig& rig) { rig.storeJson(kMatrixKey, matrixRows(3, 2, false)); },
     [](AudioSetupRig& rig) { EXPECT_EQ(rig.manager->outputMatrix(), AudioSettingsStore::defaultMatrix(2)); }},
    {"SixRowMatrixIsReplaced", [](AudioSetupRig& rig) { rig.storeJson(kMatrixKey, matrixRows(6, 2, false)); },
     [](AudioSetupRig& rig) { EXPECT_EQ(rig.manager->outputMatrix()[0], QList<bool>({true, false})); }},
    {"FourRowMatrixIsResizedAndWidened", [](AudioSetupRig& rig) { rig.storeJson(kMatrixKey, matrixRows(4, 3)); },
     [](AudioSetupRig& rig) {
         // The stored matrix is 4 by 3 with only its first cell true. The third column goes, as
         // there are two buses, and an all-false fifth row is added. Row 1 tells this from the
         // default matrix, which has {false, true} there.
         const auto expected = boolRows({{true, false}, {false, false}, {false, false}, {false, false}, {false, false}});
         EXPECT_EQ(rig.manager->outputMatrix(), expected);
         // The adapted matrix is also written back under the same key. The comparison is on bytes,
         // so the expected side has to go through the same serialiser.
         EXPECT_EQ(rig.defaults.dataValue(kMatrixKey), AudioSettingsStore::matrixJson(expected));
     }},
    {"SendsOfAnotherRowCountAreNeutral", [](AudioSetupRig& rig) { rig.storeJson(kSendsKey, sendRows(4, 2, 0.5)); },
     [](AudioSetupRig& rig) {
         ASSERT_EQ(rig.manager->outputSends().size(), 5);
         // Cell (2, 1) was present in the stored 4 by 2 list with gain 0.5, so a neutral value
         // here means the whole list was dropped. Unlike a four-row matrix, four-row sends are not
         // extended.
         EXPECT_EQ(rig.manager->send(2, 1), BusSend::neutral());
     }},
    {"MatchingSendsArePaddedAndCut", [](AudioSetupRig& rig) { rig.storeJson(kSendsKey, sendRows(5, 1, 0.5)); },
     [](AudioSetupRig& rig) {
         // Five rows match, so the stored column is kept and only the missing second column is
         // filled with neutral sends.
         EXPECT_EQ(rig.manager->send(4, 0), (BusSend{0.5f, -0.5f}));
         EXPECT_EQ(rig.manager->send(4, 1), BusSend::neutral());
     }},
    {"NegativeBusChannelIsTheOldStereoPair",
     [](AudioSetupRig& rig) {
         rig.storeJson(kBusesKey, QJsonArray{busJson("Main", QString(), -1), busJson("Side", QString(), -1, 5)});
     },
     [](AudioSetupRig& rig) {
         const auto buses = rig.manager->outputBuses();
         ASSERT_EQ(buses.size(), 2);
         // A stored channel of -1 with no right channel becomes the pair 0 and 1. The second bus
         // has -1 too, but its stored right channel 5 wins over the derived 1.
         EXPECT_EQ(buses[0].channelIndex, 0);
         EXPECT_EQ(buses[0].rightChannelIndex, 1);
         EXPECT_EQ(buses[1].rightChannelIndex, 5);
     }},
    {"UnpluggedProgrammeDeviceDropsItsKeyButStaysExpected",
     [](AudioSetupRig& rig) {
         rig.defaults.set(QStringLiteral("corvallet.audio.pgmDeviceUID"), QStringLiteral("gone"));
         rig.defaults.set(QStringLiteral("corvallet.audio.expectedPgmUID"), QStringLiteral("gone"));
     },
     [](AudioSetupRig& rig) {
         // The device is not listed, so the selection and its key are dropped, while the expected
         // UID outlives them in its own key.
         EXPECT_FALSE(rig.manager->pgmDevice());
         EXPECT_FALSE(rig.defaults.contains(QStringLiteral("corvallet.audio.pgmDeviceUID")));
         EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.audio.expectedPgmUID")), QStringLiteral("gone"));
     }},
    {"ConnectedProgrammeDeviceAndChannelsComeBack",
     [](AudioSetupRig& rig) {
         rig.defaults.set(QStringLiteral("corvallet.audio.pgmDeviceUID"), QStringLiteral("in-2"));
         rig.defaults.set(QStringLiteral("corvallet.audio.pgmChannelIndex"), 1);
         // Stored as a string on purpose: a lenient conversion would read it as 3, but the restore
         // has to ignore it and keep the default 1.
         rig.defaults.set(QStringLiteral("corvallet.audio.ltcChannelIndex"), QStringLiteral("3"));
     },
     [](AudioSetupRig& rig) {
         ASSERT_TRUE(rig.manager->pgmDevice());
         EXPECT_EQ(rig.manager->pgmDevice()->uid, QStringLiteral("in-2"));
         EXPECT_EQ(rig.manager->pgmChannelIndex(), 1);
         EXPECT_EQ(rig.manager->ltcChannelIndex(), 1);  // text is not an integer
         // No name was stored, so this one comes from the connected device.
         EXPECT_EQ(rig.manager->expectedPgmName(), QStringLiteral("in-2 Name"));
     }},
    {"RememberedLTCDeviceThatIsAbsentLeavesItUnset",
     [](AudioSetupRig& rig) { rig.defaults.set(QStringLiteral("corvallet.audio.expectedLTCUID"), QStringLiteral("ltc-box")); },
     [](AudioSetupRig& rig) {
         // Here only the expected UID is stored, not a chosen device. The connected in-2 must not
         // be taken in its place, although a first start with nothing remembered does take it.
         EXPECT_FALSE(rig.manager->ltcDevice());
         // Plugged in later, it is taken at the next listing.
         rig.system->setDevices({test::audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                                 test::audioDeviceInfo(QStringLiteral("ltc-box"), 2, 0)});
         ASSERT_TRUE(rig.refresh());
         ASSERT_TRUE(rig.manager->ltcDevice());
         EXPECT_EQ(rig.manager->ltcDevice()->uid, QStringLiteral("ltc-box"));
     }},
    {"ChosenLTCDeviceNotYetListedIsKeptAndTakenWhenItAppears",
     [](AudioSetupRig& rig) {
         rig.defaults.set(QStringLiteral("corvallet.audio.ltcDeviceUID"), QStringLiteral("ltc-box"));
         rig.defaults.set(QStringLiteral("corvallet.audio.expectedLTCUID"), QStringLiteral("ltc-box"));
         rig.defaults.set(QStringLiteral("corvallet.audio.expectedLTCName"), QStringLiteral("Timecode Box"));
     },
     [](AudioSetupRig& rig) {
         // Not replaced by the first device listed, nor forgotten: it stays
         // the LTC input, said to be missing, under its last known name.
         ASSERT_TRUE(rig.manager->ltcDevice());
         EXPECT_EQ(rig.manager->ltcDevice()->uid, QStringLiteral("ltc-box"));
         EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.audio.ltcDeviceUID")), QStringLiteral("ltc-box"));
         EXPECT_EQ(rig.manager->ltcInputProblem(), QStringLiteral("Missing: Timecode Box"));
         EXPECT_EQ(rig.manager->expectedLTCUID(), QStringLiteral("ltc-box"));
         rig.system->setDevices({test::audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                                 test::audioDeviceInfo(QStringLiteral("ltc-box"), 2, 0)});
         ASSERT_TRUE(rig.refresh());
         ASSERT_TRUE(rig.manager->ltcDevice());
         EXPECT_EQ(rig.manager->ltcDevice()->uid, QStringLiteral("ltc-box"));
         // The entry held while the device was absent is replaced by the listed one, so its
         // channel count is now the real one.
         EXPECT_EQ(rig.manager->ltcDevice()->inputChannels, 2);  // as listed now
         EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.audio.ltcDeviceUID")), QStringLiteral("ltc-box"));
         EXPECT_EQ(rig.manager->ltcInputProblem(), std::nullopt);
         // Listed, but its capture says it went away.
         EXPECT_EQ(rig.manager->ltcInputProblem({QStringLiteral("ltc-box")}), QStringLiteral("Missing: ltc-box Name"));
     }},
    {"MonoLTCDeviceOnTheDefaultChannelHasNoSuchChannel",
     [](AudioSetupRig& rig) {
         rig.system->setDevices({test::audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                                 test::audioDeviceInfo(QStringLiteral("mono"), 1, 0)});
         rig.defaults.set(QStringLiteral("corvallet.audio.ltcDeviceUID"), QStringLiteral("mono"));
     },
     [](AudioSetupRig& rig) {
         ASSERT_TRUE(rig.manager->ltcDevice());
         EXPECT_EQ(rig.manager->ltcChannelIndex(), 1);  // the default stays channel 2
         // Index 1 on a one-channel device is out of range. The message counts channels from 1,
         // hence "channel 2", and choosing index 0 clears it.
         EXPECT_EQ(rig.manager->ltcInputProblem(), rig.manager->ltcDevice()->name + QStringLiteral(" has no channel 2"));
         rig.manager->setLtcChannelIndex(0);
         EXPECT_EQ(rig.manager->ltcInputProblem(), std::nullopt);
     }},
    {"RoutingWarningForAChannelBeyondTheDevice",
     [](AudioSetupRig& rig) {
         // Index 2 is the third channel, but in-2 has two inputs, which gives the "Ch 3" warning.
         // The second track asks for the same channel but is disabled, so it must add no warning.
         QJsonObject wide = trackJson("Wide", 2);
         wide.insert(QStringLiteral("deviceUID"), QStringLiteral("in-2"));
         QJsonObject off = trackJson("Off", 2, false);
         off.insert(QStringLiteral("deviceUID"), QStringLiteral("in-2"));
         rig.storeJson(kTracksKey, QJsonArray{wide, off});
     },
     [](AudioSetupRig& rig) {
         const auto tracks = rig.manager->tracks();
         ASSERT_EQ(tracks.size(), 2);
         const auto warnings = rig.manager->routingWarnings();
         ASSERT_EQ(warnings.size(), 1);
         // Warnings are keyed by track id. The stored tracks have none, so the id is read from the
         // restored track.
         EXPECT_EQ(warnings.value(tracks[0].id), QStringLiteral("Ch 3 exceeds device capacity (2 ch available)"));
     }},
    {"LegacyGenericTrackNamesGiveTheDefaultTracks",
     [](AudioSetupRig& rig) { rig.storeJson(kTracksKey, QJsonArray{trackJson("LINE", 0), trackJson("Track 2", 1)}); },
     [](AudioSetupRig& rig) {
         // Both stored names are generic, so the list gives way to the three defaults. The next
         // case pairs "LINE" with "Vocals" and is kept, so a single generic name is not enough to
         // drop a list.
         ASSERT_EQ(rig.manager->tracks().size(), 3);
         EXPECT_EQ(rig.manager->tracks()[1].name, QStringLiteral("Comms"));
     }},
    {"StoredTracksAreUsedAndTheCaptureCopyFollows",
     [](AudioSetupRig& rig) { rig.storeJson(kTracksKey, QJsonArray{trackJson("LINE", 0), trackJson("Vocals", 1)}); },
     [](AudioSetupRig& rig) {
         ASSERT_EQ(rig.manager->tracks().size(), 2);
         // The snapshot read by the capture side must match the restored list, or buffers would be
         // handled by other tracks than those shown.
         EXPECT_EQ(rig.manager->captureSnapshot().tracks, rig.manager->tracks());
     }},
};

// The case name becomes part of the test name, so it must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AudioSettingsRestore, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever lies under the stored keys, the restore never throws: a list with
// one bad element is ignored whole (tracks kept, default buses, matrix and
// sends used).
struct BadStoredValue {
    const char* name;
    QString key;
    // A QVariant, so that a case can store bytes, text or a plain number and get the type wrong as
    // well as the content.
    QVariant value;
};

class AudioSettingsBadJson : public ::testing::TestWithParam<BadStoredValue> {};

// All four settings are checked whichever key was spoilt, so a bad value under one key must not
// disturb the others either.
TEST_P(AudioSettingsBadJson, FallsBackWithoutThrowing)
{
    AudioSetupRig rig;
    rig.defaults.set(GetParam().key, GetParam().value);
    ASSERT_NO_THROW(rig.start());
    AudioSetupManager& m = *rig.manager;
    ASSERT_EQ(m.tracks().size(), 3);
    EXPECT_EQ(m.tracks()[0].name, QStringLiteral("PGM Audio"));
    ASSERT_EQ(m.outputBuses().size(), 2);
    EXPECT_EQ(m.outputBuses()[1].name, QStringLiteral("Out 2"));
    EXPECT_EQ(m.outputMatrix(), AudioSettingsStore::defaultMatrix(2));
    EXPECT_EQ(m.outputSends(), AudioSettingsStore::defaultSends(AudioSettingsStore::defaultMatrix(2)));
}

// Gives bytes and not a string, because text under a key is a bad value in its own right, as
// TracksAsText shows.
QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Starts from a full set of filters so that the removed key is the only flaw. Removing a key that
// does not exist does nothing, so a misspelt name would leave the filters valid.
QJsonObject filtersWithout(const char* key)
{
    QJsonObject filters = AudioDSPFilters{}.toJson();
    filters.remove(QString::fromLatin1(key));
    return filters;
}

// Values are mostly right apart from one flaw. MatrixOfNumbers has the proper five rows by two
// columns and fails only on its element type; TrackWithoutName puts a good track before the bad
// one, and the good one must go too. EmptyTrackList is well-formed JSON, yet it also gives the
// default tracks.
INSTANTIATE_TEST_SUITE_P(
    Values, AudioSettingsBadJson,
    ::testing::Values(
        BadStoredValue{"TracksNotJson", kTracksKey, QByteArray("{not json")},
        BadStoredValue{"TracksAsText", kTracksKey, QStringLiteral("[]")},
        BadStoredValue{"TracksObjectNotList", kTracksKey, QByteArray("{\"name\":\"Mic\"}")},
        BadStoredValue{"TrackWithoutName", kTracksKey,
                       compact(QJsonArray{trackJson("Vocals", 0), QJsonObject{{QStringLiteral("channelIndex"), 1}}})},
        BadStoredValue{"TrackFiltersMissingAKey", kTracksKey,
                       compact(QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Vocals")},
                                                      {QStringLiteral("filters"), filtersWithout("gateThresholdDB")}}})},
        BadStoredValue{"TrackChannelAsText", kTracksKey,
                       compact(QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Vocals")},
                                                      {QStringLiteral("channelIndex"), QStringLiteral("2")}}})},
        BadStoredValue{"EmptyTrackList", kTracksKey, QByteArray("[]")},
        BadStoredValue{"BusWithoutVolume", kBusesKey,
                       compact(QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("8E0F2B43-8A44-4C2F-9E68-0C6F9A1A7A01")},
                                                      {QStringLiteral("name"), QStringLiteral("A")},
                                                      {QStringLiteral("deviceUID"), QString()},
                                                      {QStringLiteral("channelIndex"), 0}}})},
        BadStoredValue{"BusWithBadId", kBusesKey, compact(QJsonArray{[] {
                           QJsonObject bus = busJson("A", QString(), 0);
                           // Inserting under an existing key replaces its value, so the bus stays
                           // complete and only its id is unusable.
                           bus.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
                           return bus;
                       }()})},
        BadStoredValue{"MatrixOfNumbers", kMatrixKey, QByteArray("[[1,0],[0,1],[0,0],[0,0],[0,0]]")},
        BadStoredValue{"MatrixRowNotList", kMatrixKey, QByteArray("[true,false,true,false,true]")},
        BadStoredValue{"SendsMissingPan", kSendsKey,
                       QByteArray("[[{\"gain\":1}],[{\"gain\":1}],[{\"gain\":1}],[{\"gain\":1}],[{\"gain\":1}]]")},
        BadStoredValue{"SendsAsNumber", kSendsKey, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace AudioSettingsRestoreTest_cpp
