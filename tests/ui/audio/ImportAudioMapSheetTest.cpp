/*
 * Drives the sheet that maps the audio channels of an imported file to playback rows, with a rig
 * playing the screen that owns it. The route list, scan flag and detection text live in the rig
 * and reach the sheet through bindings, so a test can change them from outside or work a menu and
 * read the list back. Save and cancel arrive as callbacks that the rig records. A route reads as
 * track id, channel, row: rows 0 to 3 are Programme, Comms, Aux and Timecode, and -1 is "Not
 * used". The rig must outlive its sheet, so each test declares it first.
 */
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/audio/ImportAudioMapSheet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/State.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ImportAudioMapSheetTest_cpp {

using namespace corvallet;

namespace {

using Routes = QList<AudioChannelRoute>;

// The playback screen's side of the sheet: its route list and scan state,
// and every write and callback the sheet makes.
struct SheetRig {
    State<Routes> routes;
    State<bool> scanning{false};
    State<std::optional<QString>> detected;
    std::vector<Routes> writes;
    std::vector<Routes> saved;
    int cancels = 0;

    // Logs the whole list on each change signal, whoever caused it. A test's own assignment to the
    // routes can land here too, so the log has to be cleared before counting what a menu wrote.
    // The lambda holds this, so a rig must stay where it was built.
    SheetRig()
    {
        QObject::connect(&routes, &ValueNotifier::changed, [this] { writes.push_back(routes.value()); });
    }

    std::unique_ptr<ImportAudioMapSheet> make(QList<ImportAudioTrackInfo> tracks)
    {
        ImportAudioMapSheet::Callbacks callbacks;
        callbacks.onSave = [this](const Routes& r) { saved.push_back(r); };
        callbacks.onCancel = [this] { ++cancels; };
        auto sheet = std::make_unique<ImportAudioMapSheet>(QStringLiteral("Act 1 2026-12-17.mov"), std::move(tracks),
                                                           routes.binding(), scanning.binding(), detected.binding(),
                                                           callbacks);
        sheet->show();
        return sheet;
    }
};

// Ids count from 0 and names from 1: track(0, 2) is "Track 1" with two channels.
ImportAudioTrackInfo track(int id, int channels)
{
    return {id, QStringLiteral("Track ") + QString::number(id + 1), channels};
}

// The channel line's label: the first label of the menu's row.
QString lineLabel(QComboBox* menu)
{
    // Label and menu are siblings under one parent, so the match is by geometry: a width of 70 and
    // the same vertical centre as the menu. This needs a finished layout. An empty string means
    // that no label matched.
    for (QObject* child : menu->parentWidget()->children()) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label && label->width() == 70 && label->geometry().center().y() == menu->geometry().center().y())
            return label->text();
    }
    return {};
}

// Picks an entry as a user would. QComboBox emits activated for user choices but not for
// setCurrentIndex, so the signal is sent by hand. A missing label fails the test but returns from
// this helper alone; the caller runs on.
void choose(QComboBox* menu, const QString& label)
{
    const int index = menu->findText(label);
    ASSERT_GE(index, 0) << label.toStdString();
    menu->setCurrentIndex(index);
    emit menu->activated(index);
}

struct LayoutCase {
    const char* name;
    QList<ImportAudioTrackInfo> tracks;
    QStringList labels;  // per line, track by track
};

class ImportAudioMapSheetLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImportAudioMapSheetLayout, ShowsOneLinePerChannelWithItsLabel)
{
    SheetRig rig;
    auto sheet = rig.make(GetParam().tracks);
    // Lets the layout settle first, since the widths and the label lookup below read real
    // geometry.
    test::processEvents();
    QStringList labels;
    for (const ImportAudioTrackInfo& t : GetParam().tracks) {
        for (int c = 0; c < t.channelCount; ++c) {
            QComboBox* menu = sheet->rowMenu(t.id, c);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->width(), 150);
            labels << lineLabel(menu);
        }
        // One past the last channel has no menu: for a stereo track, channels 0 and 1 exist and
        // channel 2 gives null.
        EXPECT_EQ(sheet->rowMenu(t.id, t.channelCount), nullptr);
    }
    EXPECT_EQ(labels, GetParam().labels);
    EXPECT_EQ(sheet->width(), 440);
}

