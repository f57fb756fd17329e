// The preferences audit: its 22 tabs, sorted keys, notes only where a
// setting has one, escaped slashes; written beside an earlier one.

#include "preferences/PreferencesManifest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace PreferencesManifestTest_cpp {

using namespace corvallet;

// Builds the preferences audit from a fixed time and an empty version, then checks it both as raw
// bytes and as parsed JSON. The second test covers choosing a folder and writing there, using
// plain byte strings in place of a real audit.
TEST(PreferencesManifest, TwentyTwoTabsSortedKeysAndEscapedSlashes)
{
    // The 750 ms show that the fraction is cut, not rounded: 09.750 becomes 09.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-06T07:08:09.750Z"), Qt::ISODateWithMs);
    const PreferencesManifest manifest = PreferencesManifest::build(QString(), now);
    EXPECT_EQ(manifest.appVersion, QStringLiteral("?"));
    EXPECT_EQ(manifest.generated, QStringLiteral("2026-05-06T07:08:09Z"));
    const QByteArray json = manifest.toJson();
    // Checked on the bytes because parsing would turn \/ back into a plain slash. QJsonDocument
    // does not escape slashes when it writes, so output taken straight from it would fail here.
    EXPECT_TRUE(json.contains(R"("options 1\/2\/5\/10\/15\/30; autosave default off")"));
    EXPECT_FALSE(json.contains("1/2/5"));
    // Sorted keys: appVersion before generated before tabs; name, note, value.
    EXPECT_LT(json.indexOf("\"appVersion\""), json.indexOf("\"generated\""));
    EXPECT_LT(json.indexOf("\"generated\""), json.indexOf("\"tabs\""));
    const QJsonObject document = QJsonDocument::fromJson(json).object();
    const QJsonArray tabs = document.value(QStringLiteral("tabs")).toArray();
    ASSERT_EQ(tabs.size(), 22);
    QStringList empty;
    for (const QJsonValue& tab : tabs) {
        if (tab[QStringLiteral("settings")].toArray().isEmpty())
            empty.append(tab[QStringLiteral("name")].toString());
    }
    // Tabs without settings are still listed, each with an empty array, and count towards the 22.
    EXPECT_EQ(empty, (QStringList{QStringLiteral("Network"), QStringLiteral("Shortcuts"), QStringLiteral("Library"),
                                  QStringLiteral("Account"), QStringLiteral("Help")}));
    // Tabs and settings are found by position, so inserting or moving one shifts these checks. A
    // setting without a note leaves the key out entirely.
    const QJsonObject crash = tabs[0][QStringLiteral("settings")].toArray()[1].toObject();
    EXPECT_EQ(crash.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("value")}));
    EXPECT_EQ(tabs[4][QStringLiteral("settings")].toArray()[4][QStringLiteral("value")].toString(),
              QStringLiteral("LTC → sACN → Art-Net → MTC → disguise"));
    EXPECT_EQ(tabs[2][QStringLiteral("name")].toString(), QStringLiteral("Reports & Snapshots"));
}

TEST(PreferencesManifest, WritesToTheDesktopOrHomeAndReplacesTheEarlierFile)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString desktop = home + QStringLiteral("/Desktop");
    // Must run before the folder is created: a desktop path that does not exist falls back to
    // home, as an empty path does below.
    EXPECT_EQ(PreferencesManifest::outputFolder(desktop, home), home);  // not there
    ASSERT_TRUE(QDir().mkpath(desktop));
    EXPECT_EQ(PreferencesManifest::outputFolder(desktop, home), desktop);
    EXPECT_EQ(PreferencesManifest::outputFolder(QString(), home), home);

    auto first = PreferencesManifest::write("{\"first\": 1}", desktop);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), desktop + QStringLiteral("/Corvallet-preferences-manifest.json"));
    // Same folder, so the same file name: the write must succeed over the existing file.
    ASSERT_TRUE(PreferencesManifest::write("{\"second\": 2}", desktop));
    QFile file(first.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole content would also show anything left from the first write.
    EXPECT_EQ(file.readAll(), QByteArray("{\"second\": 2}"));
    // A missing folder is not created; the write reports failure.
    EXPECT_FALSE(PreferencesManifest::write("{}", home + QStringLiteral("/missing/folder")));
}

}  // namespace PreferencesManifestTest_cpp
