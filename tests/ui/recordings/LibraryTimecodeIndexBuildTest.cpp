// The timecode tab's index build: which files count, by the show their
// sidecars name.
#include "ui/recordings/LibraryTimecodeIndexBuild.h"

#include <QHash>
#include <QUrl>

#include <gtest/gtest.h>

namespace LibraryTimecodeIndexBuildTest_cpp {

using namespace corvallet;

// The sidecars carry no timecode, so every file that counts is one "without
// timecode": the count says how many were kept.
TEST(LibraryTimecodeIndexBuild, AnotherShowsFileAmongTheOtherFilesIsLeftOutAndTheProjectsTakesAlwaysCount)
{
    struct Case {
        const char* name;
        QString openShow;
        bool projectTake;
        std::optional<QString> sidecarShow;  // none: no sidecar
        int counted;
    };
    const Case cases[] = {
        {"other file of another show", QStringLiteral("Hamlet"), false, QStringLiteral("Macbeth"), 0},
        {"project take of another show", QStringLiteral("Hamlet"), true, QStringLiteral("Macbeth"), 1},
        {"same show, other case and marks", QStringLiteral("Hamlet"), false, QStringLiteral("HAMLET!"), 1},
        {"other file without a sidecar", QStringLiteral("Hamlet"), false, std::nullopt, 1},
        {"sidecar naming no show", QStringLiteral("Hamlet"), false, QString(), 1},
        {"no show open", QString(), false, QStringLiteral("Macbeth"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/takes/a.mov");
        const QList<TimecodeIndex::Entry> entries{{QUrl::fromLocalFile(path), QStringLiteral("a")}};
        QStringList asked;
        const auto readSidecar = [&](const QString& moviePath) -> std::optional<SidecarData> {
            asked.append(moviePath);
            if (!c.sidecarShow)
                return std::nullopt;
            SidecarData data;
            data.showName = *c.sidecarShow;
            return data;
        };
        const TimecodeIndex::Result result =
            LibraryTimecodeIndexBuild::run(entries, c.projectTake ? 1 : 0, {}, c.openShow, readSidecar);
        EXPECT_EQ(result.withoutTimecode, c.counted);
        EXPECT_TRUE(result.groups.isEmpty());
        EXPECT_EQ(asked, QStringList{path});  // each sidecar read once
    }
}

}  // namespace LibraryTimecodeIndexBuildTest_cpp
