/*
 * Checks how a finished export gets from its partial file to the destination. A stub run writes
 * the partial file and can disturb the destination, fail or cancel on the way; the engine then has
 * to decide between replacing, choosing another name and giving up. A table holds the cases, and
 * each is judged by the returned path, the bytes on disk and the absence of leftovers.
 */
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportSheetEngine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace ExportSheetEngineTest_cpp {

using namespace corvallet;

namespace {

// The marker text keeps a missing file apart from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT returns from this helper only, and the macro requires a void function.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// The finished export moves into place replacing only the approved file;
// whatever else stands at the destination when the run ends is kept. A
// failed or cancelled run leaves the destination as it was.
TEST(ExportSheetEngine, TheFinalMoveReplacesOnlyTheApprovedFile)
{
    enum class During { nothing, fileAppears, approvedReplacedByAnother, fails, cancelled };
    const struct {
        const char* name;
        bool approvedBefore;
        During during;
        const char* writtenName;  // empty: the run fails
        // What clip.mp4 holds afterwards, wherever the export went: when a file appears meanwhile,
        // it keeps "appeared" and the export lands in "clip 2.mp4".
        QByteArray atDestination;
    } cases[] = {
        {"a free name", false, During::nothing, "clip.mp4", "export"},
        {"the approved file", true, During::nothing, "clip.mp4", "export"},
        {"a file appears meanwhile", false, During::fileAppears, "clip 2.mp4", "appeared"},
        {"the approved file is swapped for another", true, During::approvedReplacedByAnother, "clip 2.mp4", "another"},
        {"the run fails", true, During::fails, "", "approved"},
        {"the run is cancelled", true, During::cancelled, "", "approved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so "clip 2.mp4" is free each time and names do not depend on
        // earlier cases.
        const QString folder = test::makeTempDir(QStringLiteral("export-engine"));
        const QString destination = folder + QStringLiteral("/clip.mp4");
        put(folder + QStringLiteral("/take.mov"), "take");
        std::optional<FileIdentity> approved;
        if (c.approvedBefore) {
            put(destination, "approved");
            // Taken before the run: approval is tied to this very file, not to its path. No value
            // means that nothing may be replaced.
            approved = fileIdentity(destination);
        }
        auto cancel = std::make_shared<ExportCancel>();
        const ExportSheetEngine::Run run = [&](const QString&, const QString& partial, const OnlineExportSettings&,
                                               const std::optional<SidecarData>&, const ExportPasses::Callbacks&,
                                               std::shared_ptr<ExportCancel>) -> Expected<void> {
            EXPECT_NE(partial, destination);
            put(partial, "export");
            if (c.during == During::fileAppears)
                put(destination, "appeared");
            if (c.during == During::approvedReplacedByAnother) {
                // Renaming a second file over the destination keeps the path but changes the file
                // behind it, so the approval no longer fits and "another" must survive.
                put(folder + QStringLiteral("/another"), "another");
                ::rename(QFile::encodeName(folder + QStringLiteral("/another")).constData(),
                         QFile::encodeName(destination).constData());
            }
            // The stub still returns success after this, so the engine itself has to notice the
            // cancel before it moves the file.
            if (c.during == During::cancelled)
                cancel->cancel();
            if (c.during == During::fails)
                return OnlineExportError::make(OnlineExportError::writerFailed, QStringLiteral("disk full"));
            return {};
        };
        const Expected<QString> written = ExportSheetEngine::runBesideAndRename(
            run, folder + QStringLiteral("/take.mov"), destination, approved, {}, std::nullopt, {}, cancel);
        if (QLatin1String(c.writtenName).isEmpty()) {
            EXPECT_FALSE(written);
        } else {
            ASSERT_TRUE(written) << written.error().message.toStdString();
            EXPECT_EQ(*written, folder + QLatin1Char('/') + QLatin1String(c.writtenName));
            EXPECT_EQ(contents(*written), QByteArray("export"));
        }
        EXPECT_EQ(contents(destination), c.atDestination);
        // Partial files are hidden, so the listing must ask for hidden entries or it would be
        // empty regardless.
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

}  // namespace ExportSheetEngineTest_cpp
