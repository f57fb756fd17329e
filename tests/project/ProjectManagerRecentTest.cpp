/*
 * Exercises the recent-projects list kept by the manager: its order, its cap, the open times
 * stored beside it and its use at launch. Each test builds a harness, writes real project files,
 * notes them through noteRecentProject, then checks both the manager's getters and the raw
 * defaults. The flag passed with each note separates an open, which stamps a time, from a save,
 * which does not. Reloading is simulated by building a second manager on the same defaults.
 */
#include "ProjectManagerTestHarness.h"

#include "foundation/Json.h"
#include "project/PlimProjectCodec.h"

#include <gtest/gtest.h>

namespace ProjectManagerRecentTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

QUrl makeProjectFile(ProjectHarness& h, const QString& name)
{
    // The file has to exist on disk, because loading drops listed projects whose file is missing.
    // An encoding failure would leave an empty file here rather than stop the test.
    const QString path = h.path(QStringLiteral("Shows/") + name + QStringLiteral(".qvshow"));
    ProjectHarness::writeFile(path, PlimProjectCodec::encode(PlimProject()).valueOr(QByteArray()));
    return QUrl::fromLocalFile(path);
}

QVariantMap storedOpenTimes(ProjectHarness& h)
{
    return h.defaults.dictionaryValue(QStringLiteral("corvallet.recentProjectsOpenedAt")).value_or(QVariantMap());
}

}  // namespace

TEST(ProjectManagerRecent, KeepsTheTenMostRecentAndTheirOpenTimes)
{
    ProjectHarness h;
    QList<QUrl> urls;
    // Eleven opens against a cap of ten: Show 10 ends up first and Show 0 falls off. Its open time
    // must go with it, or the stored times would outgrow the list.
    for (int i = 0; i < 11; ++i) {
        urls.append(makeProjectFile(h, QStringLiteral("Show %1").arg(i)));
        h.manager->noteRecentProject(urls.last(), true);
    }
    EXPECT_EQ(h.manager->recentProjectURLs().size(), 10);
    EXPECT_EQ(h.manager->recentProjectURLs().first(), urls.last());
    EXPECT_FALSE(h.manager->recentProjectURLs().contains(urls.first()));
    const QVariantMap stored = storedOpenTimes(h);
    EXPECT_EQ(stored.size(), 10);
    EXPECT_FALSE(stored.contains(urls.first().toString(QUrl::FullyEncoded)));
    EXPECT_EQ(h.defaults.stringArrayValue(QStringLiteral("corvallet.recentProjects")).value_or(QStringList()).value(0),
              urls.last().toString(QUrl::FullyEncoded));
}

TEST(ProjectManagerRecent, ReopeningMovesToTheFrontAndSavingKeepsTheOpenTime)
{
    ProjectHarness h;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The lambda captures the variable by reference, so each later change to clock moves the
    // manager's time without setting it again.
    h.manager->setClock([&] { return clock; });
    const QUrl a = makeProjectFile(h, QStringLiteral("A"));
    const QUrl b = makeProjectFile(h, QStringLiteral("B"));
    h.manager->noteRecentProject(a, true);
    h.manager->noteRecentProject(b, true);
    clock = clock.addSecs(60);
    // A was noted first and sits behind B, so this open must move the existing entry rather than
    // add a duplicate.
    h.manager->noteRecentProject(a, true);
    EXPECT_EQ(h.manager->recentProjectURLs(), (QList<QUrl>{a, b}));
    EXPECT_EQ(h.manager->recentOpenedAt().value(a.toString(QUrl::FullyEncoded)), clock);

    clock = clock.addSecs(60);
    h.manager->noteRecentProject(b, false);  // a save
    EXPECT_EQ(h.manager->recentProjectURLs(), (QList<QUrl>{b, a}));
    // B was opened at the start and the clock has since moved 60 seconds twice, so an unchanged
    // open time is 120 seconds behind now.
    EXPECT_EQ(h.manager->recentOpenedAt().value(b.toString(QUrl::FullyEncoded)), clock.addSecs(-120));

    const QUrl never = makeProjectFile(h, QStringLiteral("Never"));
    h.manager->noteRecentProject(never, false);
    EXPECT_FALSE(h.manager->recentOpenedAt().contains(never.toString(QUrl::FullyEncoded)));
}

