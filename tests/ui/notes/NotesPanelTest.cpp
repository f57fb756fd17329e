// The notes panel of the playback screen: the filters, the empty states, the
// compose area, the still lookup and keeping the selected note in view.
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/notes/NoteRow.h"
#include "ui/notes/NotesPanel.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesPanelTest_cpp {

namespace {

// Every note gets a fresh random id, so notes with equal text are still distinct and the tests can
// look a row up by id. Without a given time the note sits at 0 seconds.
NoteEvent panelNote(const QString& text, NoteCategory category, bool done = false, double at = 0)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.text = text;
    n.category = category;
    n.isDone = done;
    n.videoTimestamp = at;
    n.wallClock = QDateTime::currentDateTime();
    return n;
}

// Stands in for the screen that owns the panel: the bindings and callbacks made here capture this
// and write into the fields. The world must therefore stay where it is and outlive its panels,
// which is why the tests declare it before them.
struct PanelWorld {
    QString folder = test::makeTempDir(QStringLiteral("notespanel"));
    // Built from folder, so it has to stay declared after it: members are initialised in
    // declaration order.
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::optional<QUuid> selected;
    bool composeRequested = false;
    QStringList calls;
    struct Added {
        QString text;
        NoteCategory category;
        std::optional<QString> author, role;
    };
    QList<Added> added;

    // Builds a complete new set of inputs on each call, bound to the same fields, so a test can
    // change a field and hand the panel new inputs. With canAdd false, onAddNote stays empty, and
    // that alone makes the panel read-only.
    NotesPanel::Inputs inputs(QList<NoteEvent> notes, bool canAdd = true)
    {
        NotesPanel::Inputs in;
        in.notes = std::move(notes);
        // Notes whether a selection existed at the moment of the seek. One string so proves the
        // order: a row that selects first and seeks to 3 gives "seek 3 selected=yes", the other
        // order would give "no".
        in.onSeek = [this](double t) { calls << QStringLiteral("seek %1 selected=%2").arg(t).arg(selected ? "yes" : "no"); };
        if (canAdd)
            in.onAddNote = [this](const QString& text, NoteCategory c, const std::optional<QString>& a,
                                  const std::optional<QString>& r) { added.append({text, c, a, r}); };
        // The getter reads the field when it is called, so a request set by a test later on is
        // seen without new inputs, and the setter lets the panel take the request back.
        in.composeRequested = Binding<bool>([this] { return composeRequested; }, [this](const bool& v) { composeRequested = v; });
        in.selectedNoteID = Binding<std::optional<QUuid>>([this] { return selected; },
                                                          [this](const std::optional<QUuid>& v) { selected = v; });
        return in;
    }

    // The panel is shown because a child of a hidden window reports isVisible() as false, which
    // would make the visibility checks meaningless. The panel gets only a pointer to the defaults,
    // and without an argument the PDF export stays an empty function.
    std::unique_ptr<NotesPanel> make(NotesPanel::Inputs in, std::function<void(NotesPanel&)> exportPDF = {})
    {
        NotesPanel::Services services;
        services.defaults = &defaults;
        services.exportNotesPDF = std::move(exportPDF);
        auto panel = std::make_unique<NotesPanel>(std::move(in), std::nullopt, std::move(services));
        panel->resize(380, 600);
        panel->show();
        return panel;
    }
};

// Reads the texts from the rows in list order, so comparing the result checks the order as well as
// which notes are shown.
QStringList shownTexts(const NotesPanel& panel)
{
    QStringList out;
    for (NoteRow* row : panel.rows())
        out << row->inputs().note.text;
    return out;
}

TEST(NotesPanel, WithNoNotesTheHeaderCountsZeroAndTheListSaysHowToAddThem)
{
    PanelWorld w;
    // An export function is passed although it does nothing: the hidden export button is then due
    // to the empty list and not to a missing service.
    auto panel = w.make(w.inputs({}), [](NotesPanel&) {});
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(panel->exportButton()->isVisible());
    EXPECT_FALSE(panel->filterBar()->isVisible());
    EXPECT_TRUE(panel->emptyState()->isVisible());
    EXPECT_EQ(panel->emptyTitle()->text(), QStringLiteral("No notes"));
    const QList<QLabel*> labels = panel->emptyState()->findChildren<QLabel*>();
    // Visibility is part of the match, so a label that holds the hint but is hidden does not
    // count.
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* l) {
        return l->isVisible() && l->text() == QStringLiteral("Press N during recording to add timestamped notes.");
    }));
}

