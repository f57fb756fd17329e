#include "appstate/TakeNamer.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "model/TakeCompanionFiles.h"
#include "recording/TakeMarks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <ostream>

namespace TakeNamerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct RequestChange {
    const char* name;
    std::function<void(TakeNameRequest&)> apply;
};

void PrintTo(const RequestChange& change, std::ostream* out)
{
    *out << change.name;
}

class TakeNamerKeyTest : public ::testing::TestWithParam<RequestChange> {};

// The folder's answer for `request`, once it came.
SessionFilename answeredPreview(TakeNamer& namer, const TakeNameRequest& request)
{
    namer.preview(request);
    EXPECT_TRUE(waitUntil([&] { return !namer.isLookingAtFolder(); }));
    return namer.preview(request);
}

// A recording folder whose look hangs until released, as one on a share
// whose server stopped answering: each look counted, with the thread it ran on.
struct HungFolder {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<int>> looks = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> onMain = std::make_shared<std::atomic<bool>>(false);

    TakeNamer::FolderCheck check()
    {
        return [released = released, looks = looks, onMain = onMain](const SessionFilename& name, const QString&,
                                                                      bool) {
            ++*looks;
            if (isMainThread())
                *onMain = true;
            released.wait();
            SessionFilename taken = name;
            taken.letterIndex = 0;
            taken.filename += QStringLiteral("A");
            return taken;
        };
    }
};

}  // namespace

// The cached preview answers only the request it was made for: after a
// preview for a request differing in any one part, the first request is
// worked out again and sees the file that now takes its name.
TEST_P(TakeNamerKeyTest, AnyPartOfTheRequestMissesTheCachedPreview)
{
    const QString dir = makeTempDir(QStringLiteral("namer"));
    UserDefaults defaults(QDir(dir).filePath(QStringLiteral("defaults.json")));
    ManualClock clock;
    TakeNamer namer(defaults, clock);
    const QString takes = QDir(dir).filePath(QStringLiteral("takes"));
    ASSERT_TRUE(QDir().mkpath(takes));

    TakeNameRequest first{QStringLiteral("Hamlet"), SessionType::techRehearsal, takes, QStringLiteral("mp4"), {}, {}};
    const SessionFilename before = answeredPreview(namer, first);
    QFile taken(QDir(takes).filePath(before.filename + QStringLiteral(".mp4")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    ASSERT_EQ(namer.preview(first), before);  // cached
    EXPECT_FALSE(namer.isLookingAtFolder());

    TakeNameRequest other = first;
    GetParam().apply(other);
    answeredPreview(namer, other);
    EXPECT_NE(answeredPreview(namer, first).filename, before.filename);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, TakeNamerKeyTest,
    ::testing::Values(
        RequestChange{"show", [](TakeNameRequest& r) { r.showName = QStringLiteral("Macbeth"); }},
        RequestChange{"type", [](TakeNameRequest& r) { r.sessionType = SessionType::show; }},
        RequestChange{"folder", [](TakeNameRequest& r) { r.folder += QStringLiteral("/other"); }},
        RequestChange{"extension", [](TakeNameRequest& r) { r.fileExtension = QStringLiteral("mov"); }},
        RequestChange{"label", [](TakeNameRequest& r) { r.customLabel = QStringLiteral("Fight Call"); }},
        RequestChange{"number", [](TakeNameRequest& r) { r.number = 5; }}),
    [](const ::testing::TestParamInfo<RequestChange>& info) { return std::string(info.param.name); });

// A folder that hangs holds only the namer's queue: every preview answers at
// once with the counted name, no second look piles up behind the hung one,
// and once the folder answers the preview reads its answer (and says so).
TEST(TakeNamer, AHungFolderNeverHoldsThePreviewAndItsAnswerIsShownWhenItComes)
{
    const QString dir = makeTempDir(QStringLiteral("namer"));
    UserDefaults defaults(QDir(dir).filePath(QStringLiteral("defaults.json")));
    ManualClock clock;
    HungFolder folder;
    TakeNamer namer(defaults, clock, folder.check());
    int answers = 0;
    namer.setOnPreviewAnswered([&answers] { ++answers; });
    const TakeNameRequest request{QStringLiteral("Hamlet"), SessionType::techRehearsal, dir + QStringLiteral("/share"),
                                  QStringLiteral("mp4"), {}, {}};

    const SessionFilename counted = namer.preview(request);
    EXPECT_EQ(counted.filename, QStringLiteral("HAMLET_TechRehearsal_1"));
    ASSERT_TRUE(waitUntil([&] { return folder.looks->load() == 1; }));
    EXPECT_FALSE(*folder.onMain);
    for (int paint = 0; paint < 20; ++paint) {
        clock.advance(std::chrono::milliseconds(500));
        EXPECT_EQ(namer.preview(request), counted);
    }
    processEvents();
    EXPECT_EQ(folder.looks->load(), 1);
    EXPECT_TRUE(namer.isLookingAtFolder());
    EXPECT_EQ(answers, 0);

    folder.release.set_value();
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_EQ(namer.preview(request).filename, QStringLiteral("HAMLET_TechRehearsal_1A"));
    EXPECT_TRUE(namer.hasCachedPreview());
}

// A namer that goes while its look hangs does not wait for it, and the late
// answer reaches nothing.
TEST(TakeNamer, ANamerGoneWhileItsFolderHangsLetsTheLookGo)
{
    const QString dir = makeTempDir(QStringLiteral("namer"));
    UserDefaults defaults(QDir(dir).filePath(QStringLiteral("defaults.json")));
    ManualClock clock;
    HungFolder folder;
    auto namer = std::make_unique<TakeNamer>(defaults, clock, folder.check());
    int answers = 0;
    namer->setOnPreviewAnswered([&answers] { ++answers; });
    namer->preview({QStringLiteral("Hamlet"), SessionType::show, dir, QStringLiteral("mov"), {}, {}});
    ASSERT_TRUE(waitUntil([&] { return folder.looks->load() == 1; }));
    namer.reset();  // returns while the look hangs
    folder.release.set_value();
    processEvents(10);
    EXPECT_EQ(answers, 0);
}

// A take recorded while a look ran: that look's answer may name the take's
// own file, so it is dropped and the next preview looks again.
TEST(TakeNamer, AnAnswerFromBeforeARecordedTakeIsDropped)
{
    const QString dir = makeTempDir(QStringLiteral("namer"));
    UserDefaults defaults(QDir(dir).filePath(QStringLiteral("defaults.json")));
    ManualClock clock;
    HungFolder folder;
    TakeNamer namer(defaults, clock, folder.check());
    const TakeNameRequest request{QStringLiteral("Hamlet"), SessionType::techRehearsal, dir, QStringLiteral("mp4"), {}, {}};
    namer.preview(request);
    ASSERT_TRUE(waitUntil([&] { return folder.looks->load() == 1; }));
    namer.commit(request.showName, request.sessionType, namer.take(request));
    folder.release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !namer.isLookingAtFolder(); }));
    EXPECT_FALSE(namer.hasCachedPreview());
    namer.preview(request);
    EXPECT_TRUE(waitUntil([&] { return folder.looks->load() == 2 && namer.hasCachedPreview(); }));
}

