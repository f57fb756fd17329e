// The recordings list's rules without widgets: names, search, texts of the
// timecode tab and the Find Missing walk over a real folder tree.
#include "library/LibraryPickerModel.h"
#include "library/RecordingDurations.h"
#include "library/LibraryMoveState.h"
#include "library/LibraryTakeGroupState.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace LibraryPickerModelTest_cpp {

using namespace corvallet;

namespace {

// Fills the three fields that the filters look at and leaves the rest at their defaults. With
// notes at 0 the take is dropped by the notes filter.
TimecodeTake pickerTake(const char* label, const char* show, int notes)
{
    TimecodeTake take;
    take.sessionLabel = QString::fromUtf8(label);
    take.showName = QString::fromUtf8(show);
    take.noteCount = notes;
    return take;
}

// Returns success instead of asserting, so that ASSERT_TRUE at the call site stops the test
// itself. The write is tried just when the open succeeded, and must report the one byte.
bool pickerTouch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

}  // namespace

TEST(LibraryPickerModel, ModesSortsAndNames)
{
    // Raw mode names are matched exactly, including case, and anything unknown falls back to the
    // recordings mode.
    EXPECT_EQ(LibraryPickerModel::modeFromRaw(QStringLiteral("Timecode")), LibraryPickerModel::Mode::timecode);
    EXPECT_EQ(LibraryPickerModel::modeFromRaw(QStringLiteral("timecode")), LibraryPickerModel::Mode::recordings);
    // An unknown raw sort is not an error either: "random" becomes the newest-first sort.
    EXPECT_EQ(LibraryPickerModel::sortTitle(LibraryPickerModel::sortFromRaw(QStringLiteral("random"))),
              QStringLiteral("Newest first"));
    EXPECT_EQ(LibraryPickerModel::sortFromRaw(QStringLiteral("custom")), LibrarySort::custom);

    // The last two rows share a key and differ in the flag: underscores become spaces when it is
    // true, and the key stays as it is when false. A recognised show name is shortened either way,
    // as "Hamlet-010124-4A.mov" becomes "Show 4A" with the flag false.
    const struct {
        const char* key;
        bool several;
        const char* title;
    } names[] = {
        {"Hamlet-010124-3", true, "Show 3"},
        {"Hamlet-010124-4A.mov", false, "Show 4A"},
        {"new-session-1234", true, "New session"},
        {"Act_One_2", true, "Act One 2"},
        {"Act_One_2", false, "Act_One_2"},
    };
    for (const auto& n : names)
        EXPECT_EQ(LibraryPickerModel::sessionDisplayName(QString::fromLatin1(n.key), n.several),
                  QString::fromLatin1(n.title))
            << n.key;

    // The query is trimmed once here and then passed on. Matching ignores case and accepts a hit
    // in the filename or in the optional second text, so "x.mov" matches through "HAMLET" alone.
    const QString query = LibraryPickerModel::searchQuery(QStringLiteral("  hamlet \n"));
    EXPECT_TRUE(LibraryPickerModel::recordingMatches(QStringLiteral("Hamlet-010124-1A.mov"), std::nullopt, query));
    EXPECT_TRUE(LibraryPickerModel::recordingMatches(QStringLiteral("x.mov"), QStringLiteral("HAMLET"), query));
    EXPECT_FALSE(LibraryPickerModel::recordingMatches(QStringLiteral("x.mov"), std::nullopt, query));
    EXPECT_EQ(LibraryPickerModel::recordingsEmptyMessage(QStringLiteral("xyz"), true),
              QStringLiteral("No recordings match “xyz”."));
    EXPECT_EQ(LibraryPickerModel::recordingsEmptyMessage({}, false),
              QStringLiteral("No project open, create or open a project from the toolbar."));
    EXPECT_EQ(LibraryPickerModel::projectHeaderTitle(std::nullopt), QStringLiteral("This Project"));
}