// Checks the filter rule first on plain data and then through the widgets, so a failure tells
// which of the two is wrong.
TEST(NotesPanel, FiltersByDepartmentTextAndDoneState)
{
    PanelWorld w;
    NoteEvent extra = panelNote(QStringLiteral("Haze too thick"), NoteCategory::specialEffects);
    // Main department special effects, extra department lighting: this note has to turn up under
    // both.
    extra.extraCategories = {NoteCategory::lighting};
    NoteEvent authored = panelNote(QStringLiteral("Follow spot late"), NoteCategory::lighting);
    // The author holds the word "operator", which appears in none of the texts, so a search that
    // looked at authors would give itself away.
    authored.author = QStringLiteral("Haze Operator");
    const QList<NoteEvent> notes = {authored, panelNote(QStringLiteral("Mic 4 dropped"), NoteCategory::sound), extra,
                                    panelNote(QStringLiteral("Spot focus fixed"), NoteCategory::lighting, true)};
    auto panel = w.make(w.inputs(notes), [](NotesPanel&) {});
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("4"));
    EXPECT_TRUE(panel->exportButton()->isVisible());
    EXPECT_TRUE(panel->filterBar()->isVisible());
    // Index 0 is the chip for all categories. A department's chip sits at 1 plus its enum value,
    // which is how the clicks below find it.
    EXPECT_EQ(panel->filterChips().size(), 13);
    EXPECT_EQ(panel->filterChips()[0]->toolTip(), QStringLiteral("All categories"));
    EXPECT_EQ(shownTexts(*panel).size(), 4);

    // Each row gives the search, the department, the hide-done flag and the texts expected in
    // input order. A search of blanks alone filters nothing, and "SPOT" finds both "Follow spot
    // late" and "Spot focus fixed" because case is ignored. In the last row "  spot " is trimmed,
    // and of those two lighting notes the done one drops out.
    const struct {
        const char* search;
        std::optional<NoteCategory> category;
        bool hideDone;
        QStringList shown;
    } cases[] = {
        {" \n ", std::nullopt, false, {"Follow spot late", "Mic 4 dropped", "Haze too thick", "Spot focus fixed"}},
        {"SPOT", std::nullopt, false, {"Follow spot late", "Spot focus fixed"}},
        // Only the text is searched: not the author, not the department.
        {"operator", std::nullopt, false, {}},
        {"sound", std::nullopt, false, {}},
        // The main or an extra department.
        {"", NoteCategory::lighting, false, {"Follow spot late", "Haze too thick", "Spot focus fixed"}},
        {"", NoteCategory::specialEffects, false, {"Haze too thick"}},
        {"", NoteCategory::lighting, true, {"Follow spot late", "Haze too thick"}},
        {"  spot ", NoteCategory::lighting, true, {"Follow spot late"}},
    };
    for (const auto& c : cases) {
        // Applied without the panel, directly to the list the panel was given.
        const NotesFilter filter{QString::fromLatin1(c.search), c.category, c.hideDone};
        QStringList texts;
        for (const NoteEvent& n : filter.apply(notes))
            texts << n.text;
        EXPECT_EQ(texts, c.shown) << c.search;
    }

    // Through the panel: a chip sets the department, "All" clears it.
    QTest::mouseClick(panel->filterChips()[1 + int(NoteCategory::sound)], Qt::LeftButton);
    EXPECT_EQ(panel->selectedCategory(), NoteCategory::sound);
    EXPECT_EQ(shownTexts(*panel), QStringList{"Mic 4 dropped"});
    QTest::mouseClick(panel->filterChips()[1 + int(NoteCategory::sound)], Qt::LeftButton);
    // A second click on the chosen chip keeps it chosen: the department chips select and do not
    // toggle.
    EXPECT_EQ(panel->selectedCategory(), NoteCategory::sound);
    QTest::mouseClick(panel->filterChips()[0], Qt::LeftButton);
    // The department is cleared before typing, so the empty list that follows is the work of the
    // search alone.
    EXPECT_FALSE(panel->selectedCategory().has_value());
    QTest::keyClicks(panel->searchField(), QStringLiteral("nothing like it"));
    EXPECT_TRUE(panel->emptyState()->isVisible());
    EXPECT_EQ(panel->emptyTitle()->text(), QStringLiteral("No notes match"));
    // The header counts the notes there are, not the ones shown, and stays at 4 while the list is
    // empty.
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("4"));
    panel->setSearchText(QString());
    // Hiding done notes is stored.
    QTest::mouseClick(panel->hideDoneSwitch(), Qt::LeftButton);
    EXPECT_TRUE(w.defaults.boolFor(QStringLiteral("notes.hideDone")));
    // One of the four notes is done, and no other filter is set at this point.
    EXPECT_EQ(shownTexts(*panel).size(), 3);
    // The department grid lays its chips out in adaptive cells.
    EXPECT_EQ(panel->filterGrid()->columnWidth(230), 33);
}

