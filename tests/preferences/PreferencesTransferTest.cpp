// The settings export and import on real settings stores: what travels, how
// values are coded and read back, what counts as a change, and the texts of
// the confirmation.

#include "account/AccountSettingsKeys.h"
#include "app/managers/AppSettingsKeys.h"
#include "appstate/AppStateSettingsKeys.h"
#include "foundation/AtomicFile.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "playback/PlaybackSettingsKeys.h"
#include "preferences/PreferencesTransfer.h"
#include "project/ProjectSettingsKeys.h"
#include "recording/RecordingSettingsKeys.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

#include <limits>

namespace PreferencesTransferTest_cpp {

using namespace corvallet;

namespace {

// Tests that need a source and a target call this once for each store, so that the two do not
// share a file and a value can reach the target through the import alone.
QString storePath()
{
    return test::makeTempDir(QStringLiteral("transfer")) + QStringLiteral("/Corvallet/defaults.json");
}

// Text that does not parse, or has no "settings" object, gives an empty object here instead of an
// error. A check that a key is absent would then pass by itself, so such a test also needs a key
// that must be present.
QJsonObject settingsOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("settings")).toObject();
}

// The document has neither "format" nor "version", which readDocument accepts, so tests can put
// together just the settings they are about.
QByteArray documentWith(const QJsonObject& settings)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("settings"), settings}}).toJson();
}

}  // namespace

