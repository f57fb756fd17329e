// The library rows' separable elements: the session group header and its
// clicks, the timecode take row, the note badges and their help, the painted
// row elements, the edit sheets and the editing menus.
#include "library/LibraryTakeGroupState.h"
#include "foundation/UserDefaults.h"
#include "library/TimecodeIndex.h"
#include "support/TestSupport.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/recordings/LibraryRowDelegate.h"
#include "ui/recordings/LibraryRowList.h"
#include "ui/recordings/LibraryRowModel.h"
#include "ui/recordings/LibraryRowElements.h"
#include "ui/recordings/LibraryTakeGroup.h"
#include "ui/recordings/SessionEditSheet.h"
#include "ui/recordings/SessionEditingModifier.h"
#include "ui/recordings/TakeEditSheet.h"
#include "ui/recordings/LibraryTimecodeView.h"
#include "ui/recordings/TimecodeTakeRow.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace LibraryRowElementsTest_cpp {

using namespace corvallet;

namespace {

QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* action : actions)
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

LibraryMenuItems items(const QStringList& names)
{
    return [names](QObject* owner) {
        QList<QAction*> actions;
        for (const QString& name : names) {
            auto* action = new QAction(name == QLatin1String("-") ? QString() : name, owner);
            action->setSeparator(name == QLatin1String("-"));
            actions.append(action);
        }
        return actions;
    };
}

}  // namespace

TEST(LibraryTakeGroup, HeaderFollowsLoadedSearchAndSelection)
{
    LibraryTakeGroupState state;
    LibraryTakeGroup group;
    group.id = QStringLiteral("project|Hamlet-1");
    group.title = QStringLiteral("Hamlet");
    group.count = 3;
    group.containsLoaded = true;
    group.total = 59.6;
    group.note = QStringLiteral("Check LX 42");

    // Folded: the header stands for the loaded take.
    LibraryRow head = group.header(state);
    EXPECT_FALSE(head.expanded);
    EXPECT_TRUE(head.highlightAsLoaded);
    EXPECT_TRUE(head.loaded);
    EXPECT_EQ(head.monoSubtitle, QStringLiteral("1:00"));
    EXPECT_EQ(head.trailing, QStringLiteral("3 takes"));
    EXPECT_EQ(head.sessionNote, QStringLiteral("Check LX 42"));
    EXPECT_EQ(head.help, QStringLiteral("Show or hide the takes of this session."));
    EXPECT_EQ(LibraryTakeGroup::click(head, state), LibraryTakeGroup::Click::toggledOpen);

    // Open: the loaded take's own row is highlighted, the title stays accented.
    head = group.header(state);
    EXPECT_TRUE(head.expanded);
    EXPECT_FALSE(head.highlightAsLoaded);
    EXPECT_TRUE(head.loaded);
    EXPECT_EQ(LibraryTakeGroup::click(head, state), LibraryTakeGroup::Click::toggledOpen);
    EXPECT_FALSE(state.isOpen(group.id));

    // A search keeps it open; a click changes nothing; clearing restores it.
    group.forceExpanded = true;
    head = group.header(state);
    EXPECT_TRUE(head.expanded);
    EXPECT_EQ(head.help, QStringLiteral("Takes matching the filter."));
    EXPECT_EQ(LibraryTakeGroup::click(head, state), LibraryTakeGroup::Click::ignored);
    group.forceExpanded = false;
    EXPECT_FALSE(group.header(state).expanded);

    // Selection mode: open, ticks, the click goes to the host.
    group.pick = LibraryTakeGroup::Pick{false};
    head = group.header(state);
    EXPECT_TRUE(head.expanded);
    EXPECT_TRUE(head.picking);
    EXPECT_FALSE(head.selected);
    EXPECT_EQ(head.help, QStringLiteral("Select every take in this session."));
    EXPECT_EQ(LibraryTakeGroup::click(head, state), LibraryTakeGroup::Click::toggleSelection);
    EXPECT_FALSE(state.isOpen(group.id));

    // Totals as the running time text; none known shows the date alone.
    const struct {
        std::optional<double> total;
        QString text;
    } totals[] = {{3599, "59:59"}, {3600, "1:00:00"}, {std::nullopt, ""}, {0.0, ""}};
    for (const auto& t : totals) {
        group.total = t.total;
        EXPECT_EQ(group.header(state).monoSubtitle, t.text);
    }
}

