#include "support/TestSupport.h"

#include "project/PlimProjectCodec.h"
#include "project/ProjectDocumentStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace ProjectDocumentStoreTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// Only what this station really read or wrote is compared against: a document
// that failed to open leaves the open one's stamp, so the next save of the open
// one is not mistaken for a conflict.
TEST(ProjectDocumentStore, FailedReadsKeepTheStampOfTheOpenDocument)
{
    struct Case {
        const char* label;
        std::optional<QByteArray> otherBytes;  // none: no file there
        ProjectDocumentStore::Step step;
    };
    const QList<Case> cases = {
        {"missing", std::nullopt, ProjectDocumentStore::Step::read},
        {"damaged", QByteArrayLiteral("{\"showName\":42}"), ProjectDocumentStore::Step::decode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QDir dir(makeTempDir(QStringLiteral("docstore")));
        const QUrl open = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Hamlet.qvshow")));
        const QUrl other = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Other.qvshow")));
        PlimProject project;
        project.showName = QStringLiteral("Hamlet");
        writeFile(open.toLocalFile(), PlimProjectCodec::encode(project).valueOr(QByteArray()));
        if (c.otherBytes) {
            writeFile(other.toLocalFile(), *c.otherBytes);
        }

        ProjectDocumentStore store;
        EXPECT_FALSE(store.changedByAnotherStation(open));  // nothing read yet
        const auto read = store.read(open);
        ASSERT_TRUE(std::holds_alternative<PlimProject>(read));
        EXPECT_EQ(std::get<PlimProject>(read).showName, QStringLiteral("Hamlet"));
        const auto stamp = store.stamp();
        ASSERT_TRUE(stamp.has_value());

        const auto failed = store.read(other);
        ASSERT_TRUE(std::holds_alternative<ProjectDocumentStore::Failure>(failed));
        EXPECT_EQ(std::get<ProjectDocumentStore::Failure>(failed).step, c.step);
        EXPECT_EQ(store.stamp(), stamp);
        EXPECT_FALSE(store.changedByAnotherStation(open));

        // Another station's save shows; this station's own write does not.
        writeFile(open.toLocalFile(), PlimProjectCodec::encode(project).valueOr(QByteArray()) + QByteArray(16, ' '));
        EXPECT_TRUE(store.changedByAnotherStation(open));
        EXPECT_FALSE(store.write(project, open).has_value());
        EXPECT_FALSE(store.changedByAnotherStation(open));
    }
}

}  // namespace ProjectDocumentStoreTest_cpp