// The prefix is compared with its case, so "Corvallet." is refused, while the words that mark a
// secret are found in any case, as in "authTOKEN" and "passWord". A key has to pass both rules to
// travel.
TEST(PreferencesTransfer, OnlyPrefixedKeysWithoutSecretsOrMachineIdentityTravel)
{
    // "pin" needs more than a plain search: in lower case "skipIntervals", "shipping" and
    // "mapping" all hold those three letters and must still travel, while "pin" and "pinSet" as
    // the start of a part of the key must not. The last row has a changing suffix after
    // "lastSyncedAt.", so an exact list of names would miss it.
    const struct {
        const char* key;
        bool travels;
    } cases[] = {
        {"corvallet.recording.folder", true},
        {"corvallet.calling.skipIntervals", true},  // "pin" inside a word is no PIN
        {"corvallet.shipping.mapping", true},
        {"Corvallet.recording.folder", false},
        {"notes.authorName", false},
        {"playback.hoverThumbnails", false},
        {"corvallet.cloud.authTOKEN", false},
        {"corvallet.x.Secret", false},
        {"corvallet.mail.passWord", false},
        {"corvallet.a.credentials", false},
        {"corvallet.KeyChainItem", false},
        {"corvallet.live.pin", false},
        {"corvallet.live.pinSet", false},
        {"corvallet.notes.pin", false},
        {"corvallet.qlab.passcode", false},
        {"corvallet.rtmp.streamKey", false},
        {"corvallet.srt.passphrase", false},
        {"corvallet.analytics.deviceID", false},
        {"corvallet.cloud.writerId", false},
        {"corvallet.cloud.presenceClientID", false},
        {"corvallet.cloud.lastSyncedAt.ABC123", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreferencesTransfer::isTransferableKey(QString::fromLatin1(c.key)), c.travels) << c.key;
}

// An export taken on a computer in the middle of a take, imported into a
// fresh home: what the person set up arrives; the first computer's
// identities, files and state do not (the take under way would otherwise
// start a recovery at the next launch on the importing computer).
TEST(PreferencesTransfer, AnExportMadeDuringATakeBringsNoneOfThatComputersIdentityFilesOrState)
{
    // The keys come from the constants the program itself uses, so renaming a stored key there is
    // followed here. The entry with "GALA" appended stands for a family of keys that share a
    // prefix, and any member of it has to stay behind.
    const QStringList staying{
        QString::fromLatin1(AccountSettingsKeys::analyticsDeviceID),
        QString::fromLatin1(AccountSettingsKeys::crashReporterDeviceID),
        QString::fromLatin1(AccountSettingsKeys::crashReporterUploadedReports),
        QString::fromLatin1(AccountSettingsKeys::crashReporterLastPromptToken),
        QString::fromLatin1(AccountSettingsKeys::autoReportLastSentDayPrefix) + QStringLiteral("GALA"),
        QString::fromLatin1(LinksSettingsKeys::dmxTallyCid),
        QString::fromLatin1(ProjectSettingsKeys::lastProjectURL),
        QString::fromLatin1(ProjectSettingsKeys::recentProjects),
        QString::fromLatin1(ProjectSettingsKeys::recentProjectsOpenedAt),
        QString::fromLatin1(RecordingSettingsKeys::recordingInProgressPath),
        QString::fromLatin1(RecordingSettingsKeys::recordingInProgressProject),
        QString::fromLatin1(RecordingSettingsKeys::takesInProgress),
        QString::fromLatin1(RecordingSettingsKeys::mirrorFolderBookmark),
        QString::fromLatin1(RecordingSettingsKeys::mirrorFolderDisplay),
        QString::fromLatin1(AppSettingsKeys::launchBadLaunches),
        QString::fromLatin1(AppSettingsKeys::launchPending),
        QString::fromLatin1(AppStateSettingsKeys::outputFolder),
        QString::fromLatin1(AppStateSettingsKeys::outputFolderBookmark),
        QString::fromLatin1(AppStateSettingsKeys::recentsV2),
        QString::fromLatin1(AppStateSettingsKeys::autoExportFolderBookmark),
        QString::fromLatin1(AppStateSettingsKeys::scheduledAutoExportFolderBookmark),
        QString::fromLatin1(PlaybackSettingsKeys::resumePositions),
        QString::fromLatin1(NotesServerSettingsKeys::hostAddress),
        QString::fromLatin1(StageDisplaySettingsKeys::hostAddress),
    };
    // These have to arrive, so a filter that holds back too much fails this test just as one that
    // lets too much through.
    const QStringList travelling{QStringLiteral("corvallet.osc.cue.port"), QStringLiteral("corvallet.audio.expectedLTCName"),
                                 QStringLiteral("corvallet.dmxTally.universe"), QStringLiteral("corvallet.notes.port")};
    UserDefaults source(storePath());
    // One and the same text goes under each key, which makes the outcome depend on the key and not
    // on what the value looks like.
    for (const QString& key : staying + travelling)
        source.set(key, QStringLiteral("/home/sm/Shows/Gala/take 4.mov"));
    const QByteArray json = PreferencesTransfer::serialize(PreferencesTransfer::makeExportDocument(source));
    const QJsonObject exported = settingsOf(json);
    for (const QString& key : staying)
        EXPECT_FALSE(exported.contains(key)) << key.toStdString();

    // An older export that still holds them brings none of them either.
    QJsonObject older = exported;
    // The keys that the export left out are put back by hand. This tests the filter on the reading
    // side by itself, since a file need not come from an export that filters the same way.
    for (const QString& key : staying)
        older.insert(key, QStringLiteral("/home/sm/Shows/Gala/take 4.mov"));
    auto kept = PreferencesTransfer::readDocument(documentWith(older));
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    UserDefaults fresh(storePath());
    PreferencesTransfer::writeImported(fresh, kept.value());
    for (const QString& key : staying)
        EXPECT_FALSE(fresh.contains(key)) << key.toStdString();
    // The document was built on top of the exported settings, so finding these keys also shows
    // that the export was not empty and that the absence checks above meant something.
    for (const QString& key : travelling)
        EXPECT_TRUE(fresh.contains(key)) << key.toStdString();
}

TEST(PreferencesTransfer, AnImportIsAnnouncedOnceWithTheKeysItChanged)
{
    UserDefaults source(storePath());
    const QStringList keys{QStringLiteral("corvallet.osc.cue.port"), QStringLiteral("corvallet.notes.port"),
                           QStringLiteral("corvallet.dmxTally.universe"), QStringLiteral("corvallet.audio.expectedLTCName")};
    // The values run from 9000 to 9003, one for each key, so a value written under the wrong key
    // would show up in the last loop.
    for (qsizetype i = 0; i < keys.size(); ++i)
        source.set(keys[i], qint64(9000 + i));
    auto kept = PreferencesTransfer::readDocument(
        PreferencesTransfer::serialize(PreferencesTransfer::makeExportDocument(source)));
    ASSERT_TRUE(kept) << kept.error().message.toStdString();

    UserDefaults target(storePath());
    // keys[1] was exported as 9001, so this key is no change and three of the four remain.
    target.set(keys[1], qint64(9001));  // already as the file has it
    const QStringList changed = PreferencesTransfer::changedKeys(target, kept.value());
    ASSERT_EQ(changed.size(), 3);
    // The spy is attached after the set() above, whose own announcement would otherwise be counted
    // with that of the import.
    QSignalSpy announcements(&target, &UserDefaults::changed);
    PreferencesTransfer::writeImported(target, kept.value());
    // All changed keys have to come in a single signal. Listeners that react to each announcement
    // would otherwise run while the settings are half imported.
    ASSERT_EQ(announcements.count(), 1);
    QStringList announced = announcements.at(0).at(0).toStringList();
    // The signal may name the keys in any order, while changedKeys() gives them sorted, so the
    // announced list is sorted before the two are compared.
    announced.sort();
    EXPECT_EQ(announced, changed);
    // The key that was left out of the announcement is checked too: it must still hold its value
    // after the import.
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(target.integerValue(keys[i]), 9000 + i) << keys[i].toStdString();
}

TEST(PreferencesTransfer, ExportedSettingsImportIntoAFreshStoreWithTheirKinds)
{
    // The length has to be given, because the first byte is zero and the text would otherwise end
    // before it began. The bytes are also not valid UTF-8, so they survive only if they are coded
    // as data and not as text.
    const QByteArray bytes("\x00\x01\xfe\xff raw", 8);
    const QDateTime moment = QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07.890Z"), Qt::ISODateWithMs);
    const QVariantMap nested{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), QVariantList{QStringLiteral("x"), 2.5}}};
    QString exported;
    {
        // The source store lives in this inner block and is gone before the import starts, so what
        // the target receives can come from nowhere but the exported file.
        UserDefaults source(storePath());
        source.set(QStringLiteral("corvallet.text"), QStringLiteral("Main stage"));
        source.set(QStringLiteral("corvallet.flag"), true);
        // This is 2^53 + 1, the first whole number that a double cannot hold. If the value went
        // through a double on the way it would come back as 9007199254740992.
        source.set(QStringLiteral("corvallet.count"), qint64(9007199254740993LL));
        source.set(QStringLiteral("corvallet.real"), 2.0);
        source.set(QStringLiteral("corvallet.bytes"), bytes);
        source.set(QStringLiteral("corvallet.empty"), QByteArray());
        source.set(QStringLiteral("corvallet.when"), moment);
        source.set(QStringLiteral("corvallet.list"), QVariantList{});
        source.set(QStringLiteral("corvallet.map"), nested);
        source.set(QStringLiteral("corvallet.emptyMap"), QVariantMap{});
        // This key and the next one must not travel, one because it is a secret and the other
        // because it lacks the prefix. Both are looked for again in the file and in the target.
        source.set(QStringLiteral("corvallet.live.pin"), QStringLiteral("1234"));
        source.set(QStringLiteral("other.key"), QStringLiteral("stays"));
        // A registered default was never set by anyone, yet it is exported with its value of 7 and
        // becomes a stored value in the target.
        source.registerDefaults({{QStringLiteral("corvallet.registered"), qint64(7)}});
        const QByteArray json = PreferencesTransfer::serialize(PreferencesTransfer::makeExportDocument(source));
        exported = test::makeTempDir(QStringLiteral("export")) + QStringLiteral("/Corvallet Settings.json");
        ASSERT_TRUE(writeFileAtomically(exported, json));
    }

    // Another reader sees the document as the format describes it.
    QProcess python;
    // The file is read by a JSON parser that shares no code with the exporter, so a mistake made
    // alike in writing and reading cannot hide. The test needs python3 on the search path.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "d=json.load(open(sys.argv[1]))\n"
                                 "s=d['settings']\n"
                                 "print(list(d.keys()), d['format'], d['version'], d['exported'][-1])\n"
                                 "print(s['corvallet.bytes']['__type'], s['corvallet.when']['iso8601'], s['corvallet.count'])\n"
                                 "print('corvallet.live.pin' in s, 'other.key' in s, s['corvallet.emptyMap'], s['corvallet.list'])"),
                  exported});
    // This also fails when python3 could not be started, since there is then no process to wait
    // for.
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The keys of the document come out in alphabetical order, the export time ends in Z for UTC,
    // and the large count is printed as a whole number without loss.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("['exported', 'format', 'settings', 'version'] corvallet.preferences 1 Z\n"
                             "data 2026-03-04T05:06:07Z 9007199254740993\n"
                             "False False {} []\n"));

    auto kept = PreferencesTransfer::readFile(exported);
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    UserDefaults target(storePath());
    // The target is new, so each setting that was kept counts as a change, including the empty
    // ones and the registered default: an absent value is not the same as an empty one.
    EXPECT_EQ(PreferencesTransfer::changedKeys(target, kept.value()).size(), kept.value().size());
    PreferencesTransfer::writeImported(target, kept.value());
    EXPECT_EQ(target.stringValue(QStringLiteral("corvallet.text")), QStringLiteral("Main stage"));
    // The kind is checked directly, because valuesEqual() takes 1 and true for equal and would not
    // notice a flag that came back as a number.
    EXPECT_EQ(target.object(QStringLiteral("corvallet.flag"))->typeId(), QMetaType::Bool);
    EXPECT_EQ(target.integerValue(QStringLiteral("corvallet.count")), qint64(9007199254740993LL));
    EXPECT_EQ(target.object(QStringLiteral("corvallet.registered"))->toLongLong(), 7);
    EXPECT_EQ(target.dataValue(QStringLiteral("corvallet.bytes")), bytes);
    EXPECT_EQ(target.dataValue(QStringLiteral("corvallet.empty")), QByteArray());
    // Fractions of a second are dropped.
    EXPECT_EQ(target.dateValue(QStringLiteral("corvallet.when")), moment.addMSecs(-890));
    EXPECT_EQ(target.arrayValue(QStringLiteral("corvallet.list")), QVariantList{});
    // Numbers inside the map are compared by value here, so it does not matter in which numeric
    // kind they come back.
    EXPECT_TRUE(PreferencesTransfer::valuesEqual(target.object(QStringLiteral("corvallet.map")), QVariant(nested)));
    EXPECT_FALSE(target.object(QStringLiteral("corvallet.live.pin")));
    EXPECT_FALSE(target.object(QStringLiteral("other.key")));
    // Imported again: nothing changes.
    EXPECT_EQ(PreferencesTransfer::changedKeys(target, kept.value()), QStringList());
}