TEST(LibraryPickerModel, OtherFileTitlesAndSortTitles)
{
    // Built without a time zone, so it is local time and the expected 19:05 holds wherever the
    // test runs. The day comes first in the titles: 2 January 2024 is 02/01/24. The 010124 in the
    // filenames is a different day, which shows that the title takes its date from this value.
    const QDateTime made(QDate(2024, 1, 2), QTime(19, 5));
    const struct {
        const char* filename;
        bool dated;
        const char* title;
    } cases[] = {
        // A show take: the show name and the file's date and time.
        {"Hamlet-010124-1A.mov", true, "Hamlet – 02/01/24 – 19:05"},
        {"Hamlet-010124-1A.mov", false, "Hamlet – Show 1A"},
        // Another kind of take: show and label, never the date.
        {"Hamlet_TechRehearsal_3B.mp4", true, "Hamlet – Tech 3B"},
        {"Hamlet_TechRehearsal_3B.mp4", false, "Hamlet – Tech 3B"},
        // Anything else: the name cleaned.
        {"my_clip-2.mov", true, "my clip 2 – 02/01/24 – 19:05"},
        {" _odd_ .mov", false, "odd"},
    };
    // The expected titles contain an en dash, so they have to be read as UTF-8; Latin-1 would turn
    // its bytes into other characters.
    for (const auto& c : cases)
        EXPECT_EQ(LibraryPickerModel::otherFileTitle(QString::fromUtf8(c.filename),
                                                     c.dated ? std::optional<QDateTime>(made) : std::nullopt),
                  QString::fromUtf8(c.title))
            << c.filename << c.dated;
    EXPECT_EQ(LibraryPickerModel::otherFileDateText(made), QStringLiteral("02/01/24, 19:05"));
    QStringList titles;
    for (ExtraLibraryFiles::Sort sort : ExtraLibraryFiles::allSorts())
        titles.append(LibraryPickerModel::otherSortTitle(sort));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Newest first"), QStringLiteral("Oldest first"), QStringLiteral("Name")}));
}

TEST(LibraryPickerModel, TimecodeTabFiltersAndTexts)
{
    TimecodeGroup act;
    act.id = QStringLiteral("name:X");
    act.name = QStringLiteral("Act One");
    act.takes = {pickerTake("Show 1", "Hamlet", 0), pickerTake("Show 2", "Hamlet", 2), pickerTake("Tech 3", "Hamlet", 1)};
    TimecodeGroup loose;
    loose.id = QStringLiteral("ltc:600");
    loose.name = QStringLiteral("10:00:05:00");
    loose.takes = {pickerTake("Show 9", "Macbeth", 0)};

    // The notes filter drops a section with no noted take even when its name matches.
    auto shown = LibraryPickerModel::visibleSections({act, loose}, QStringLiteral("10:00"), true);
    EXPECT_TRUE(shown.isEmpty());
    // The query is trimmed and matches the section name "Act One" without regard to case. A
    // section found by name keeps its three takes, although none of them contains "act".
    shown = LibraryPickerModel::visibleSections({act, loose}, QStringLiteral(" act "), false);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].takes.size(), 3);
    // This time the section name does not match, so the section is kept for its one matching take
    // and cut down to it.
    shown = LibraryPickerModel::visibleSections({act, loose}, QStringLiteral("tech"), false);
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(shown[0].takes.size(), 1);
    EXPECT_EQ(shown[0].takes[0].sessionLabel, QStringLiteral("Tech 3"));
    // An empty query matches everything, so just the notes filter works: the takes with 2 and 1
    // notes stay, and the section whose single take has none is dropped.
    shown = LibraryPickerModel::visibleSections({act, loose}, {}, true);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].takes.size(), 2);

    EXPECT_EQ(LibraryPickerModel::timecodeEmptyMessage({}, true), QStringLiteral("No take with notes carries timecode."));
    // The message looks at the raw query, so two spaces count as a search and are quoted
    // untrimmed.
    EXPECT_EQ(LibraryPickerModel::timecodeEmptyMessage(QStringLiteral("  "), false),
              QStringLiteral("No section or take matches “  ”."));
    EXPECT_EQ(LibraryPickerModel::withoutTimecodeFootnote(0), QString());
    EXPECT_EQ(LibraryPickerModel::withoutTimecodeFootnote(1),
              QStringLiteral("1 recording has no timecode and is not listed here."));
    EXPECT_EQ(LibraryPickerModel::withoutTimecodeFootnote(3),
              QStringLiteral("3 recordings have no timecode and are not listed here."));
    EXPECT_EQ(LibraryPickerModel::takeCountText(1), QStringLiteral("1 take"));

    // Seconds are rounded before the format is chosen. 59.5 becomes 60 and prints as 1:00, not 60
    // s, and 3599.5 becomes 3600 and gains an hour field, while 59.4 stays 59 s.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{0, "0 s"}, {59.4, "59 s"}, {59.5, "1:00"}, {3599.4, "59:59"}, {3599.5, "1:00:00"}};
    for (const auto& d : durations)
        EXPECT_EQ(LibraryPickerModel::formatTakeDuration(d.seconds), QString::fromLatin1(d.text)) << d.seconds;
    EXPECT_EQ(RecordingDurations::durationText(59.6), QStringLiteral("1:00"));
    EXPECT_EQ(RecordingDurations::durationText(3600), QStringLiteral("1:00:00"));

    EXPECT_TRUE(LibraryPickerModel::coverageLabel(598, 600).fullSection);
    // 597.9 rounds to 598 seconds, which is 9 * 60 + 58.
    EXPECT_EQ(LibraryPickerModel::coverageLabel(597.9, 600).text, QStringLiteral("9:58 of 10:00"));
    EXPECT_EQ(LibraryPickerModel::coverageLabel(42, std::nullopt).text, QStringLiteral("42 s"));
    // A section length of 0 is handled like an absent one, so the text holds the covered time
    // alone.
    EXPECT_EQ(LibraryPickerModel::coverageLabel(42, 0.0).text, QStringLiteral("42 s"));
}