TEST(TimecodeTakeRow, CoverageRunsNotesAndDate)
{
    TimecodeTake take;
    take.url = QUrl::fromLocalFile(QStringLiteral("/shows/Hamlet-1A.mov"));
    take.sessionLabel = QStringLiteral("Hamlet");
    take.startLTC = QStringLiteral("10:00:00");
    take.endLTC = QStringLiteral("10:10:00");
    const struct {
        double coverage;
        std::optional<double> section;
        bool fullPill;
        QString text;
    } coverages[] = {
        {598, 600.0, true, "Full section"},
        {597.9, 600.0, false, "9:58 of 10:00"},
        {42, std::nullopt, false, "42 s"},
        {3725, std::nullopt, false, "1:02:05"},
        {42, 0.0, false, "42 s"},
    };
    for (const auto& c : coverages) {
        take.coverage = c.coverage;
        TimecodeTakeRow::Inputs in;
        in.take = &take;
        in.sectionID = QStringLiteral("name:a");
        in.sectionDuration = c.section;
        const LibraryRow row = TimecodeTakeRow::row(in);
        EXPECT_EQ(row.trailingPill.has_value(), c.fullPill) << c.coverage;
        EXPECT_EQ(row.trailingPill ? row.trailingPill->text : row.trailing, c.text) << c.coverage;
    }

    const struct {
        int runs;
        int notes;
        QStringList pills;
        QStringList helps;
    } badges[] = {
        {1, 0, {}, {}},
        {3, 1, {"3 runs", "1"}, {"Timecode dropped out and came back 2 times inside this section.", "1 note in this take."}},
        {2, 12, {"2 runs", "12"}, {"Timecode dropped out and came back 1 times inside this section.", "12 notes in this take."}},
    };
    for (const auto& b : badges) {
        take.runs = b.runs;
        take.noteCount = b.notes;
        TimecodeTakeRow::Inputs in;
        in.take = &take;
        const LibraryRow row = TimecodeTakeRow::row(in);
        QStringList pills;
        QStringList helps;
        for (const LibraryPill& pill : row.pills) {
            pills.append(pill.text);
            helps.append(pill.help);
        }
        EXPECT_EQ(pills, b.pills);
        EXPECT_EQ(helps, b.helps);
    }

    // No date: the timecode range alone; the export button only on hover.
    TimecodeTakeRow::Inputs in;
    in.take = &take;
    in.isLoaded = true;
    const LibraryRow row = TimecodeTakeRow::row(in);
    EXPECT_TRUE(row.subtitle.isEmpty());
    EXPECT_EQ(row.monoSubtitle, QStringLiteral("10:00:00 → 10:10:00"));
    EXPECT_TRUE(row.loaded);
    EXPECT_EQ(row.help, QStringLiteral("Open this take at the start of the section."));
    const QRect item(0, 0, 600, LibraryRowDelegate::rowHeight(row));
    EXPECT_TRUE(LibraryRowDelegate::buttonRects(row, item, false).isEmpty());
    ASSERT_EQ(LibraryRowDelegate::buttonRects(row, item, true).size(), 1);
    EXPECT_EQ(LibraryRowDelegate::buttonRects(row, item, true).first().first.help, TimecodeTakeRow::exportHelp());
}

