/*
 * Checks the overlay layout library: loading and migration, edits of presets and widgets, remote
 * commands by key, and import of preset files. An accepted edit changes the state's library and
 * signals it at once, while the write to the defaults waits 0.25 s, so that edits close together
 * share it, and then runs on a queue. Hence two ways to look: storedNow() reads the defaults as
 * they are, and stored() first lets a waiting save happen. The built-in default preset is
 * read-only, so widget tests begin by adding or duplicating a preset.
 */
#include "foundation/Bookmark.h"
#include "overlays/OverlayPresetFile.h"
#include "AppStateTestSupport.h"

#include <QSignalSpy>

namespace AppStateOverlaysTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class AppStateOverlaysTest : public AppStateFixture {
protected:
    // An editable preset holding one widget of `kind`, selected.
    QUuid editablePresetWith(OverlayWidgetKind kind)
    {
        // Adding a preset also selects it, so the widget goes into the new preset and is the last
        // in its list.
        state().addOverlayPreset("Edit");
        state().addOverlayWidget(kind);
        return state().activeOverlayPreset().widgets.last().id;
    }

    // Returns a copy, so call it again after each edit to see the change. An unknown id records a
    // failure and yields a default widget, which lets the test run on to its end.
    OverlayWidgetConfig widget(const QUuid& id)
    {
        for (const OverlayWidgetConfig& w : state().activeOverlayPreset().widgets) {
            if (w.id == id)
                return w;
        }
        ADD_FAILURE() << "no widget";
        return {};
    }

    // What the defaults hold once the coalesced save has run and its queue
    // has written the state's library (or, when nothing is to be written,
    // what they hold then).
    std::optional<OverlayLayoutLibrary> stored()
    {
        // advance() makes the save due, but the write itself happens on a real queue and has to be
        // waited for. The result of the wait is ignored because running out of time is no failure
        // here; the caller compares what is returned. An empty optional equals no library, so a
        // missing key keeps the wait going.
        advance(0.25);
        test::waitUntil([this] { return storedNow() == state().overlayLayoutLibrary(); });
        return storedNow();
    }
    // A missing key and data that cannot be decoded both come back as nullopt. The optional lets
    // tests compare the result directly with a library.
    std::optional<OverlayLayoutLibrary> storedNow()
    {
        const auto data = defaults().dataValue("corvallet.customOverlayLayouts.v1");
        if (!data)
            return std::nullopt;
        auto decoded = OverlayLayoutLibrary::decode(*data);
        return decoded ? std::optional(*decoded) : std::nullopt;
    }
};

}  // namespace

// The edits of one moment (a drag's moves, a slider's ticks) are published
// each and saved once, 0.25 s after the first; a save still waiting is
// written when the state goes, and an explicit save writes at once.
TEST_F(AppStateOverlaysTest, EditsArePublishedAtOnceAndSavedTogether)
{
    AppState& s = makeState();
    s.duplicateOverlayPreset(s.overlayLayoutLibrary().presets.first().id);
    // Lets the duplicate's own save finish, so that no save is waiting when the timing below
    // begins.
    ASSERT_EQ(stored(), s.overlayLayoutLibrary());
    const QUuid id = s.activeOverlayPreset().widgets.first().id;
    const OverlayLayoutLibrary before = s.overlayLayoutLibrary();
    QSignalSpy changed(&s, &AppState::overlayLayoutLibraryChanged);
    // Ten steps of 0.02 s make 0.2 s, just short of the 0.25 s at which the save is due. stored()
    // then moves the clock on to 0.45 s, well past it.
    for (int i = 1; i <= 10; ++i) {
        s.setOverlayWidgetFrame(id, 0.01 * i, 0.1, 0.2, 0.1, true);
        advance(0.02);
    }
    EXPECT_EQ(changed.count(), 10);
    EXPECT_EQ(storedNow(), before);  // 0.2 s after the first edit: not yet
    EXPECT_EQ(stored(), s.overlayLayoutLibrary());

    s.setOverlayWidgetFrame(id, 0.5, 0.1, 0.2, 0.1, true);
    // No advance() and no wait follow, because an explicit save has written the library by the
    // time it returns.
    s.saveOverlayLayoutLibrary();
    EXPECT_EQ(storedNow(), s.overlayLayoutLibrary());

    s.setOverlayWidgetFrame(id, 0.6, 0.1, 0.2, 0.1, true);
    // Copied before the relaunch, since s goes away with the old state.
    const OverlayLayoutLibrary last = s.overlayLayoutLibrary();
    relaunch();  // the state goes with its save waiting
    EXPECT_EQ(storedNow(), last);
    EXPECT_EQ(state().overlayLayoutLibrary(), last);
}