TEST(PreferencesTransfer, OneBadValueRefusesTheWholeDocument)
{
    // Two settings that are fine accompany each case, which shows that a bad value takes them down
    // with it instead of being skipped.
    const QJsonObject good{{QStringLiteral("corvallet.a"), 1}, {QStringLiteral("corvallet.b"), QStringLiteral("text")}};
    // Builds the form in which JSON carries kinds it does not have itself: "__type" names the kind
    // and a second member holds the value as text.
    auto tagged = [](const char* type, const char* member, QJsonValue payload) {
        return QJsonObject{{QStringLiteral("__type"), QString::fromLatin1(type)}, {QString::fromLatin1(member), payload}};
    };
    // Dates are judged by their moment in UTC. Midnight on 0001-01-01 at +01:00 is 23:00 on the
    // day before year 1 and is refused, while 01:00 at the same offset is the first valid moment.
    // Likewise 23:30 on 9999-12-31 at -01:00 falls at 00:30 in year 10000. An object counts as
    // tagged when "__type" is a text, so the one with the number 3 is taken as a plain map.
    const struct {
        const char* what;
        QJsonValue value;
        bool valid;
    } cases[] = {
        {"data", tagged("data", "base64", QStringLiteral("AAH+/w==")), true},
        {"empty data", tagged("data", "base64", QString()), true},
        {"date with zone", tagged("date", "iso8601", QStringLiteral("2026-01-02T03:04:05+01:00")), true},
        {"plain object with a number tag", QJsonObject{{QStringLiteral("__type"), 3}}, true},
        {"empty object", QJsonObject{}, true},
        {"base64 unpadded", tagged("data", "base64", QStringLiteral("AAH+/w")), false},
        {"base64 wrapped", tagged("data", "base64", QStringLiteral("AAH+\n/w==")), false},
        {"base64 not a text", tagged("data", "base64", 12), false},
        {"base64 missing", QJsonObject{{QStringLiteral("__type"), QStringLiteral("data")}}, false},
        {"date with fractions", tagged("date", "iso8601", QStringLiteral("2026-01-02T03:04:05.5Z")), false},
        {"date without zone", tagged("date", "iso8601", QStringLiteral("2026-01-02T03:04:05")), false},
        {"date not a date", tagged("date", "iso8601", QStringLiteral("2026-13-40T03:04:05Z")), false},
        {"date whose offset leaves year 1", tagged("date", "iso8601", QStringLiteral("0001-01-01T00:00:00+01:00")), false},
        {"date whose offset passes year 9999", tagged("date", "iso8601", QStringLiteral("9999-12-31T23:30:00-01:00")), false},
        {"date on the first day of year 1", tagged("date", "iso8601", QStringLiteral("0001-01-01T01:00:00+01:00")), true},
        {"other tag", tagged("url", "value", QStringLiteral("x")), false},
        {"stored dictionary with a tag", QJsonObject{{QStringLiteral("__type"), QStringLiteral("data")},
                                                   {QStringLiteral("other"), 1}}, false},
        {"bad value inside a list", QJsonArray{1, tagged("date", "iso8601", QStringLiteral("yesterday"))}, false},
        {"null", QJsonValue(QJsonValue::Null), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject settings = good;
        settings.insert(QStringLiteral("corvallet.value"), c.value);
        UserDefaults target(storePath());
        auto kept = PreferencesTransfer::readDocument(documentWith(settings));
        ASSERT_EQ(bool(kept), c.valid);
        if (c.valid) {
            // The two good settings and the one under test.
            EXPECT_EQ(kept.value().size(), 3);
            continue;
        }
        // The message is the same for each kind of bad value, also for one that sits deep inside a
        // list.
        EXPECT_EQ(kept.error().message, QStringLiteral("The settings export contains an unsupported value."));
        // Reading and writing are separate steps: readDocument() works without a store, so a
        // refusal comes before there is anything to undo.
        EXPECT_TRUE(target.persistentDomain().isEmpty());
    }
}

TEST(PreferencesTransfer, DocumentsThatAreNotExportsOrHoldNoSettingsAreRefused)
{
    // The first text is for JSON of the wrong shape, the second for a proper document from which
    // no setting is left, either because it was empty or because the key filter removed them all.
    const QString notExport = QStringLiteral("This is not a valid Corvallet settings export.");
    const QString none = QStringLiteral("No Corvallet settings were found in this file.");
    // The last row shows that "format" and "version" are not conditions for reading: one setting
    // with a key that may travel is enough.
    const struct {
        const char* what;
        QByteArray json;
        QString message;  // empty: accepted
    } cases[] = {
        {"array at the top", "[1, 2]", notExport},
        {"settings an array", R"({"settings": []})", notExport},
        {"no settings", R"({"format": "corvallet.preferences"})", notExport},
        {"empty settings", R"({"settings": {}})", none},
        {"only foreign keys", R"({"settings": {"other.key": 1}})", none},
        {"only secrets", R"({"settings": {"corvallet.cloud.token": "x", "corvallet.live.pin": "1234"}})", none},
        {"another format, no version", R"({"format": "other", "settings": {"corvallet.a": 1}})", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto kept = PreferencesTransfer::readDocument(c.json);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(kept);
            continue;
        }
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().message, c.message);
    }
    // Text that is not JSON at all keeps the error of the parser, told apart by its domain, and
    // does not get the message for a document of the wrong shape.
    auto notJson = PreferencesTransfer::readDocument("{settings");
    ASSERT_FALSE(notJson);
    EXPECT_EQ(notJson.error().domain, QStringLiteral("JSON"));
    auto missing = PreferencesTransfer::readFile(test::makeTempDir() + QStringLiteral("/none.json"));
    ASSERT_FALSE(missing);
    // The wording for a file that cannot be opened is left open here; there just has to be one to
    // show.
    EXPECT_FALSE(missing.error().message.isEmpty());
}