// Note 30 is hidden on purpose by its department and its done state, then selected from outside.
TEST(NotesPanel, SelectingAHiddenNoteClearsTheFiltersThatHideItAndScrollsToIt)
{
    PanelWorld w;
    QList<NoteEvent> notes;
    // Forty notes overflow the small panel, so note 30 cannot be in view without scrolling. The
    // index doubles as the time, which is why note 3 later seeks to 3.
    for (int i = 0; i < 40; ++i)
        notes.append(panelNote(QStringLiteral("Note %1").arg(i), NoteCategory::sound, false, i));
    notes[30].isDone = true;
    notes[30].category = NoteCategory::props;
    // Stored before the panel exists, so hiding done notes comes from the defaults and not from a
    // click.
    w.defaults.set(QStringLiteral("notes.hideDone"), true);
    auto panel = w.make(w.inputs(notes));
    panel->resize(380, 300);
    panel->setSelectedCategory(NoteCategory::sound);
    panel->setSearchText(QStringLiteral("Note"));
    // "Note" matches all 40 texts, so only note 30 is missing, for being done and for being in
    // props.
    EXPECT_EQ(panel->rows().size(), 39);

    // A selection the list cannot show while it shows "No notes match" clears nothing.
    panel->setSearchText(QStringLiteral("zzz"));
    w.selected = notes[30].id;
    // Writing w.selected tells the panel nothing, since it is a plain field. Handing over inputs
    // makes the panel look at the selection again.
    panel->setInputs(w.inputs(notes));
    EXPECT_EQ(panel->searchText(), QStringLiteral("zzz"));
    // When the rows come back and the note is still hidden, its filters go.
    panel->setSearchText(QStringLiteral("Note"));
    // The search text goes along with the others, although "Note 30" matches it.
    EXPECT_TRUE(panel->searchText().isEmpty());
    EXPECT_FALSE(panel->selectedCategory().has_value());
    EXPECT_FALSE(panel->hideDoneNotes());
    EXPECT_FALSE(w.defaults.boolFor(QStringLiteral("notes.hideDone")));
    // Asserted because the next lines dereference the row.
    ASSERT_NE(panel->rowFor(notes[30].id), nullptr);
    EXPECT_TRUE(panel->rowFor(notes[30].id)->inputs().isSelected);
    // The scroll position is waited for, as it may follow only once the returned rows are laid
    // out.
    ASSERT_TRUE(test::waitUntil([&] { return panel->list()->verticalScrollBar()->value() > 0; }));
    // Row geometry is relative to the scrolled content, so the scroll value is taken off to get
    // the place in the viewport: a row at 1500 in a list scrolled by 1300 has its top at 200.
    const QRect inView = panel->rowFor(notes[30].id)->geometry().translated(0, -panel->list()->verticalScrollBar()->value());
    EXPECT_GE(inView.top(), 0);
    EXPECT_LE(inView.bottom(), panel->list()->viewport()->height());

    // A row's seek selects its note first, then seeks.
    w.selected.reset();
    panel->setInputs(w.inputs(notes));
    // Forgets earlier seeks, so the list compared below holds just the one from the tap.
    w.calls.clear();
    panel->rowFor(notes[3].id)->tapRow();
    EXPECT_EQ(w.selected, std::optional<QUuid>(notes[3].id));
    EXPECT_EQ(w.calls, QStringList{"seek 3 selected=yes"});
    // An id that is not among the notes changes nothing.
    w.selected = QUuid::createUuid();
    panel->setSelectedCategory(NoteCategory::cast);
    panel->setInputs(w.inputs(notes));
    EXPECT_EQ(panel->selectedCategory(), NoteCategory::cast);
}

