/*
 * Checks the mirror settings, which are kept in a UserDefaults store under the corvallet.mirror
 * keys. Setters write their key and publish at once; after a write made straight to the store, the
 * tests run the event loop before they look at the settings. Each settings object works on a store
 * the test owns, which is declared first and so outlives it. Folder paths come back cleaned and
 * absolute, and a value that is no absolute path counts as no folder.
 */
#include "foundation/UserDefaults.h"
#include "recording/MirrorSettings.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace MirrorSettingsTest_cpp {

using namespace corvallet;

namespace {

std::unique_ptr<UserDefaults> mirrorDefaults(const QVariantMap& stored = {})
{
    // The values go in before any MirrorSettings exists, so a test meets them as already stored
    // and not as changes.
    auto defaults = std::make_unique<UserDefaults>(test::makeTempDir() + QStringLiteral("/defaults.json"));
    for (auto it = stored.begin(); it != stored.end(); ++it)
        defaults->set(it.key(), it.value());
    return defaults;
}

}  // namespace

// Missing keys read as off and as empty text.
TEST(MirrorSettings, NothingStoredMeansNoMirror)
{
    auto defaults = mirrorDefaults();
    MirrorSettings settings(*defaults);
    EXPECT_FALSE(settings.enabled());
    EXPECT_FALSE(settings.clean());
    EXPECT_TRUE(settings.folder().isEmpty());
    EXPECT_TRUE(settings.folderDisplay().isEmpty());
}

TEST(MirrorSettings, StoredValuesComeBackAndForeignBookmarkDataIsNoFolder)
{
    auto defaults = mirrorDefaults({{QStringLiteral("corvallet.mirror.enabled"), true},
                                    {QStringLiteral("corvallet.mirror.clean"), true},
                                    {QStringLiteral("corvallet.mirror.folderBookmark"), QStringLiteral("/media/backup//takes/")},
                                    {QStringLiteral("corvallet.mirror.folderDisplay"), QStringLiteral("/media/backup/takes")}});
    MirrorSettings settings(*defaults);
    EXPECT_TRUE(settings.enabled());
    EXPECT_TRUE(settings.clean());
    // The doubled slash and the one at the end are cleaned away on reading: /media/backup//takes/
    // gives /media/backup/takes.
    EXPECT_EQ(settings.folder(), QStringLiteral("/media/backup/takes"));
    EXPECT_EQ(settings.folderDisplay(), QStringLiteral("/media/backup/takes"));

    // A Mac's bookmark bytes (or any relative text) resolve to nothing here.
    auto other = mirrorDefaults({{QStringLiteral("corvallet.mirror.folderBookmark"), QByteArray("book\x00\x01", 6)}});
    EXPECT_TRUE(MirrorSettings(*other).folder().isEmpty());
    auto relative = mirrorDefaults({{QStringLiteral("corvallet.mirror.folderBookmark"), QStringLiteral("backup/takes")}});
    EXPECT_TRUE(MirrorSettings(*relative).folder().isEmpty());
}

TEST(MirrorSettings, SettersPublishAndStoreAtOnce)
{
    auto defaults = mirrorDefaults();
    MirrorSettings settings(*defaults);
    QSignalSpy enabled(&settings, &MirrorSettings::enabledChanged);
    QSignalSpy clean(&settings, &MirrorSettings::cleanChanged);
    QSignalSpy any(&settings, &MirrorSettings::settingsChanged);

    settings.setEnabled(true);
    settings.setClean(true);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(clean.count(), 1);
    // One settingsChanged for each setter that changed something, on top of that setting's own
    // signal.
    EXPECT_EQ(any.count(), 2);
    // Read from the store with no event loop run in between, which is what shows that the setter
    // itself wrote the value.
    EXPECT_EQ(defaults->boolValue(QStringLiteral("corvallet.mirror.enabled")), true);
    EXPECT_EQ(defaults->boolValue(QStringLiteral("corvallet.mirror.clean")), true);

    // The same value again changes nothing that is published.
    settings.setEnabled(true);
    EXPECT_EQ(enabled.count(), 1);

    settings.setEnabled(false);
    EXPECT_EQ(defaults->boolValue(QStringLiteral("corvallet.mirror.enabled")), false);
    // A fresh reader (the next launch) sees what was stored.
    MirrorSettings again(*defaults);
    // enabled was switched on and off again while clean stayed on, so the two have to differ here.
    EXPECT_FALSE(again.enabled());
    EXPECT_TRUE(again.clean());
}