TEST(PreferencesTransfer, ValuesCompareTheWayStoredSettingsDo)
{
    // Kinds that mean the same value are equal, so an import does not list settings that merely
    // changed their form: 1 equals true and 3 equals "3". It is not a test for truth, as 2 differs
    // from true. Lists and maps apply the same rules to their elements, after their length or keys
    // have matched.
    const struct {
        const char* what;
        std::optional<QVariant> a;
        std::optional<QVariant> b;
        bool equal;
    } cases[] = {
        {"both absent", std::nullopt, std::nullopt, true},
        {"one absent", QVariant(qint64(1)), std::nullopt, false},
        {"1 and true", QVariant(qint64(1)), QVariant(true), true},
        {"0 and false", QVariant(0.0), QVariant(false), true},
        {"2 and true", QVariant(qint64(2)), QVariant(true), false},
        {"2.0 and 2", QVariant(2.0), QVariant(qint64(2)), true},
        {"2.5 and 2", QVariant(2.5), QVariant(qint64(2)), false},
        {"3 and \"3\"", QVariant(qint64(3)), QVariant(QStringLiteral("3")), true},
        {"texts", QVariant(QStringLiteral("a")), QVariant(QStringLiteral("A")), false},
        {"bytes", QVariant(QByteArray("ab")), QVariant(QByteArray("ab")), true},
        {"lists by element", QVariant(QVariantList{qint64(1), QStringLiteral("x")}),
         QVariant(QVariantList{true, QStringLiteral("x")}), true},
        {"lists of another length", QVariant(QVariantList{qint64(1)}), QVariant(QVariantList{qint64(1), qint64(1)}), false},
        {"maps", QVariant(QVariantMap{{QStringLiteral("k"), 2.0}}), QVariant(QVariantMap{{QStringLiteral("k"), qint64(2)}}), true},
        {"maps with other keys", QVariant(QVariantMap{{QStringLiteral("k"), 1}}), QVariant(QVariantMap{{QStringLiteral("j"), 1}}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreferencesTransfer::valuesEqual(c.a, c.b), c.equal) << c.what;
        // The result may not depend on which side is the stored value and which the imported one,
        // so each pair is also compared the other way round.
        EXPECT_EQ(PreferencesTransfer::valuesEqual(c.b, c.a), c.equal) << c.what << " (reversed)";
    }
    // JSON has no way to write infinity, so the encoder gives no value for it.
    EXPECT_FALSE(PreferencesTransfer::encodeValue(std::numeric_limits<double>::infinity()));
}

TEST(PreferencesTransfer, TheSummaryListsTwentyKeysSortedAndCountsTheRest)
{
    // 20 is the most the summary lists and 21 the first count that needs the line for the rest.
    for (const int count : {20, 21}) {
        SCOPED_TRACE(count);
        UserDefaults target(storePath());
        QVariantMap kept;
        // The numbers have two digits, so sorting the keys as text gives the order of the numbers;
        // without the zero, k10 would come before k2. They are inserted from the highest down, so
        // the order cannot come from the insertion.
        for (int i = count - 1; i >= 0; --i)
            kept.insert(QStringLiteral("corvallet.k%1").arg(i, 2, 10, QLatin1Char('0')), i);
        // This setting is the same on both sides and must not be counted: with 21 there are 22
        // settings to import but 21 changes.
        kept.insert(QStringLiteral("corvallet.same"), QStringLiteral("x"));
        target.set(QStringLiteral("corvallet.same"), QStringLiteral("x"));
        const QStringList changed = PreferencesTransfer::changedKeys(target, kept);
        ASSERT_EQ(changed.size(), count);
        EXPECT_EQ(changed.first(), QStringLiteral("corvallet.k00"));
        const QString summary = PreferencesTransfer::changeSummary(changed);
        EXPECT_TRUE(summary.startsWith(QStringLiteral("These settings will change:\n\ncorvallet.k00\ncorvallet.k01\n")));
        // Counting from k00, k19 is the twentieth key and the last one listed. With 21 changes k20
        // exists but is hidden behind "and 1 more".
        EXPECT_TRUE(summary.contains(QStringLiteral("corvallet.k19")));
        EXPECT_EQ(summary.contains(QStringLiteral("corvallet.k20")), false);
        EXPECT_EQ(summary.contains(QStringLiteral("\n\u2026and 1 more\n\n")), count == 21);
        EXPECT_TRUE(summary.endsWith(QStringLiteral("\n\nSome changes may require restarting Corvallet.")));
    }
    // A key cannot forge lines of the summary.
    const QString forged = PreferencesTransfer::changeSummary({QStringLiteral("corvallet.a\nSome changes\u2028x\tq")});
    // The line break, the Unicode line separator and the tab are shown as written escapes, so the
    // key stays on one line of the confirmation.
    EXPECT_TRUE(forged.contains(QStringLiteral("corvallet.a\\nSome changes\\u2028x\\tq")));
    // The key has 10 + 200 = 210 characters and is cut to 120, which keeps a long key from filling
    // the dialog.
    EXPECT_EQ(PreferencesTransfer::displayKey(QStringLiteral("corvallet.") + QString(200, QLatin1Char('k'))).size(), 120);
    EXPECT_EQ(PreferencesTransfer::importedMessage(30),
              QStringLiteral("Imported 30 Corvallet settings. Restart Corvallet if audio devices, ports or network "
                             "addresses changed."));
}

// An import that would leave the store's file larger than the store reads
// back at launch is refused (the next launch would start with no settings
// at all); files above that size are refused before they are read.
TEST(PreferencesTransfer, AnImportTheStoreCouldNotReadBackIsRefused)
{
    const QByteArray mega(1024 * 1024, 'x');
    QVariantMap current{{QStringLiteral("corvallet.a"), 1}};
    QVariantMap small{{QStringLiteral("corvallet.b"), mega}};
    EXPECT_TRUE(PreferencesTransfer::fitsInStore(current, small));
    // The store's file holds bytes as coded text, so the estimate has to be larger than the raw
    // size of the value.
    EXPECT_GT(PreferencesTransfer::storeBytesAfterImport(current, small), mega.size());

    // 30 MB already stored and 30 MB more coded at 4/3: past 64 MB.
    for (int i = 0; i < 30; ++i) {
        // Both maps grow by 30 values under different names. Together with corvallet.b that makes
        // 61 MB raw and about 81 MB once coded, though the stored half alone, at about 40 MB,
        // would fit.
        current.insert(QStringLiteral("corvallet.held%1").arg(i), mega);
        small.insert(QStringLiteral("corvallet.new%1").arg(i), mega);
    }
    EXPECT_FALSE(PreferencesTransfer::fitsInStore(current, small));
    // The same keys written over: the store does not grow.
    QVariantMap again;
    for (int i = 0; i < 30; ++i)
        again.insert(QStringLiteral("corvallet.held%1").arg(i), mega);
    // The imported values replace the stored ones of the same name, so about 40 MB remain. Adding
    // up the sizes of both maps would give about 80 MB and refuse this import without need.
    EXPECT_TRUE(PreferencesTransfer::fitsInStore(current, again));
    EXPECT_TRUE(PreferencesTransfer::storeTooLargeMessage().contains(QStringLiteral("64 MB")));

    const QString path = test::makeTempDir() + QStringLiteral("/huge.json");
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The file is brought to one byte past the limit by its length alone, without writing 64 MB of
    // content, as the size is all this check needs.
    ASSERT_TRUE(huge.resize(PreferencesTransfer::kMaxImportBytes + 1));
    huge.close();
    const auto refused = PreferencesTransfer::readFile(path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("64 MB")));
}

}  // namespace PreferencesTransferTest_cpp
