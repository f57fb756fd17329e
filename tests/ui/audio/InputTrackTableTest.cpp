// The input track table over a real audio setup on the in-memory sound
// system: every cell writes the track at its row, and refreshes leave the
// rows (and a name being typed) in place.
#include "ui/audio/InputTrackTable.h"

#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "MemoryAudioSetup.h"
#include "support/TestSupport.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/audio/LevelMeterWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace InputTrackTableTest_cpp {

namespace {

using namespace corvallet;

struct TableFixture : test::MemoryAudioSetup {
    static AudioTrack track(const QString& name)
    {
        AudioTrack t;
        t.id = QUuid::createUuid();
        t.name = name;
        return t;
    }
};

TEST(InputTrackTable, CellsWriteTheirTrackAndRowsStayInPlace)
{
    TableFixture f;
    f.audio->setTracks({TableFixture::track(QStringLiteral("Stage")), TableFixture::track(QStringLiteral("Comms")),
                        TableFixture::track(QStringLiteral("Aux")), TableFixture::track(QStringLiteral("Band"))});
    InputTrackTable table(*f.audio, f.appState);
    table.show();
    ASSERT_EQ(table.rowCount(), 4);
    const int rebuilds = table.rebuildCount();

    // Typing a name writes each keystroke; the field is the same one after.
    QLineEdit* name = table.nameField(1);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Desk"));
    EXPECT_EQ(f.audio->tracks().at(1).name, QStringLiteral("Desk"));
    EXPECT_EQ(table.nameField(1), name);
    EXPECT_EQ(name->text(), QStringLiteral("Desk"));
    EXPECT_EQ(name->cursorPosition(), 4);
    // Cleared: the name stays empty, the placeholder shows.
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(f.audio->tracks().at(1).name, QString());
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Track 2"));

    table.recordButton(2)->click();
    EXPECT_FALSE(f.audio->tracks().at(2).isEnabled);
    EXPECT_DOUBLE_EQ(table.rowOpacity(2), 0.45);
    table.recordButton(2)->click();
    EXPECT_DOUBLE_EQ(table.rowOpacity(2), 1.0);

    table.muteBox(0)->click();
    EXPECT_TRUE(f.audio->tracks().at(0).isMuted);

    CompactGainSlider* trim = table.trimControl(0);
    const QPoint centre = trim->dialRect().center();
    QTest::mousePress(trim, Qt::LeftButton, {}, centre);
    QTest::mouseMove(trim, centre + QPoint(0, 30));
    QTest::mouseMove(trim, centre + QPoint(0, 60));
    QTest::mouseRelease(trim, Qt::LeftButton, {}, centre + QPoint(0, 60));
    EXPECT_NEAR(f.audio->tracks().at(0).gain, 0.5f, 1e-5);
    EXPECT_EQ(table.rebuildCount(), rebuilds);
    EXPECT_TRUE(f.defaults.contains(QStringLiteral("corvallet.audio.tracks")));

    // Row 4 lists four channels whatever the device has; a channel choice
    // goes through the setup.
    EXPECT_EQ(table.channelMenu(0)->count(), table.channelCount(0));
    EXPECT_EQ(table.channelMenu(3)->count(), 4);
    table.channelMenu(0)->activated(1);
    EXPECT_EQ(f.audio->tracks().at(0).channelIndex, 1);
    EXPECT_EQ(table.channelMenu(0)->currentIndex(), 1);

    // A device no longer listed stays the shown choice.
    QList<AudioTrack> tracks = f.audio->tracks();
    tracks[1].deviceUID = QStringLiteral("unplugged");
    f.audio->setTracks(tracks);
    EXPECT_EQ(table.deviceMenu(1)->currentText(), QStringLiteral("Missing Device"));
    EXPECT_EQ(table.deviceMenu(0)->currentText(), QStringLiteral("Default"));

    // Recording locks the device and channel menus only.
    f.appState.setRecording(true);
    EXPECT_FALSE(table.deviceMenu(0)->isEnabled());
    EXPECT_FALSE(table.channelMenu(0)->isEnabled());
    EXPECT_TRUE(table.nameField(0)->isEnabled());
    f.appState.setRecording(false);
    EXPECT_TRUE(table.deviceMenu(0)->isEnabled());

    // Meters: fewer levels than tracks leave the rest empty.
    f.audio->meters().setTrackLevels({0.4f});
    EXPECT_FLOAT_EQ(table.levelMeter(0)->level(), 0.4f);
    EXPECT_FLOAT_EQ(table.levelMeter(3)->level(), 0.0f);
    EXPECT_EQ(table.rebuildCount(), rebuilds);
}

TEST(InputTrackTable, TheTimecodeNameWarningNamesTheFirstMatch)
{
    TableFixture f;
    f.audio->setTracks({});
    InputTrackTable table(*f.audio, f.appState);
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_TRUE(table.timecodeWarning().isEmpty());
    f.audio->setTracks({TableFixture::track(QStringLiteral("Voice")), TableFixture::track(QStringLiteral("SMPTE")),
                        TableFixture::track(QStringLiteral("TC"))});
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_TRUE(table.timecodeWarning().startsWith(QStringLiteral("\u201CSMPTE\u201D")));
}

}  // namespace

}  // namespace InputTrackTableTest_cpp