// The last argument turns each case's name into the test name suffix, so names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Tracks, ImportAudioMapSheetLayout,
    ::testing::Values(LayoutCase{"oneStereo", {track(0, 2)}, {"Left", "Right"}},
                      LayoutCase{"twoMono", {track(0, 1), track(1, 1)}, {"Mono", "Mono"}},
                      LayoutCase{"sixChannels", {track(0, 6)}, {"Ch 1", "Ch 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportAudioMapSheet, MenusEditTheBoundListAndSaveHandsBackUsedRows)
{
    SheetRig rig;
    rig.routes = Routes{{0, 0, 0}, {0, 1, 2}, {1, 0, -1}};
    auto sheet = rig.make({track(0, 2), track(1, 1)});
    EXPECT_EQ(sheet->rowMenu(0, 0)->currentText(), QStringLiteral("Programme"));
    EXPECT_EQ(sheet->rowMenu(0, 1)->currentText(), QStringLiteral("Aux"));
    EXPECT_EQ(sheet->rowMenu(1, 0)->currentText(), QStringLiteral("Not used"));
    const QStringList menuOrder{"Programme", "Comms", "Aux", "Timecode", "Not used"};
    QStringList items;
    for (int i = 0; i < sheet->rowMenu(1, 0)->count(); ++i)
        items << sheet->rowMenu(1, 0)->itemText(i);
    EXPECT_EQ(items, menuOrder);

    // "Aux" to "Not used": written back twice (removed, then appended).
    rig.writes.clear();
    // The list is compared in order, and an edited route moves to the end: {0, 1, 2} disappears in
    // the first write and returns as {0, 1, -1} after track 1's route in the second.
    choose(sheet->rowMenu(0, 1), QStringLiteral("Not used"));
    ASSERT_EQ(rig.writes.size(), 2u);
    EXPECT_EQ(rig.writes[0], Routes({{0, 0, 0}, {1, 0, -1}}));
    EXPECT_EQ(rig.writes[1], Routes({{0, 0, 0}, {1, 0, -1}, {0, 1, -1}}));
    EXPECT_EQ(sheet->assignedRow(0, 1), -1);

    choose(sheet->rowMenu(1, 0), QStringLiteral("Timecode"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(rig.saved.size(), 1u);
    // Routes with row -1 are left out of what is saved. The bound list still holds {0, 1, -1}
    // here, yet two routes come back.
    EXPECT_EQ(rig.saved[0], Routes({{0, 0, 0}, {1, 0, 3}}));
    EXPECT_TRUE(sheet->isVisible());  // the owner closes it
    EXPECT_EQ(rig.cancels, 0);
}

TEST(ImportAudioMapSheet, SharedRowsWarnWithoutBlockingSave)
{
    SheetRig rig;
    rig.routes = Routes{{0, 0, 0}, {0, 1, -1}, {1, 0, -1}};
    auto sheet = rig.make({track(0, 2), track(1, 1)});
    EXPECT_FALSE(sheet->sharedRowsWarning()->isVisible());
    choose(sheet->rowMenu(0, 1), QStringLiteral("Comms"));
    EXPECT_FALSE(sheet->sharedRowsWarning()->isVisible());
    // The rows are now 0, 1 and 1, so two channels claim Comms. One step earlier they were 0, 1
    // and -1, which is no clash.
    choose(sheet->rowMenu(1, 0), QStringLiteral("Comms"));
    EXPECT_TRUE(sheet->sharedRowsWarning()->isVisible());
    EXPECT_EQ(sheet->sharedRowsWarning()->text(), QStringLiteral("Two tracks share a row. Only the later one is used."));
    EXPECT_EQ(sheet->sharedRowsWarning()->palette().color(QPalette::WindowText), Palette::orange());
    EXPECT_TRUE(sheet->hasSharedRows());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    test::grabToPng(*sheet, QStringLiteral("import_audio_map_shared"));
    choose(sheet->rowMenu(1, 0), QStringLiteral("Not used"));
    EXPECT_FALSE(sheet->sharedRowsWarning()->isVisible());
    // Two channels both not used never warn.
    choose(sheet->rowMenu(0, 0), QStringLiteral("Not used"));
    choose(sheet->rowMenu(0, 1), QStringLiteral("Not used"));
    EXPECT_FALSE(sheet->sharedRowsWarning()->isVisible());
}

TEST(ImportAudioMapSheet, ScanStateFollowsThePlaybackScreen)
{
    SheetRig rig;
    rig.routes = Routes{{0, 0, 0}, {0, 1, -1}};
    rig.scanning = true;
    auto sheet = rig.make({track(0, 2)});
    EXPECT_TRUE(sheet->spinner()->isVisible());
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Looking for timecode\u2026"));
    EXPECT_FALSE(sheet->detectedMark(0, 0)->isVisible());

    // The scan finds timecode on the programme channel: the screen remaps.
    rig.routes = Routes{{0, 1, 0}, {0, 0, 3}};
    rig.detected = QStringLiteral("Timecode on Track 1 (Left), 1 block.");
    rig.scanning = false;
    EXPECT_FALSE(sheet->spinner()->isVisible());
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Timecode on Track 1 (Left), 1 block."));
    EXPECT_EQ(sheet->rowMenu(0, 0)->currentText(), QStringLiteral("Timecode"));
    EXPECT_EQ(sheet->rowMenu(0, 1)->currentText(), QStringLiteral("Programme"));
    EXPECT_TRUE(sheet->detectedMark(0, 0)->isVisible());
    EXPECT_EQ(sheet->detectedMark(0, 0)->text(), QStringLiteral("detected"));
    EXPECT_FALSE(sheet->detectedMark(0, 1)->isVisible());
    test::grabToPng(*sheet, QStringLiteral("import_audio_map_detected"));

    // With no scan running and no text, the status falls back to its "nothing found" line. The
    // mark goes as well, although channel 0 is still routed to Timecode, so the route alone does
    // not show it.
    rig.detected = std::nullopt;
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("No timecode found."));
    EXPECT_FALSE(sheet->detectedMark(0, 0)->isVisible());
}

TEST(ImportAudioMapSheet, EscapeCancelsAndReturnSaves)
{
    SheetRig rig;
    rig.routes = Routes{{0, 0, 0}, {0, 1, -1}};
    auto sheet = rig.make({track(0, 2)});
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(rig.cancels, 1);
    EXPECT_TRUE(rig.saved.empty());
    EXPECT_TRUE(sheet->isVisible());
    // Return still works after Escape because cancelling leaves the sheet open. Channel 1 is not
    // used, so one route is saved.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    ASSERT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved[0], Routes({{0, 0, 0}}));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(rig.cancels, 2);
    EXPECT_EQ(rig.saved.size(), 1u);
}

}  // namespace

}  // namespace ImportAudioMapSheetTest_cpp