// A take of a single-take session shows both notes: the session's badge
// after the title, then the take's; each badge's help is its note as typed.
TEST(LibraryRowElements, NoteBadgesCarryTheirNotesAsHelp)
{
    LibraryRow row;
    row.kind = LibraryRow::Kind::recording;
    row.title = QStringLiteral("Hamlet");
    row.help = QStringLiteral("row help");
    row.sessionNote = QStringLiteral("Session: check <b>LX</b>");
    row.takeNote = QStringLiteral("Take: camera 2");
    const QRect item(0, 0, 700, LibraryRowDelegate::rowHeight(row));
    const QList<LibraryRowDelegate::TitleItem> found = LibraryRowDelegate::titleItems(row, item, false);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].kind, LibraryRowDelegate::TitleItem::Kind::sessionNote);
    EXPECT_EQ(found[1].kind, LibraryRowDelegate::TitleItem::Kind::takeNote);
    EXPECT_LT(found[0].rect.right(), found[1].rect.left());
    EXPECT_EQ(LibraryRowDelegate::helpAt(row, item, found[0].rect.center(), false), *row.sessionNote);
    EXPECT_EQ(LibraryRowDelegate::helpAt(row, item, found[1].rect.center(), false), *row.takeNote);
    EXPECT_EQ(LibraryRowDelegate::helpAt(row, item, QPoint(item.right() - 100, 2), false), row.help);
    EXPECT_EQ(TakeNoteBadge::symbol(), QStringLiteral("quote.bubble.fill"));
    EXPECT_EQ(SessionNoteBadge::symbol(), QStringLiteral("note.text"));

    // A session whose note was cleared shows no badge.
    row.sessionNote.reset();
    row.takeNote.reset();
    EXPECT_TRUE(LibraryRowDelegate::titleItems(row, item, false).isEmpty());
}

// The painted elements, by pixels: the loaded card and tile in the accent
// colour; the chevron only while hovered, the waveform while loaded.
TEST(LibraryRowElements, BackgroundTileAndChevronPaintByState)
{
    const auto render = [](const std::function<void(QPainter&)>& paint) {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        p.end();
        return image;
    };
    const QRect card(2, 2, 56, 36);
    const QImage loadedCard = render([&](QPainter& p) { LibraryRowBackground::paint(p, card, true, false); });
    const QImage plainCard = render([&](QPainter& p) { LibraryRowBackground::paint(p, card, false, false); });
    const QImage hoveredCard = render([&](QPainter& p) { LibraryRowBackground::paint(p, card, false, true); });
    EXPECT_GT(loadedCard.pixelColor(30, 20).blue(), loadedCard.pixelColor(30, 20).red());
    EXPECT_GT(hoveredCard.pixelColor(30, 20).red(), plainCard.pixelColor(30, 20).red());

    const QRect tile(7, 4, LibraryFilmTile::kWidth, LibraryFilmTile::kHeight);
    const QImage loadedTile = render([&](QPainter& p) { LibraryFilmTile::paint(p, tile, true); });
    EXPECT_GT(loadedTile.pixelColor(10, 8).blue(), 60);
    EXPECT_GT(loadedTile.pixelColor(10, 8).blue(), loadedTile.pixelColor(10, 8).red() + 20);

    const auto inked = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) != QColor(Qt::black) ? 1 : 0;
        return count;
    };
    const QRectF mark(20, 14, LibraryPlayChevron::kWidth, 12);
    EXPECT_EQ(inked(render([&](QPainter& p) { LibraryPlayChevron::paint(p, mark, false, false); })), 0);
    EXPECT_GT(inked(render([&](QPainter& p) { LibraryPlayChevron::paint(p, mark, false, true); })), 0);
    EXPECT_GT(inked(render([&](QPainter& p) { LibraryPlayChevron::paint(p, mark, true, false); })), 0);
}

