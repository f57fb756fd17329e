#pragma once

// Whole-file writes that never leave a half-written file behind: readers see
// either the old content or the new one.

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Writes through QSaveFile (temporary beside the target, fsync, rename) and
// syncs the folder so the rename itself survives a power cut. The folder must
// exist. On any failure the previous file stays as it was.
Expected<void> writeFileAtomically(const QString& path, const QByteArray& bytes);

// Writes `tempName` beside the target (default ".tmp_<file name>"), fsyncs it
// and renames it over the target; the temporary is removed on failure.
// `tempName` is a bare file name: separators, "." and ".." are refused.
Expected<void> writeFileViaNamedTemp(const QString& path, const QByteArray& bytes, const QString& tempName = {});

// Copies `source` to `destination` through a temporary beside the
// destination. Refuses when both name the same file (also through links),
// since the copy would otherwise start by truncating its own input.
Expected<void> copyFileAtomically(const QString& source, const QString& destination);

inline QString atomicFileErrorDomain() { return QStringLiteral("file"); }

// Lets tests make writes fail at the last moment, after the new bytes went to
// the temporary file and before it replaces the target. While an instance
// lives, every atomic write whose target path satisfies `failsFor` fails with
// the given message. Instances nest; they are process-wide.
class AtomicWriteFailureInjection {
public:
    explicit AtomicWriteFailureInjection(std::function<bool(const QString& path)> failsFor,
                                         QString message = QStringLiteral("injected write failure"));
    // Fails writes to exactly this path.
    explicit AtomicWriteFailureInjection(const QString& path);
    ~AtomicWriteFailureInjection();

    AtomicWriteFailureInjection(const AtomicWriteFailureInjection&) = delete;
    AtomicWriteFailureInjection& operator=(const AtomicWriteFailureInjection&) = delete;

    // The message of the innermost injection that fails `path`, if any.
    static std::optional<QString> failureFor(const QString& path);

private:
    int m_id;
};

}  // namespace corvallet