// A library shown for this session only (a document opened read-only) is
// never saved over this computer's own; an edit still waiting when it comes
// is written first.
TEST_F(AppStateOverlaysTest, ALibraryForThisSessionOnlyIsShownAndNeverSaved)
{
    AppState& s = makeState();
    s.duplicateOverlayPreset(s.overlayLayoutLibrary().presets.first().id);
    const OverlayLayoutLibrary edited = s.overlayLayoutLibrary();
    OverlayLayoutLibrary shown = edited;
    shown.presets.removeLast();
    // The duplicate just removed was the selected preset, so the selection has to be moved to one
    // that is still in the list.
    shown.selectedPresetID = shown.presets.first().id;
    ASSERT_NE(shown, edited);

    QSignalSpy changed(&s, &AppState::overlayLayoutLibraryChanged);
    // The save of the duplicate is still waiting at this point. It must write the edited library,
    // not the one on show by the time it runs.
    s.setOverlayLayoutLibrary(shown, AppState::SettingMemory::thisSessionOnly);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(s.overlayLayoutLibrary(), shown);
    // The clock is not advanced before this wait: setting the session-only library is itself what
    // causes the waiting edit to be written.
    EXPECT_TRUE(test::waitUntil([&] { return storedNow() == edited; }));
    // Longer than the save delay, so a save wrongly scheduled for the shown library would have run
    // by now and would be seen below.
    advance(1.0);
    relaunch();  // nothing waits to be written when the state goes
    EXPECT_EQ(storedNow(), edited);
    EXPECT_EQ(state().overlayLayoutLibrary(), edited);
}

TEST_F(AppStateOverlaysTest, LoadingDefaultsAndMigration)
{
    AppState& s = makeState();
    EXPECT_EQ(s.overlayLayoutLibrary(), OverlayLayoutLibrary::defaultLibrary());
    advance(0.25);
    EXPECT_FALSE(storedNow());  // nothing written while loading

    // A version 14 library whose default preset has no widgets and whose selected id matches no
    // preset. Loading raises the version to 15, keeps the preset's id and name, fills in the
    // built-in widgets and makes that preset the active one.
    OverlayLayoutLibrary old;
    old.version = 14;
    const QUuid id = QUuid::createUuid();
    old.presets = {OverlayLayoutPreset{id, "Our Default", {}, true}};
    old.selectedPresetID = QUuid::createUuid();
    // The present state has made no edits, so it has no save waiting that could overwrite these
    // bytes when relaunch() ends it.
    defaults().set("corvallet.customOverlayLayouts.v1", old.encode());
    AppState& again = relaunch();
    const auto preset = again.activeOverlayPreset();
    EXPECT_EQ(again.overlayLayoutLibrary().version, 15);
    EXPECT_EQ(preset.id, id);
    EXPECT_EQ(preset.name, QString("Our Default"));
    EXPECT_EQ(preset.widgets, OverlayLayoutPreset::builtInDefault().widgets);

    OverlayLayoutLibrary empty;
    empty.presets.clear();
    empty.selectedPresetID = QUuid::createUuid();
    // A library without presets could not offer an active one, so loading puts a default preset
    // in.
    defaults().set("corvallet.customOverlayLayouts.v1", empty.encode());
    EXPECT_EQ(relaunch().overlayLayoutLibrary().presets.size(), 1);
    EXPECT_TRUE(state().activeOverlayPreset().isDefault);

    defaults().set("corvallet.customOverlayLayouts.v1", QByteArray("{broken"));
    EXPECT_EQ(relaunch().overlayLayoutLibrary(), OverlayLayoutLibrary::defaultLibrary());
}