// A folder chip of the other files names its folder whole where the list
// has room, whatever the name (it was always a pixel short and cut in the
// middle: "Old To...ootage"), and elides it in the middle only where the list
// is narrower than the chip.
TEST(LibraryRowElements, AFolderChipNamesItsFolderWholeWhereTheListHasRoom)
{
    for (const char* name : {"Old Tour Footage", "Corvallet", "Recordings", "W", "Macbeth — Act II (archive)"}) {
        SCOPED_TRACE(name);
        LibraryRow row;
        row.kind = LibraryRow::Kind::folderChip;
        row.key = QStringLiteral("chip");
        row.title = QString::fromUtf8(name);
        const auto [rect, drawn] = LibraryRowDelegate::chipTitle(row, QRect(0, 0, 900, LibraryRowDelegate::rowHeight(row)));
        EXPECT_EQ(drawn.toStdString(), row.title.toStdString());
        EXPECT_GT(rect.width(), 0);
    }
    LibraryRow row;
    row.kind = LibraryRow::Kind::folderChip;
    row.title = QStringLiteral("A folder whose name is far longer than the list is wide");
    const auto [rect, drawn] = LibraryRowDelegate::chipTitle(row, QRect(0, 0, 160, LibraryRowDelegate::rowHeight(row)));
    EXPECT_NE(drawn, row.title);
    EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
    EXPECT_LE(rect.right(), 160);
}

// A session header's chevron turns with its group over 0.15 s (the list's
// animation driven here), starting from where it shows, the group's rows
// fading in as it opens; a header seen for the first time, or with motion
// off or reduced, shows at rest.
TEST(LibraryRowList, ASessionHeadersChevronTurnsAsItsGroupOpensAndCloses)
{
    LibraryRowList list;
    list.resize(500, 300);
    list.show();
    const auto header = [](bool expanded) {
        LibraryRow row;
        row.kind = LibraryRow::Kind::sessionHeader;
        row.key = QStringLiteral("session|A");
        row.title = QStringLiteral("Session A");
        row.expanded = expanded;
        return row;
    };
    LibraryRow take;
    take.kind = LibraryRow::Kind::recording;
    take.key = QStringLiteral("take|1");
    take.title = QStringLiteral("Take 1");
    take.indent = 18;  // under the header
    const auto turning = [&] {
        return list.findChild<QVariantAnimation*>(QStringLiteral("chevronTurn:session|A"));
    };
    const auto turn = [&](bool open) { return list.rowDelegate()->chevronTurn(QStringLiteral("session|A"), open); };

    list.rowModel()->setRows({header(true), take});
    EXPECT_EQ(turning(), nullptr);  // first seen: at rest
    Motion::setEnabled(true);
    list.rowModel()->setRows({header(false)});
    ASSERT_NE(turning(), nullptr);
    EXPECT_EQ(turning()->duration(), 150);
    EXPECT_EQ(turn(false), 90);  // still pointing down as the close begins
    turning()->setCurrentTime(75);
    EXPECT_NEAR(turn(false), 45, 1);
    // Opened again half way: it turns back from 45, its take fading in with it.
    list.rowModel()->setRows({header(true), take});
    ASSERT_NE(turning(), nullptr);
    EXPECT_NEAR(turning()->startValue().toDouble(), 45, 1);
    EXPECT_NEAR(list.rowDelegate()->rowOpacity(take.key), 0.5, 0.02);
    turning()->setCurrentTime(150);
    EXPECT_EQ(turning(), nullptr);
    EXPECT_EQ(turn(true), 90);
    EXPECT_EQ(list.rowDelegate()->rowOpacity(take.key), 1.0);

    Motion::setReduceMotion(true);
    list.rowModel()->setRows({header(false)});
    EXPECT_EQ(turning(), nullptr);
    EXPECT_EQ(turn(false), 0);
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);
    list.rowModel()->setRows({header(true), take});
    EXPECT_EQ(turning(), nullptr);
    EXPECT_EQ(turn(true), 90);
}