TEST(NotesPanel, TheComposeAreaAddsTrimmedNotesAndStaysOpenForTheNext)
{
    PanelWorld w;
    // The stored name is trimmed to "Sam" before it goes with a note, while a role of blanks
    // counts as no role at all and arrives as nullopt, not as an empty string.
    w.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("  Sam  "));
    w.defaults.set(QStringLiteral("notes.authorRole"), QStringLiteral("   "));
    auto panel = w.make(w.inputs({panelNote(QStringLiteral("one"), NoteCategory::cast)}));
    EXPECT_FALSE(panel->composeArea()->isVisible());
    EXPECT_EQ(panel->composeButton()->toolTip(), QStringLiteral("Add note"));
    panel->toggleCompose();
    EXPECT_TRUE(panel->composeArea()->isVisible());
    EXPECT_EQ(panel->composeButton()->toolTip(), QStringLiteral("Cancel note"));
    // Asserted because chips 9 and 1 are indexed below.
    ASSERT_EQ(panel->draftChips().size(), 10);
    EXPECT_EQ(panel->draftChips()[9]->toolTip(), QStringLiteral("Wardrobe"));
    EXPECT_EQ(panel->draftCategory(), NoteCategory::general);
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    // Blanks count as an empty draft. The Return key is tried as well, since it reaches the panel
    // without going through the disabled button.
    QTest::keyClicks(panel->draftField(), QStringLiteral("   "));
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    QTest::keyClick(panel->draftField(), Qt::Key_Return);
    EXPECT_TRUE(w.added.isEmpty());

    QTest::mouseClick(panel->draftChips()[1], Qt::LeftButton);
    EXPECT_EQ(panel->draftCategory(), NoteCategory::lighting);
    EXPECT_EQ(panel->draftDepartmentLabel()->text(), QStringLiteral("Lighting"));
    // The blanks and the line break around the text must be gone when the note arrives, leaving
    // "Spot 2 late".
    panel->setDraftText(QStringLiteral("  Spot 2 late \n"));
    QTest::keyClick(panel->draftField(), Qt::Key_Return);
    ASSERT_EQ(w.added.size(), 1);
    EXPECT_EQ(w.added[0].text, QStringLiteral("Spot 2 late"));
    EXPECT_EQ(w.added[0].category, NoteCategory::lighting);
    EXPECT_EQ(w.added[0].author, std::optional<QString>(QStringLiteral("Sam")));
    EXPECT_FALSE(w.added[0].role.has_value());
    EXPECT_TRUE(panel->isComposing());
    EXPECT_TRUE(panel->draftText().isEmpty());
    // The department falls back to general after each added note and does not stay on lighting.
    EXPECT_EQ(panel->draftCategory(), NoteCategory::general);

    // Escape closes and keeps the draft; the next opening starts empty.
    panel->setDraftText(QStringLiteral("half written"));
    QTest::keyClick(panel->draftField(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isComposing());
    EXPECT_EQ(panel->draftText(), QStringLiteral("half written"));
    panel->toggleCompose();
    EXPECT_TRUE(panel->draftText().isEmpty());
    // Closes the area again, so that the request below has something to open.
    panel->toggleCompose();

    // The screen's request opens it and is answered.
    w.composeRequested = true;
    panel->handleComposeRequest();
    EXPECT_TRUE(panel->isComposing());
    // The panel answers by writing false through the binding, so one request does not open the
    // area twice.
    EXPECT_FALSE(w.composeRequested);

    // Without an add action there is no compose area and a request stays set.
    auto readOnly = w.make(w.inputs({}, false));
    EXPECT_FALSE(readOnly->composeButton()->isVisible());
    // Set anew because the first panel, which shares this world, has taken the earlier request
    // back.
    w.composeRequested = true;
    readOnly->handleComposeRequest();
    EXPECT_FALSE(readOnly->isComposing());
    EXPECT_TRUE(w.composeRequested);
}