TEST_F(AppStateOverlaysTest, PresetOperations)
{
    AppState& s = makeState();
    const QUuid defaultId = s.activeOverlayPreset().id;
    QSignalSpy changed(&s, &AppState::overlayLayoutLibraryChanged);

    s.deleteOverlayPreset(defaultId);  // the only one, and the default
    s.renameOverlayPreset(defaultId, "Mine");
    // Refused operations send no signal and schedule no save, so the key is still missing after
    // the save delay has passed.
    EXPECT_EQ(changed.count(), 0);
    advance(0.25);
    EXPECT_FALSE(storedNow());

    s.duplicateOverlayPreset(defaultId);
    // A copy is kept because its id is needed after the second duplicate has taken over the
    // selection.
    const OverlayLayoutPreset copy = s.activeOverlayPreset();
    EXPECT_EQ(copy.name, QString("Default Copy"));
    EXPECT_FALSE(copy.isDefault);
    EXPECT_EQ(copy.widgets, OverlayLayoutPreset::builtInDefault().widgets);
    // "Default Copy" is taken by now, so the next free name gets a number.
    s.duplicateOverlayPreset(defaultId);
    EXPECT_EQ(s.activeOverlayPreset().name, QString("Default Copy 2"));
    EXPECT_EQ(stored(), s.overlayLayoutLibrary());

    s.renameOverlayPreset(copy.id, "");
    // New presets go to the end of the list, so the first copy stays at index 1, behind the
    // default.
    EXPECT_EQ(s.overlayLayoutLibrary().presets.at(1).name, QString("Layout"));

    s.addOverlayPreset("");
    EXPECT_EQ(s.activeOverlayPreset().name, QString(""));
    const QUuid added = s.activeOverlayPreset().id;
    s.deleteOverlayPreset(added);  // the selected one: the first becomes selected
    EXPECT_EQ(s.activeOverlayPreset().id, defaultId);
    // The default and its two copies remain.
    EXPECT_EQ(s.overlayLayoutLibrary().presets.size(), 3);

    // Updating finds its preset by id. An unknown id is not added as a new preset and sends no
    // signal.
    OverlayLayoutPreset unknown{QUuid::createUuid(), "x", {}, false};
    const int before = changed.count();
    s.updateOverlayPreset(unknown);
    EXPECT_EQ(changed.count(), before);

    s.resetOverlayLayouts();
    EXPECT_EQ(s.overlayLayoutLibrary(), OverlayLayoutLibrary::defaultLibrary());
    EXPECT_EQ(stored(), OverlayLayoutLibrary::defaultLibrary());
}

TEST_F(AppStateOverlaysTest, WidgetEditsOnlyOnEditablePresets)
{
    AppState& s = makeState();
    // The selected preset is the read-only default here, so all three edits below must leave the
    // library equal to this copy.
    const auto before = s.overlayLayoutLibrary();
    const QUuid builtInWidget = s.activeOverlayPreset().widgets.first().id;
    s.setOverlayWidgetVisible(builtInWidget, false);
    s.addOverlayWidget(OverlayWidgetKind::customText);
    s.setOverlayFontFamily(QString("Inter"));
    EXPECT_EQ(s.overlayLayoutLibrary(), before);

    const QUuid id = editablePresetWith(OverlayWidgetKind::customText);
    // With the last argument true the frame is fitted to the picture: the height 0.01 is raised to
    // 0.02, x is pulled back from 0.9 to 1 - 0.5 = 0.5 so that the width fits, and y goes from
    // -0.2 to 0. With false the numbers are stored as given.
    s.setOverlayWidgetFrame(id, 0.9, -0.2, 0.5, 0.01, true);
    EXPECT_EQ(widget(id).frame, (NormalizedRect{0.5, 0.0, 0.5, 0.02}));
    s.setOverlayWidgetFrame(id, 0.9, -0.2, 0.5, 0.01, false);
    EXPECT_EQ(widget(id).frame, (NormalizedRect{0.9, -0.2, 0.5, 0.01}));

    // The number of cues is kept within 1 to 8, and the font scale below within 0.4 to 4.0; values
    // outside are moved to the nearer limit and not refused.
    s.setOverlayWidgetMaxCues(id, 0);
    EXPECT_EQ(widget(id).maxCues, 1);
    s.setOverlayWidgetMaxCues(id, 12);
    EXPECT_EQ(widget(id).maxCues, 8);
    s.setOverlayWidgetFontScale(id, 10);
    EXPECT_EQ(widget(id).fontScale, 4.0);
    s.setOverlayWidgetFontScale(id, 0.1);
    EXPECT_EQ(widget(id).fontScale, 0.4);
    s.setOverlayWidgetText(id, "");
    EXPECT_EQ(widget(id).customText, QString("CUSTOM TEXT"));
    s.setOverlayWidgetClockFormat(id, "");
    EXPECT_EQ(widget(id).wallClockFormat, QString("dd/MM/yyyy - HH:mm:ss"));
    s.setOverlayWidgetColor(id, QString("#00FF00"));
    s.setOverlayWidgetOscId(id, "Banner");
    s.setOverlayWidgetJustification(id, TextJustification::trailing);
    s.setOverlayWidgetPositionTemplate(id, "{x}");
    s.setOverlayWidgetPositionUnitsFeet(id, true);
    const OverlayWidgetConfig w = widget(id);
    EXPECT_EQ(w.color, QString("#00FF00"));
    EXPECT_EQ(w.oscId, QString("Banner"));
    EXPECT_EQ(w.textJustification, TextJustification::trailing);
    EXPECT_EQ(w.positionTemplate, QString("{x}"));
    EXPECT_TRUE(w.positionUnitsFeet);

    // The picture fields are set by editing a copy of the preset and handing it back; the update
    // replaces the stored preset that has the same id.
    OverlayLayoutPreset p = s.activeOverlayPreset();
    p.widgets.first().pngFilename = "logo.png";
    p.widgets.first().pngRelativePath = "Logos/logo.png";
    p.widgets.first().pngBookmarkData = QByteArray("x");
    p.widgets.first().pngOpacity = 0.3;
    s.updateOverlayPreset(p);
    s.clearOverlayWidgetImage(id);
    EXPECT_FALSE(widget(id).pngFilename);
    EXPECT_FALSE(widget(id).pngBookmarkData);
    // Clearing the picture also resets its opacity, so a later picture does not inherit the 0.3.
    EXPECT_EQ(widget(id).pngOpacity, 1.0);

    s.setOverlayFontFamily(QString("DejaVu Sans Mono"));
    EXPECT_EQ(widget(id).fontFamily, QString("DejaVu Sans Mono"));
    s.removeOverlayWidget(id);
    EXPECT_TRUE(s.activeOverlayPreset().widgets.isEmpty());
    EXPECT_EQ(stored(), s.overlayLayoutLibrary());
}