TEST(LibraryPickerModel, ExportAllNamesFailuresAndFindMissingNotices)
{
    // The source extension is taken off and put back at the end. The colon and the slash in the
    // section name each become a dash; a slash left in would act as a folder separator in the
    // path.
    EXPECT_EQ(LibraryPickerModel::exportAllClipName(QStringLiteral("Show-010124-1A.mov"), QStringLiteral("Act 1: A/B")),
              QStringLiteral("Show-010124-1A_Act 1- A-B.mov"));
    // The size is counted in units of 1024 bytes: 150000 / 1024 is 146.48, shown as 146.
    EXPECT_EQ(LibraryPickerModel::exportAllFailureLine(QStringLiteral("tiny.mov"), 150000),
              QStringLiteral("tiny: file is 146 KB, not a recording"));
    const QStringList five{"a", "b", "c", "d", "e"};
    EXPECT_EQ(LibraryPickerModel::exportAllAlert(five, 5)->message, QStringLiteral("No clips were written"));
    EXPECT_EQ(LibraryPickerModel::exportAllAlert(five, 7)->message, QStringLiteral("5 of 7 clips failed"));
    // Five failures are shortened to four detail lines, while the message still gives the full
    // count.
    EXPECT_EQ(LibraryPickerModel::exportAllAlert(five, 7)->details.size(), 4);
    // The alert is optional: with no failures there is none, whatever the total.
    EXPECT_FALSE(LibraryPickerModel::exportAllAlert({}, 3));

    EXPECT_EQ(LibraryPickerModel::findMissingNotice(1, 0), QStringLiteral("Found 1 recording."));
    EXPECT_EQ(LibraryPickerModel::findMissingNotice(2, 1),
              QStringLiteral("Found 2 recordings. 1 still not found in that folder."));
    // With nothing found, the explanation of how files are matched replaces the count of those
    // still missing.
    EXPECT_EQ(LibraryPickerModel::findMissingNotice(0, 3),
              QStringLiteral("No matches in that folder. Files are matched by name."));
}