// A take not yet finished and recovered keeps its name: the next take's name
// passes over it while it is marked, even with nothing of it on disk (a
// kill before its movie got a byte), and over a name whose recovery file or
// journal alone is there; in the preview and in the start's own look alike.
TEST(TakeNamer, ANewTakeNeverReusesTheNameOfATakeNotYetRecovered)
{
    const QString dir = makeTempDir(QStringLiteral("namer"));
    UserDefaults defaults(QDir(dir).filePath(QStringLiteral("defaults.json")));
    ManualClock clock;
    TakeNamer namer(defaults, clock);
    const QString takes = QDir(dir).filePath(QStringLiteral("takes"));
    ASSERT_TRUE(QDir().mkpath(takes));
    const TakeNameRequest request{QStringLiteral("Hamlet"), SessionType::techRehearsal, takes, QStringLiteral("mp4"),
                                  {}, {}};
    const auto movie = [&](const QString& name, const char* extension = ".mp4") {
        return QDir(takes).filePath(name + QString::fromLatin1(extension));
    };
    // The preview looks again (its answer aged), and the start's look is
    // the same one with the marks read then.
    const auto next = [&]() -> QString {
        clock.advance(std::chrono::seconds(3));
        const SessionFilename previewed = answeredPreview(namer, request);
        const SessionFilename started =
            SessionFilename::resolveCollision(namer.take(request), takes, true, namer.unrecoveredTakes());
        EXPECT_EQ(started.filename, previewed.filename);
        return previewed.filename;
    };
    const auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1"));
    // Marked, with no file of it anywhere.
    TakeMarks::mark(defaults, movie(QStringLiteral("HAMLET_TechRehearsal_1")));
    EXPECT_EQ(namer.unrecoveredTakes(), QStringList{movie(QStringLiteral("HAMLET_TechRehearsal_1"))});
    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1A"));
    // A QuickTime take of that name shares its cue files.
    TakeMarks::mark(defaults, movie(QStringLiteral("HAMLET_TechRehearsal_1A"), ".mov"));
    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1B"));
    // Its recovery file alone; its journal alone.
    ASSERT_NO_FATAL_FAILURE(touch(TakeCompanionFiles::recoveryPath(movie(QStringLiteral("HAMLET_TechRehearsal_1B")))));
    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1C"));
    ASSERT_NO_FATAL_FAILURE(touch(TakeCompanionFiles::journalBesideRecoveryFile(
        TakeCompanionFiles::recoveryPath(movie(QStringLiteral("HAMLET_TechRehearsal_1C"))))));
    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1D"));
    // A take marked in another folder takes no name here.
    TakeMarks::mark(defaults, QDir(dir).filePath(QStringLiteral("HAMLET_TechRehearsal_1D.mp4")));
    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1D"));

    // Once recovered (its mark released) the name is free again.
    TakeMarks::release(defaults, movie(QStringLiteral("HAMLET_TechRehearsal_1")));
    EXPECT_EQ(next(), QStringLiteral("HAMLET_TechRehearsal_1"));
}

}  // namespace TakeNamerTest_cpp