// A closing group's takes stay in their places below the header, fading out
// with the chevron's turn, and give up their room only when they are gone;
// the pointer finds no row there meanwhile.
TEST(LibraryRowList, AClosingGroupsTakesFadeOutInTheirPlacesBeforeTheyLeave)
{
    LibraryRowList list;
    list.resize(500, 400);
    list.show();
    const auto header = [](const QString& key, bool expanded) {
        LibraryRow row;
        row.kind = LibraryRow::Kind::sessionHeader;
        row.key = key;
        row.title = key;
        row.expanded = expanded;
        return row;
    };
    const auto take = [](const QString& key) {
        LibraryRow row;
        row.kind = LibraryRow::Kind::recording;
        row.key = key;
        row.title = key;
        row.indent = 18;
        return row;
    };
    const QString a = QStringLiteral("session|A");
    const LibraryRow first = take(QStringLiteral("take|1"));
    const LibraryRow second = take(QStringLiteral("take|2"));
    const LibraryRow other = header(QStringLiteral("session|B"), false);
    const QList<LibraryRow> open{header(a, true), first, second, other};
    const QList<LibraryRow> closed{header(a, false), other};
    const auto turning = [&] { return list.findChild<QVariantAnimation*>(QStringLiteral("chevronTurn:") + a); };
    const auto leavingKeys = [&] {
        QStringList keys;
        for (const LibraryRow& row : list.rowDelegate()->leavingRows(a))
            keys.append(row.key);
        return keys;
    };
    const int headerHeight = LibraryRowDelegate::rowHeight(header(a, false));
    const int takeHeight = LibraryRowDelegate::rowHeight(first);
    // Whether anything is drawn in the header's item below the header itself.
    const auto drawnBelowHeader = [&] {
        QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = list.visualRect(list.rowModel()->index(0));
        list.rowDelegate()->paint(&painter, option, list.rowModel()->index(0));
        painter.end();
        for (int y = option.rect.top() + headerHeight; y <= option.rect.bottom(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
        return false;
    };

    list.rowModel()->setRows(open);
    Motion::setEnabled(true);
    list.rowModel()->setRows(closed);
    ASSERT_NE(turning(), nullptr);
    EXPECT_EQ(leavingKeys(), QStringList({first.key, second.key}));
    EXPECT_EQ(list.rowDelegate()->rowOpacity(first.key), 1.0);
    EXPECT_EQ(list.rowRect(0).height(), headerHeight);
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).top() + headerHeight + 2 * takeHeight);  // room kept
    const QPoint onLeavingTake(list.rowRect(0).center().x(), list.rowRect(0).bottom() + takeHeight / 2);
    EXPECT_EQ(list.rowAt(onLeavingTake), -1);
    QSignalSpy clicks(&list, &LibraryRowList::rowClicked);
    list.clickAt(onLeavingTake);
    EXPECT_EQ(clicks.count(), 0);
    list.clickAt(list.rowRect(0).center());
    EXPECT_EQ(clicks.count(), 1);

    turning()->setCurrentTime(75);
    EXPECT_NEAR(list.rowDelegate()->rowOpacity(second.key), 0.5, 0.02);
    EXPECT_TRUE(drawnBelowHeader());
    turning()->setCurrentTime(150);
    EXPECT_EQ(turning(), nullptr);
    EXPECT_TRUE(leavingKeys().isEmpty());
    EXPECT_EQ(list.rowDelegate()->rowOpacity(second.key), 1.0);
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).top() + headerHeight);  // room given up
    EXPECT_FALSE(drawnBelowHeader());

    // Opened again half way through a close: the leaving rows go, the real
    // takes fade in from where the fade out had come.
    list.rowModel()->setRows(open);
    turning()->setCurrentTime(150);
    list.rowModel()->setRows(closed);
    turning()->setCurrentTime(75);
    list.rowModel()->setRows(open);
    EXPECT_TRUE(leavingKeys().isEmpty());
    EXPECT_NEAR(list.rowDelegate()->rowOpacity(first.key), 0.5, 0.02);
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).top() + headerHeight);
    turning()->setCurrentTime(150);

    // With reduced motion they go at once.
    Motion::setReduceMotion(true);
    list.rowModel()->setRows(closed);
    EXPECT_EQ(turning(), nullptr);
    EXPECT_TRUE(leavingKeys().isEmpty());
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).top() + headerHeight);
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);
}