TEST(MirrorSettings, AChosenFolderIsKeptAsItsAbsolutePathUnderBothKeys)
{
    auto defaults = mirrorDefaults();
    MirrorSettings settings(*defaults);
    QSignalSpy folder(&settings, &MirrorSettings::folderChanged);

    // The "./" and the last slash go: /mnt/second/./shows/ is kept as /mnt/second/shows, in the
    // settings and under both keys.
    EXPECT_TRUE(settings.storeFolder(QStringLiteral("/mnt/second/./shows/")));
    EXPECT_EQ(settings.folder(), QStringLiteral("/mnt/second/shows"));
    EXPECT_EQ(settings.folderDisplay(), QStringLiteral("/mnt/second/shows"));
    EXPECT_EQ(defaults->stringValue(QStringLiteral("corvallet.mirror.folderBookmark")), QStringLiteral("/mnt/second/shows"));
    EXPECT_EQ(defaults->stringValue(QStringLiteral("corvallet.mirror.folderDisplay")), QStringLiteral("/mnt/second/shows"));
    // Two keys were written, yet the folder changed once and is published once.
    EXPECT_EQ(folder.count(), 1);

    // What cannot be a folder's path stores nothing.
    for (const QString& bad : {QString(), QStringLiteral("relative/folder")}) {
        // An empty path is refused like a relative one, so storing it does not clear the folder
        // chosen before.
        EXPECT_FALSE(settings.storeFolder(bad)) << bad.toStdString();
        EXPECT_EQ(settings.folder(), QStringLiteral("/mnt/second/shows"));
        EXPECT_EQ(defaults->stringValue(QStringLiteral("corvallet.mirror.folderBookmark")), QStringLiteral("/mnt/second/shows"));
    }
    EXPECT_EQ(folder.count(), 1);
}

TEST(MirrorSettings, FollowsTheKeysWhoeverWritesThem)
{
    auto defaults = mirrorDefaults();
    MirrorSettings settings(*defaults);
    QSignalSpy enabled(&settings, &MirrorSettings::enabledChanged);
    QSignalSpy folder(&settings, &MirrorSettings::folderChanged);

    defaults->set(QStringLiteral("corvallet.mirror.enabled"), true);
    defaults->set(QStringLiteral("corvallet.mirror.folderBookmark"), QStringLiteral("/srv/mirror"));
    test::processEvents();
    EXPECT_TRUE(settings.enabled());
    EXPECT_EQ(settings.folder(), QStringLiteral("/srv/mirror"));
    // One signal each: a write to one key is not published as a change of the other setting.
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(folder.count(), 1);

    // Without its key the setting falls back to off, though it was on a moment ago and no false
    // was ever stored.
    defaults->removeObject(QStringLiteral("corvallet.mirror.enabled"));
    test::processEvents();
    EXPECT_FALSE(settings.enabled());
}

TEST(MirrorSettings, AWriteOfEveryMirrorKeyIsOneSettingsChange)
{
    auto defaults = mirrorDefaults();
    MirrorSettings settings(*defaults);
    QSignalSpy any(&settings, &MirrorSettings::settingsChanged);
    QSignalSpy enabled(&settings, &MirrorSettings::enabledChanged);
    QSignalSpy display(&settings, &MirrorSettings::folderDisplayChanged);
    // All four keys go in with one call, which is what lets them count as a single change.
    defaults->setValues({{QStringLiteral("corvallet.mirror.enabled"), true},
                         {QStringLiteral("corvallet.mirror.clean"), true},
                         {QStringLiteral("corvallet.mirror.folderBookmark"), QStringLiteral("/srv/mirror")},
                         {QStringLiteral("corvallet.mirror.folderDisplay"), QStringLiteral("Mirror")}});
    test::processEvents();
    // Two setter calls give two settingsChanged, but this write of four keys gives one, so a
    // listener can react once to the whole set. The signals of the single settings still come,
    // once each.
    EXPECT_EQ(any.count(), 1);
    EXPECT_EQ(enabled.count(), 1);
    // The display text is a key of its own and need not be a path: "Mirror" is published although
    // the folder is /srv/mirror.
    EXPECT_EQ(display.count(), 1);
    EXPECT_TRUE(settings.clean());
    EXPECT_EQ(settings.folder(), QStringLiteral("/srv/mirror"));
}

}  // namespace MirrorSettingsTest_cpp
