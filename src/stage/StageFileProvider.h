#pragma once

#include "stage/MVRArchive.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvallet {

// The files of a scene for its loaders, by name (whole name or last
// component), from any thread. Over the scene's archive each request is one
// load: it extracts against a total of its own (MVRArchive::forLoad), and a
// fixture type opened with `archive` counts its own files against the load
// that extracted it, so neither a rebuild nor a fixture file starts another
// archive's cap afresh. A plain function of names (tests, other sources)
// serves bytes; an archive read from those bytes has its own cap.
class StageFileProvider {
public:
    using Bytes = std::function<std::optional<QByteArray>(const QString& name)>;

    StageFileProvider() = default;
    template <typename Function,
              std::enable_if_t<!std::is_same_v<std::decay_t<Function>, StageFileProvider> &&
                                   std::is_invocable_r_v<std::optional<QByteArray>, Function&, const QString&>,
                               int> = 0>
    StageFileProvider(Function bytes) : m_bytes(std::move(bytes))
    {
    }
    static StageFileProvider ofArchive(std::shared_ptr<const MVRArchive> archive);

    explicit operator bool() const { return m_archive != nullptr || bool(m_bytes); }

    // The file's bytes; none without such a file or past a cap.
    std::optional<QByteArray> operator()(const QString& name) const;
    // The file opened as an archive (a GDTF fixture type in an MVR file);
    // none without such a file, past a cap, or when it is no archive.
    std::optional<MVRArchive> archive(const QString& name) const;

private:
    Bytes m_bytes;
    std::shared_ptr<const MVRArchive> m_archive;
};

}  // namespace corvallet