// The context menus in the order a take in a group, a take alone in its
// session and a session header show them.
TEST(SessionEditingModifier, MenusInTheirOrder)
{
    const LibraryMenuItems rowMenu = items({"Move to Session…", "-", "Move Up", "Move Down"});
    const LibraryMenuItems sessionMenu = items({"Move Session Up", "Move Session Down", "-", "Remove Session from Library"});
    SessionEdit edit;
    edit.fallbackTitle = QStringLiteral("Hamlet");
    edit.menu = sessionMenu;
    const struct {
        const char* name;
        bool take;
        bool session;
        bool row;
        QStringList expected;
    } cases[] = {
        {"a take in a group", true, false, true,
         {"Take Label…", "Take Note…", "-", "Move to Session…", "-", "Move Up", "Move Down"}},
        {"a take alone in its session", true, true, true,
         {"Take Label…", "Take Note…", "-", "Rename Session…", "Session Note…", "-", "Move Session Up",
          "Move Session Down", "-", "Remove Session from Library", "-", "Move to Session…", "-", "Move Up", "Move Down"}},
        {"a session header", false, true, false,
         {"Rename Session…", "Session Note…", "-", "Move Session Up", "Move Session Down", "-",
          "Remove Session from Library"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionEditingModifier modifier;
        if (c.take)
            modifier.take = TakeEdit{};
        if (c.session)
            modifier.edit = edit;
        if (c.row)
            modifier.rowMenu = rowMenu;
        QObject owner;
        EXPECT_EQ(texts(modifier.menuActions(&owner)), c.expected);
    }

    // A session menu that begins with its own divider gives one divider.
    SessionEditingModifier removeOnly;
    removeOnly.edit = edit;
    removeOnly.edit->menu = items({"-", "Remove Session from Library"});
    QObject owner;
    EXPECT_EQ(texts(removeOnly.menuActions(&owner)),
              (QStringList{"Rename Session…", "Session Note…", "-", "Remove Session from Library"}));

    // A chosen item presents its sheet, filled from the edit as it was.
    QDialog* presented = nullptr;
    SessionEditingModifier withSheets;
    withSheets.edit = edit;
    withSheets.edit->detail = SessionDetail{std::nullopt, QStringLiteral("old note")};
    withSheets.setPresenter([&](QDialog* sheet) { presented = sheet; });
    for (QAction* action : withSheets.menuActions(&owner))
        if (action->text() == QStringLiteral("Session Note…"))
            action->trigger();
    ASSERT_NE(presented, nullptr);
    auto* sheet = qobject_cast<SessionEditSheet*>(presented);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field(), SessionEditField::note);
    EXPECT_EQ(sheet->text(), QStringLiteral("old note"));
    delete presented;
}

// Each sheet edits one field and passes the other on from when it opened;
// the text goes to save as typed; Cancel stores nothing.
TEST(SessionEditSheet, OneFieldEditedTheOtherKept)
{
    std::vector<std::optional<SessionDetail>> saved;
    SessionEdit edit;
    edit.fallbackTitle = QStringLiteral("Hamlet 1");
    edit.save = [&](const std::optional<SessionDetail>& detail) { saved.push_back(detail); };

    // No title yet: an empty field with the default title as placeholder.
    SessionEditSheet rename(SessionEditField::title, edit);
    ASSERT_NE(rename.lineEdit(), nullptr);
    EXPECT_TRUE(rename.lineEdit()->text().isEmpty());
    EXPECT_EQ(rename.lineEdit()->placeholderText(), QStringLiteral("Hamlet 1"));

    edit.detail = SessionDetail{QStringLiteral("Opening"), QStringLiteral("Keep me")};
    SessionEditSheet title(SessionEditField::title, edit);
    title.lineEdit()->setText(QStringLiteral("  Dress run "));
    QTest::keyClick(title.lineEdit(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (SessionDetail{QStringLiteral("  Dress run "), QStringLiteral("Keep me")}));

    SessionEditSheet note(SessionEditField::note, edit);
    ASSERT_NE(note.editor(), nullptr);
    EXPECT_EQ(note.editor()->toPlainText(), QStringLiteral("Keep me"));
    // The note sheet has no caption under its editor.
    for (QLabel* label : note.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith(QLatin1String("Shown in the library only")));
    note.editor()->setPlainText(QStringLiteral("Line one\nLine two"));
    note.saveAndClose();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], (SessionDetail{QStringLiteral("Opening"), QStringLiteral("Line one\nLine two")}));

    SessionEditSheet cancelled(SessionEditField::title, edit);
    cancelled.lineEdit()->setText(QStringLiteral("typed"));
    cancelled.reject();
    EXPECT_EQ(saved.size(), 2u);
}

