/*
 * Moves a project between memory and a local file, stopping at the first step that fails and
 * returning that step with its error. Loading and saving both end by stamping the file, and the
 * change check compares that stamp with a fresh one. One stamp is held with no path beside it, so
 * the check means something only for the url last loaded or saved.
 */
#include "project/ProjectDocumentStore.h"

#include "foundation/AtomicFile.h"
#include "foundation/RegularFile.h"
#include "project/PlimProjectCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace corvallet {

std::variant<PlimProject, ProjectDocumentStore::Failure> ProjectDocumentStore::read(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::project);
    if (!bytes) {
        return Failure{Step::read, bytes.error()};
    }

    auto decoded = PlimProjectCodec::decode(*bytes);
    if (!decoded) {
        return Failure{Step::decode, decoded.error()};
    }
    // Reached only once decoding has succeeded, so a file that fails to decode leaves the earlier
    // stamp in place.
    m_stamp = DiskStamp::of(path);
    return *std::move(decoded);
}

std::optional<ProjectDocumentStore::Failure> ProjectDocumentStore::write(const PlimProject& project, const QUrl& url)
{
    // Encoded before the disk is touched: a project that cannot be encoded leaves file and stamp
    // alone.
    const auto bytes = PlimProjectCodec::encode(project);
    if (!bytes) {
        return Failure{Step::encode, bytes.error()};
    }
    const QString path = url.toLocalFile();
    const auto written = writeFileAtomically(path, *bytes);
    if (!written) {
        return Failure{Step::write, written.error()};
    }
    // Without a new stamp, this station's own save would look like another's.
    m_stamp = DiskStamp::of(path);
    return std::nullopt;
}

std::optional<ProjectDocumentStore::Failure> ProjectDocumentStore::checkWritable(const QUrl& url)
{
    const QString path = url.toLocalFile();
    // The result is ignored because a folder that could not be made shows up as the open failing
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        return Failure{Step::write, makeError(atomicFileErrorDomain(), 1,
                                              QStringLiteral("cannot write %1: %2").arg(path, probe.errorString()))};
    }
    probe.cancelWriting();
    return std::nullopt;
}

bool ProjectDocumentStore::changedByAnotherStation(const QUrl& url) const
{
    if (!m_stamp) {
        return false;
    }
    const auto current = DiskStamp::of(url.toLocalFile());
    // When no stamp can be taken now, the answer is false, not changed.
    return current && *current != *m_stamp;
}

}  // namespace corvallet
