#include "appstate/TakeNamer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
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
    const SessionFilename before = namer.preview(first);
    QFile taken(QDir(takes).filePath(before.filename + QStringLiteral(".mp4")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    ASSERT_EQ(namer.preview(first), before);  // cached

    TakeNameRequest other = first;
    GetParam().apply(other);
    namer.preview(other);
    EXPECT_NE(namer.preview(first).filename, before.filename);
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

}  // namespace TakeNamerTest_cpp
