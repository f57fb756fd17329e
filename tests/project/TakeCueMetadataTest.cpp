/*
 * Checks where a take's metadata is looked up: data appended to the movie, a "_cues.json" file, a
 * plain ".json" file, then an embedded item. The two files are really written beside a dummy
 * movie, while the readers for the other two places are replaced by lambdas with fixed answers.
 * Those readers are shared by the whole process, so a scope object must put them back after each
 * case.
 */
#include "support/TestSupport.h"

#include "model/SidecarData.h"
#include "project/TakeCueMetadata.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace TakeCueMetadataTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Only the show name varies between sidecars, so the name that comes back tells which place
// answered.
QByteArray sidecarNamed(const char* showName)
{
    SidecarData data;
    data.showName = QString::fromLatin1(showName);
    data.sessionType = QStringLiteral("Tech Rehearsal");
    data.recordingDate = QDateTime::fromSecsSinceEpoch(1'714'590'000, Qt::UTC);
    return data.encodedJSON().valueOr(QByteArray());
}

// ASSERT_TRUE needs a function returning void and leaves only this helper, so the caller carries
// on after a failed open. The file is closed, and its bytes flushed, when the function returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Installs the process-wide readers for one case and puts the previous ones back.
struct ReaderScope {
    // Member initialisers run before the constructor's body, so both fields hold the earlier
    // readers by the time the body replaces them.
    TakeCueMetadata::Reader savedAppended = TakeCueMetadata::appendedReader();
    TakeCueMetadata::Reader savedEmbedded = TakeCueMetadata::embeddedReader();
    ReaderScope(std::optional<QByteArray> appended, std::optional<QByteArray> embedded)
    {
        // The lambda keeps its own copy of the answer and ignores the path, so it gives the same
        // bytes for whatever movie is asked about.
        TakeCueMetadata::setAppendedReader([appended](const QString&) { return appended; });
        TakeCueMetadata::setEmbeddedReader([embedded](const QString&) { return embedded; });
    }
    ~ReaderScope()
    {
        TakeCueMetadata::setAppendedReader(savedAppended);
        TakeCueMetadata::setEmbeddedReader(savedEmbedded);
    }
};

}  // namespace

// Each place is asked in turn; one that is missing or cannot be decoded passes
// the question on to the next.
TEST(TakeCueMetadata, ReadsTheFirstDecodablePlaceInOrder)
{
    // This is well-formed JSON with a number where the name's text belongs, so it gets past
    // parsing and fails in decoding.
    const QByteArray damaged = QByteArrayLiteral("{\"showName\":42}");
    struct Case {
        const char* label;
        std::optional<QByteArray> appended;
        std::optional<QByteArray> cuesFile;  // "<name>_cues.json"
        std::optional<QByteArray> jsonFile;  // "<name>.json"
        std::optional<QByteArray> embedded;
        // An empty value means that no place gave usable data.
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"appended box first", sidecarNamed("Appended"), sidecarNamed("Cues"), sidecarNamed("Json"),
         sidecarNamed("Embedded"), QStringLiteral("Appended")},
        {"damaged box, then the cues file", damaged, sidecarNamed("Cues"), sidecarNamed("Json"), std::nullopt,
         QStringLiteral("Cues")},
        {"damaged cues file, then the plain file", std::nullopt, damaged, sidecarNamed("Json"),
         sidecarNamed("Embedded"), QStringLiteral("Json")},
        {"no files, the embedded item", std::nullopt, std::nullopt, std::nullopt, sidecarNamed("Embedded"),
         QStringLiteral("Embedded")},
        {"damaged everywhere", damaged, damaged, damaged, damaged, std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QDir dir(makeTempDir(QStringLiteral("takemeta")));
        const QString movie = dir.filePath(QStringLiteral("Hamlet_Tech_01A.mov"));
        writeFile(movie, "movie");
        // An empty optional writes no file at all, which is a different case from a file with
        // damaged contents.
        if (c.cuesFile) {
            writeFile(dir.filePath(QStringLiteral("Hamlet_Tech_01A_cues.json")), *c.cuesFile);
        }
        if (c.jsonFile) {
            writeFile(dir.filePath(QStringLiteral("Hamlet_Tech_01A.json")), *c.jsonFile);
        }
        // Living inside the loop body, the scope covers both lookups below and restores the
        // readers before the next row installs its own.
        ReaderScope readers(c.appended, c.embedded);

        const auto data = TakeCueMetadata::load(QUrl::fromLocalFile(movie));
        EXPECT_EQ(data ? std::optional<QString>(data->showName) : std::nullopt, c.expected);
        // The summary has to follow the same order as the full load, including finding nothing
        // when every place fails.
        EXPECT_EQ(TakeCueMetadata::summary(QUrl::fromLocalFile(movie)).showName, c.expected);
    }
}

}  // namespace TakeCueMetadataTest_cpp