TEST(LibraryPickerModel, RelinkWalkIsSortedFollowsNoLinkAndSkipsUnreadableFolders)
{
    const QString root = test::makeTempDir(QStringLiteral("relinkwalk"));
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/a/b/SHOW-010124-1A.MOV")));
    // These two names differ in case alone and so compete for one lower-case key. The walk is
    // sorted and the first find stays, so the file in b wins over the one in c on any file system
    // order.
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/b/Twice.mov")));
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/c/twice.MOV")));
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/a/other.mxf")));
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/.hidden/hidden.mov")));
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/locked/locked.mov")));
    ASSERT_TRUE(pickerTouch(root + QStringLiteral("/elsewhere/linked.mov")));
    // A loop back to the root and a link to a file are both left alone.
    ASSERT_EQ(::symlink(root.toUtf8().constData(), (root + QStringLiteral("/a/loop")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((root + QStringLiteral("/elsewhere/linked.mov")).toUtf8().constData(),
                        (root + QStringLiteral("/a/link.mov")).toUtf8().constData()),
              0);
    // Removing the permissions has to come after the file inside was made, since the folder can no
    // longer be entered afterwards.
    QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::Permissions());

    // The walk runs on the thread pool and answers on the main thread.
    QHash<QString, QString> index;
    // The callback runs on the main thread, the same one that polls this flag, so index and done
    // need no lock. It holds references to these locals, which is why the test waits for it before
    // going on.
    bool done = false;
    QObject context;
    LibraryPickerModel::relinkIndexAsync(root, &context, [&](QHash<QString, QString> found) {
        EXPECT_TRUE(QThread::currentThread() == qApp->thread());
        index = std::move(found);
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // Gives the owner access again so that the folder can be listed and removed later.
    QFile::setPermissions(root + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The key is the filename in lower case, while the value keeps the real spelling of the path.
    EXPECT_EQ(index.value(QStringLiteral("show-010124-1a.mov")), root + QStringLiteral("/a/b/SHOW-010124-1A.MOV"));
    EXPECT_EQ(index.value(QStringLiteral("twice.mov")), root + QStringLiteral("/b/Twice.mov"));
    EXPECT_FALSE(index.contains(QStringLiteral("other.mxf")));
    EXPECT_FALSE(index.contains(QStringLiteral("hidden.mov")));
    EXPECT_FALSE(index.contains(QStringLiteral("link.mov")));
    // The root user can read the folder in spite of its permissions, so this check holds for other
    // users alone.
    if (::geteuid() != 0) {
        EXPECT_FALSE(index.contains(QStringLiteral("locked.mov")));
    }
    // elsewhere/linked.mov is found once, through its real folder.
    EXPECT_EQ(index.value(QStringLiteral("linked.mov")), root + QStringLiteral("/elsewhere/linked.mov"));
}

TEST(LibraryPickerModel, SharedGroupAndMoveStates)
{
    // The state is one shared object that lives on after this test, so each change made here is
    // undone again: two toggles, and a target set back to none.
    LibraryTakeGroupState& state = LibraryTakeGroupState::shared();
    QSignalSpy spy(&state, &LibraryTakeGroupState::expandedChanged);
    const QString id = QStringLiteral("project|Test-010124-1");
    // A group shows as expanded when it was opened by hand or when either flag asks for it. The
    // flags do not change the stored state, so the first toggle below still opens the group.
    EXPECT_FALSE(state.isExpanded(id, false, false));
    EXPECT_TRUE(state.isExpanded(id, true, false));
    EXPECT_TRUE(state.isExpanded(id, false, true));
    state.toggle(id);
    EXPECT_TRUE(state.isExpanded(id, false, false));
    state.toggle(id);
    // isOpen reads the stored state without the flags, and two toggles bring it back to closed
    // with one signal each.
    EXPECT_FALSE(state.isOpen(id));
    EXPECT_EQ(spy.size(), 2);

    LibraryMoveState& move = LibraryMoveState::shared();
    const QUuid target = QUuid::createUuid();
    move.setTarget(target);
    EXPECT_EQ(move.target(), target);
    move.setTarget(std::nullopt);
    EXPECT_FALSE(move.target());
}

}  // namespace LibraryPickerModelTest_cpp