TEST_F(AppStateOverlaysTest, AddingWidgetsOncePerKindButStackingSecondaryCueLines)
{
    AppState& s = makeState();
    editablePresetWith(OverlayWidgetKind::cueLabel);
    // The preset already has a cue label, so this second one is ignored and the count stays at 1.
    s.addOverlayWidget(OverlayWidgetKind::cueLabel);
    EXPECT_EQ(s.activeOverlayPreset().widgets.size(), 1);

    s.addOverlayWidget(OverlayWidgetKind::secondaryCueLine);
    s.addOverlayWidget(OverlayWidgetKind::secondaryCueLine);
    s.addOverlayWidget(OverlayWidgetKind::secondaryCueLine);
    const auto widgets = s.activeOverlayPreset().widgets;
    ASSERT_EQ(widgets.size(), 4);
    const NormalizedRect base = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::secondaryCueLine).frame;
    // Index 0 is the cue label, so the secondary lines start at index 1. Each is placed lower by
    // its height plus 0.012 for every such line already there. The cap of 0.97 minus the height
    // keeps the lower edge at or above 0.97, so lines that reach the cap share one position.
    EXPECT_DOUBLE_EQ(widgets[1].frame.y, base.y);
    EXPECT_DOUBLE_EQ(widgets[2].frame.y, std::min(base.y + (base.height + 0.012), 0.97 - base.height));
    EXPECT_DOUBLE_EQ(widgets[3].frame.y, std::min(base.y + (base.height + 0.012) * 2, 0.97 - base.height));
}

TEST_F(AppStateOverlaysTest, RemoteCommandsByKey)
{
    AppState& s = makeState();
    // The default preset is selected, so the command changes nothing and leaves a line in the log
    // as its only trace.
    s.setOverlayWidgetColorByKey("ltc", QString("#FF0000"));
    EXPECT_EQ(logCount("INFO", "osc",
                       "Widget colour ignored: the Default overlay layout is read-only. Duplicate it to change widget "
                       "colours."),
              1);

    const QUuid id = editablePresetWith(OverlayWidgetKind::wallClock);
    s.setOverlayWidgetOscId(id, "Clock1");
    // A key matches either the widget's OSC id or the name of its kind, in both cases without
    // regard to case: "CLOCK1" finds "Clock1", and "WallClock" and "wallclock" both find the wall
    // clock.
    s.setOverlayWidgetColorByKey("CLOCK1", QString("#FF0000"));
    EXPECT_EQ(widget(id).color, QString("#FF0000"));
    // No value removes the widget's own colour.
    s.setOverlayWidgetColorByKey("WallClock", std::nullopt);
    EXPECT_FALSE(widget(id).color);
    s.toggleOverlayWidgetByKey("wallclock");
    EXPECT_FALSE(widget(id).isVisible);
    s.setOverlayWidgetVisibleByKey("clock1", true);
    EXPECT_TRUE(widget(id).isVisible);
    s.setOverlayWidgetColorByKey("Nope", QString("#FFFFFF"));
    EXPECT_EQ(logCount("INFO", "osc", "Widget colour ignored: no widget \"Nope\" in the selected layout."), 1);
}