// Only a plain file name is looked up. A name with a folder in it is refused and not cut down to
// its last part: "sub/both.jpg" finds nothing although both.jpg exists.
TEST(NotesPanel, StillsAreLookedUpByPlainFileNameBesideTheMovieThenInTheCloudFolder)
{
    PanelWorld w;
    // The movie is never created. Its path alone yields the stills folder, "Take 3.mp4" giving
    // "Take 3_note_snapshots" beside it.
    const QString movie = w.folder + QStringLiteral("/Take 3.mp4");
    const QString local = w.folder + QStringLiteral("/Take 3_note_snapshots");
    const QString cloud = w.folder + QStringLiteral("/cloud");
    ASSERT_TRUE(QDir().mkpath(local));
    ASSERT_TRUE(QDir().mkpath(cloud));
    // True only if the byte was written, so a file that could not be made stops the test and is
    // not mistaken for a failed lookup.
    const auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(touch(local + QStringLiteral("/both.jpg")));
    // The same name in both folders shows which one wins: the folder beside the movie.
    ASSERT_TRUE(touch(cloud + QStringLiteral("/both.jpg")));
    ASSERT_TRUE(touch(cloud + QStringLiteral("/cloud.jpg")));
    // Lies one level above both stills folders, so "../outside.jpg" and the absolute path point at
    // a real file and are turned down for their form, not because nothing is there.
    ASSERT_TRUE(touch(w.folder + QStringLiteral("/outside.jpg")));

    // The names as notes carry them; the lookup answers on the thread pool.
    const QStringList names{QStringLiteral("both.jpg"), QStringLiteral("cloud.jpg"), QStringLiteral("../outside.jpg"),
                            w.folder + QStringLiteral("/outside.jpg"), QStringLiteral("sub/both.jpg"),
                            QStringLiteral(".."), QStringLiteral("missing.jpg"), QString()};
    QList<NoteEvent> notes;
    for (qsizetype i = 0; i < names.size(); ++i) {
        NoteEvent note = panelNote(QStringLiteral("n%1").arg(i), NoteCategory::general, false, double(i));
        note.snapshotFilename = names.at(i);
        notes.append(note);
    }
    NotesPanel::Inputs in = w.inputs(notes);
    in.videoURL = QUrl::fromLocalFile(movie);
    in.cloudSnapshotDir = cloud;
    auto panel = w.make(std::move(in));
    // Both conditions matter. The answer shows that the lookup has delivered, and its end means
    // the names without a still are judged after the search and not during it.
    ASSERT_TRUE(test::waitUntil([&] { return !panel->resolvingStills() && panel->snapshotPath(names[0]).has_value(); }));
    EXPECT_EQ(panel->snapshotPath(QStringLiteral("both.jpg")), std::optional<QString>(local + QStringLiteral("/both.jpg")));
    EXPECT_EQ(panel->snapshotPath(QStringLiteral("cloud.jpg")), std::optional<QString>(cloud + QStringLiteral("/cloud.jpg")));
    // Names from phones and the cloud that would lead out of the folders are no still.
    for (const QString& name : names.mid(2))
        EXPECT_FALSE(panel->snapshotPath(name).has_value()) << name.toStdString();
    // The rows were handed the answers.
    EXPECT_EQ(panel->rowFor(notes[0].id)->inputs().snapshotPath, std::optional<QString>(local + QStringLiteral("/both.jpg")));
    EXPECT_FALSE(panel->rowFor(notes[2].id)->inputs().snapshotPath.has_value());

    // A still that arrives after its note is found when the notes change.
    ASSERT_TRUE(touch(local + QStringLiteral("/missing.jpg")));
    // The first inputs were moved into the panel, so a new set is built, with the same notes,
    // movie and cloud folder. What changed is the file on disk.
    NotesPanel::Inputs later = w.inputs(notes);
    later.videoURL = QUrl::fromLocalFile(movie);
    later.cloudSnapshotDir = cloud;
    panel->setInputs(std::move(later));
    ASSERT_TRUE(test::waitUntil([&] { return panel->snapshotPath(QStringLiteral("missing.jpg")).has_value(); }));
    // Another recording drops the answers of the first.
    NotesPanel::Inputs other = w.inputs(notes);
    // Take 4 has no stills folder and these inputs name no cloud folder, so both.jpg can only come
    // from an answer kept from Take 3.
    other.videoURL = QUrl::fromLocalFile(w.folder + QStringLiteral("/Take 4.mp4"));
    panel->setInputs(std::move(other));
    // Checked before waiting: the old answer has to go with the change of movie, not when the new
    // lookup ends. The second check shows that the new lookup does not bring it back.
    EXPECT_FALSE(panel->snapshotPath(QStringLiteral("both.jpg")).has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !panel->resolvingStills(); }));
    EXPECT_FALSE(panel->snapshotPath(QStringLiteral("both.jpg")).has_value());
}

}  // namespace

}  // namespace NotesPanelTest_cpp
}  // namespace corvallet