TEST(ProjectManagerRecent, LoadingDropsMissingFilesAndDistrustsStrayTimes)
{
    ProjectHarness h;
    const QUrl kept = makeProjectFile(h, QStringLiteral("Kept"));
    const QUrl gone = makeProjectFile(h, QStringLiteral("Gone"));
    h.manager->noteRecentProject(gone, true);
    h.manager->noteRecentProject(kept, true);
    QFile::remove(gone.toLocalFile());

    auto reloaded = h.makeManager();
    EXPECT_EQ(reloaded->recentProjectURLs(), QList<QUrl>{kept});
    EXPECT_TRUE(reloaded->recentOpenedAt().contains(kept.toString(QUrl::FullyEncoded)));

    QVariantMap times = storedOpenTimes(h);
    times.insert(QStringLiteral("file:///somewhere/else.qvshow"), QStringLiteral("yesterday"));
    h.defaults.set(QStringLiteral("corvallet.recentProjectsOpenedAt"), times);
    // One entry with a word in place of a time empties the whole map, so even the good time for
    // Kept is not used.
    EXPECT_TRUE(h.makeManager()->recentOpenedAt().isEmpty());

    // A number where a list of strings belongs must load as an empty list.
    h.defaults.set(QStringLiteral("corvallet.recentProjects"), 42);
    EXPECT_TRUE(h.makeManager()->recentProjectURLs().isEmpty());
}

TEST(ProjectManagerRecent, OpeningFromTheListAndAtLaunch)
{
    ProjectHarness h;
    const QUrl moved = makeProjectFile(h, QStringLiteral("Moved"));
    const QUrl current = makeProjectFile(h, QStringLiteral("Current"));
    h.manager->openProject(current, *h.appState, true);
    h.manager->noteRecentProject(moved, true);
    QFile::remove(moved.toLocalFile());

    h.manager->openRecentProject(moved, *h.appState);
    EXPECT_EQ(h.dialogs.warnings, QStringList{QStringLiteral("Can't find that project")});
    EXPECT_FALSE(h.manager->recentProjectURLs().contains(moved));
    // The failed open leaves the current project in place.
    EXPECT_EQ(h.manager->projectURL(), current);

    // A damaged listed file shows the open alert and stays listed.
    const QUrl damaged = makeProjectFile(h, QStringLiteral("Damaged"));
    ProjectHarness::writeFile(damaged.toLocalFile(), "garbage");
    h.manager->noteRecentProject(damaged, false);
    h.manager->openRecentProject(damaged, *h.appState);
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Couldn't Open Project"));
    EXPECT_TRUE(h.manager->recentProjectURLs().contains(damaged));

    // At launch: the last project is gone, so the most recent listed one opens.
    ProjectHarness launch;
    const QUrl listed = makeProjectFile(launch, QStringLiteral("Listed"));
    launch.manager->noteRecentProject(listed, false);
    // This URL names a file that was never written, which forces the fallback to the list.
    launch.defaults.set(QStringLiteral("corvallet.lastProjectURL"), launch.url(QStringLiteral("deleted.qvshow")).toString());
    launch.manager->reopenLastProject(*launch.appState);
    EXPECT_FALSE(launch.manager->projectURL().has_value());  // switched off
    launch.manager->setReopenLastProjectOnLaunch(true);
    launch.manager->reopenLastProject(*launch.appState);
    EXPECT_EQ(launch.manager->projectURL(), listed);
    EXPECT_FALSE(launch.manager->showSplash());
    // Listed was noted as a save, so a time here could only have come from the launch; reopening
    // at launch does not count as an open.
    EXPECT_FALSE(launch.manager->recentOpenedAt().contains(listed.toString(QUrl::FullyEncoded)));
}

}  // namespace ProjectManagerRecentTest_cpp