namespace {

// A file holding a whole library brings its default preset as a new user
// preset; its name, taken, becomes "Default 2"; a broken file changes nothing.
TEST_F(AppStateOverlaysTest, ImportingAPresetFileNeverAddsASecondDefault)
{
    AppState& s = makeState();
    // The file is decoded before the library is touched, so a refused file cannot leave half a
    // change. The preset is then added to a copy, and the state gets the finished library in one
    // step.
    const auto import = [&s](const QByteArray& bytes) -> bool {
        Expected<OverlayLayoutPreset> preset = OverlayPresetFile::decodeForImport(bytes);
        if (!preset)
            return false;
        OverlayLayoutLibrary library = s.overlayLayoutLibrary();
        OverlayPresetFile::addImported(library, std::move(*preset));
        s.setOverlayLayoutLibrary(library);
        return true;
    };
    const OverlayLayoutLibrary before = s.overlayLayoutLibrary();
    ASSERT_TRUE(import(OverlayLayoutLibrary::defaultLibrary().encode()));
    const OverlayLayoutLibrary after = s.overlayLayoutLibrary();
    ASSERT_EQ(after.presets.size(), before.presets.size() + 1);
    // This refers into after, which is a copy of its own, so it stays valid when the next import
    // changes the state's library.
    const OverlayLayoutPreset& imported = after.presets.last();
    EXPECT_EQ(imported.name, QStringLiteral("Default 2"));
    EXPECT_FALSE(imported.isDefault);
    EXPECT_NE(imported.id, OverlayLayoutPreset::builtInDefault().id);
    EXPECT_EQ(imported.widgets, OverlayLayoutPreset::builtInDefault().widgets);  // widget ids kept
    EXPECT_EQ(after.selectedPresetID, imported.id);
    EXPECT_EQ(stored(), after);

    // The exported file of that preset comes back under its name and a number.
    ASSERT_TRUE(import(OverlayPresetFile::encode(imported)));
    // The number is added to the whole name; the 2 already in it is not counted up.
    EXPECT_EQ(s.overlayLayoutLibrary().presets.last().name, QStringLiteral("Default 2 2"));

    const OverlayLayoutLibrary kept = s.overlayLayoutLibrary();
    // Well-formed JSON of the current version is still refused when it holds no preset to import.
    EXPECT_FALSE(import(R"({"version": 15, "selectedPresetID": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "presets": []})"));
    EXPECT_FALSE(import("not json"));
    EXPECT_EQ(s.overlayLayoutLibrary(), kept);
    // The name is trimmed, then the slash and the colon become hyphens and blanks become
    // underscores: "Act 1/2: Main" gives "Act_1-2-_Main". A name with nothing but white space
    // falls back to a fixed file name.
    EXPECT_EQ(OverlayPresetFile::proposedFileName(QStringLiteral("  Act 1/2: Main  ")), QStringLiteral("Act_1-2-_Main.qvlayout"));
    EXPECT_EQ(OverlayPresetFile::proposedFileName(QStringLiteral(" \n")), QStringLiteral("CorvalletLayouts.qvlayout"));
}

TEST_F(AppStateOverlaysTest, AnImportedLayoutBringsNoPictureBookmark)
{
    // A layout whose picture widget names a file of this machine by bookmark
    // (as a crafted file would, to burn that picture into recordings).
    OverlayLayoutPreset crafted = OverlayLayoutPreset::builtInDefault();
    ASSERT_FALSE(crafted.widgets.isEmpty());
    crafted.widgets.first().pngBookmarkData = Bookmark::create(QStringLiteral("/etc/hostname")).value_or(QByteArray("x"));
    crafted.widgets.first().pngRelativePath = QStringLiteral("logo.png");
    // The bookmark must be gone after writing and reading together; the test does not settle which
    // of the two drops it.
    Expected<OverlayLayoutPreset> imported = OverlayPresetFile::decodeForImport(OverlayPresetFile::encode(crafted));
    ASSERT_TRUE(imported);
    for (const OverlayWidgetConfig& widget : imported->widgets)
        EXPECT_FALSE(widget.pngBookmarkData);
    // The relative path survives, so the layout still says which picture it wants.
    EXPECT_EQ(imported->widgets.first().pngRelativePath, QStringLiteral("logo.png"));
}

}  // namespace

}  // namespace AppStateOverlaysTest_cpp