TEST(TakeEditSheet, OneFieldEditedTheOtherKept)
{
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> saved;
    TakeEdit take;
    take.label = QStringLiteral("Front camera");
    take.save = [&](const std::optional<QString>& label, const std::optional<QString>& note) {
        saved.emplace_back(label, note);
    };
    // No note yet: an empty editor; the label field shows the label.
    TakeEditSheet note(TakeEditField::note, take);
    EXPECT_TRUE(note.editor()->toPlainText().isEmpty());
    TakeEditSheet label(TakeEditField::label, take);
    EXPECT_EQ(label.lineEdit()->text(), QStringLiteral("Front camera"));
    EXPECT_EQ(label.lineEdit()->placeholderText(), QStringLiteral("Label"));

    label.lineEdit()->clear();
    QTest::keyClick(label.lineEdit(), Qt::Key_Return);
    note.editor()->setPlainText(QStringLiteral(" a\nb "));
    note.saveAndClose();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].first, QString());
    EXPECT_FALSE(saved[0].second);
    EXPECT_EQ(saved[1].first, QStringLiteral("Front camera"));
    EXPECT_EQ(saved[1].second, QStringLiteral(" a\nb "));
}

// A section header's bar takes the section's colour when it is six hex
// digits (with or without "#"), else the list's accent.
TEST(LibraryTimecodeView, SectionBarsTakeTheirHexColour)
{
    const QString folder = test::makeTempDir(QStringLiteral("sectioncolours"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    LibraryTimecodeView view(defaults);
    const struct {
        const char* hex;
        std::optional<QColor> colour;
    } cases[] = {{"#FF8000", QColor(0xFF, 0x80, 0x00)}, {"ff8000", QColor(0xFF, 0x80, 0x00)},
                 {"f80", std::nullopt}, {"red", std::nullopt}, {"", std::nullopt}};
    QList<TimecodeGroup> groups;
    for (const auto& c : cases) {
        TimecodeGroup group;
        group.id = QStringLiteral("name:") + QString::number(groups.size());
        group.name = QString::fromLatin1(c.hex);
        group.colorHex = QString::fromLatin1(c.hex);
        TimecodeTake take;
        take.url = QUrl::fromLocalFile(folder + QStringLiteral("/take%1.mov").arg(groups.size()));
        group.takes = {take};
        groups.append(group);
    }
    view.setIndex(groups, 0, false);
    int seen = 0;
    for (const LibraryRow& row : view.list()->rowModel()->rows()) {
        if (row.kind != LibraryRow::Kind::timecodeSection)
            continue;
        ASSERT_LT(seen, int(std::size(cases)));
        EXPECT_EQ(row.barColor, cases[seen].colour) << cases[seen].hex;
        ++seen;
    }
    EXPECT_EQ(seen, int(std::size(cases)));
}

}  // namespace LibraryRowElementsTest_cpp
