// A process that ends while exports are under way (the person quits during
// an export): each export's encoder starts threads of its own, which must not
// run on while the exit handlers tear their libraries down (libnuma's, which
// the HEVC encoder's threads read as they start). The process ends with
// main's status, never by a signal.

#include "export/ExportPasses.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ExportEncoderAtExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kTakeVariable = "CORVALLET_EXPORT_AT_EXIT_TAKE";
constexpr const char* kKindVariable = "CORVALLET_EXPORT_AT_EXIT_KIND";

// One export of `take` to `destination`: a whole export, or a clip of it
// cut again.
void exportOnce(const QString& kind, const QString& take, const QString& destination)
{
    if (kind == QLatin1String("clip")) {
        // Cut again rather than copied: through the clip's encoder.
        RecordingSectionExport::Request request
            = RecordingSectionExport::Request::clip(take, destination, 0.1, 0.9, std::nullopt);
        request.reencode = true;
        RecordingSectionExport::Services services;
        services.runSectionExport = [](const RecordingSectionExport::Request& cut) {
            return SectionClipWriter::write(cut);
        };
        services.log = [](const QString&, const QString&, const QString&) {};
        services.telemetry = [](const QString&, const QString&, const QString&) {};
        (void)RecordingSectionExport::exportRecordingSection(request, std::nullopt, services);
        return;
    }
    ExportPasses::Services services;
    services.warn = [](const QString&, const QString&) {};
    (void)ExportPasses::attempt(take, destination, OnlineExportSettings{}, std::nullopt, {}, nullptr, services);
}

}  // namespace

// The child of the test below: threads export the take over and over, and
// the test returns once a few exports have ended, so the process ends with
// exports under way, their encoders opening and encoding. It runs only when
// that test asks for it by name.
TEST(ExportEncoderAtExitChild, DISABLED_ReturnsWhileExportsAreUnderWay)
{
    const QString take = qEnvironmentVariable(kTakeVariable);
    ASSERT_FALSE(take.isEmpty()) << "runs only as the child of ExportEncoderAtExit";
    const QString folder = test::makeTempDir(QStringLiteral("exportatexit"));
    static std::atomic<int> ended{0};
    for (int i = 0; i < 4; ++i) {
        std::thread([take, folder, i, kind = qEnvironmentVariable(kKindVariable)] {
            for (int n = 0;; ++n) {
                exportOnce(kind, take, QDir(folder).filePath(QStringLiteral("export-%1-%2.mp4").arg(i).arg(n)));
                ++ended;
            }
        }).detach();
    }
    ASSERT_TRUE(test::waitUntil([] { return ended.load() >= 6; }, std::chrono::seconds(120)))
        << "the exports never ended";
}

// Twenty children for each kind of export (a whole export, a clip), each
// ending with exports under way. Before, a few in twenty ended by a
// segmentation fault.
TEST(ExportEncoderAtExit, AProcessEndingWhileExportsEncodeEndsWithItsStatus)
{
    const QString take = test::makeTempDir(QStringLiteral("exportatexit-take")) + QStringLiteral("/take.mp4");
    test::TestTakeOptions options;
    options.seconds = 1;
    ASSERT_TRUE(test::makeTestTake(take, options));
    for (int run = 0; run < 40; ++run) {
        const QString kind = run % 2 == 0 ? QStringLiteral("export") : QStringLiteral("clip");
        SCOPED_TRACE("run " + std::to_string(run) + ", " + kind.toStdString());
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(kKindVariable), kind);
        const test::TestProgramRun child =
            test::rerunTestProgram(QStringLiteral("ExportEncoderAtExitChild.DISABLED_ReturnsWhileExportsAreUnderWay"),
                                   QString::fromLatin1(kTakeVariable), take, std::chrono::seconds(240), extra);
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    }
}

}  // namespace ExportEncoderAtExitTest_cpp
