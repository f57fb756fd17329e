#pragma once

#include "foundation/Expected.h"
#include "model/DiskStamp.h"
#include "project/PlimProject.h"

#include <QUrl>

#include <optional>
#include <variant>

namespace corvallet {

// The show document on disk. Reads and decodes it; encodes it and writes it
// whole, beside the old file and then renamed over it, so that a failure
// leaves the previous file as it was. Remembers the file's stamp as of this
// station's last successful read or write, which tells whether another
// station has saved over the file since. Main thread only: the reads and
// writes are short and synchronous.
class ProjectDocumentStore {
public:
    enum class Step { read, decode, encode, write };
    struct Failure {
        Step step;
        Error error;
    };

    // A successful read becomes the stamp later saves are checked against.
    std::variant<PlimProject, Failure> read(const QUrl& url);
    // None when written; a successful write becomes the stamp.
    std::optional<Failure> write(const PlimProject& project, const QUrl& url);
    // Whether a document can be written at `url` (its folder made first): a
    // temporary is opened beside it and thrown away, so a file already there
    // stays as it was. None when it can.
    static std::optional<Failure> checkWritable(const QUrl& url);

    // The file at `url` differs from this station's last read or write of it
    // (never while nothing has been read or written).
    bool changedByAnotherStation(const QUrl& url) const;
    const std::optional<DiskStamp>& stamp() const { return m_stamp; }
    void setStamp(const std::optional<DiskStamp>& stamp) { m_stamp = stamp; }

private:
    std::optional<DiskStamp> m_stamp;
};

}  // namespace corvallet
