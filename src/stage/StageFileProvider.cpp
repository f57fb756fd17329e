/*
 * Answers requests for a scene's files by name, from a shared archive when one is set and
 * otherwise through a plain function of names. A provider with neither answers none. Both kinds of
 * request repeat the same lookup, so a change to it belongs in both.
 */
#include "stage/StageFileProvider.h"

namespace corvallet {

StageFileProvider StageFileProvider::ofArchive(std::shared_ptr<const MVRArchive> archive)
{
    StageFileProvider provider;
    provider.m_archive = std::move(archive);
    return provider;
}

std::optional<QByteArray> StageFileProvider::operator()(const QString& name) const
{
    if (!m_archive)
        return m_bytes ? m_bytes(name) : std::nullopt;
    // The lookup and the extraction go through the same forLoad() result, because the running
    // total belongs to it.
    const MVRArchive load = m_archive->forLoad();
    const std::optional<MVRArchive::Entry> entry = load.entryNamed(name);
    if (!entry)
        return std::nullopt;
    return load.extract(*entry);
}

std::optional<MVRArchive> StageFileProvider::archive(const QString& name) const
{
    if (!m_archive) {
        std::optional<QByteArray> bytes = m_bytes ? m_bytes(name) : std::nullopt;
        if (!bytes)
            return std::nullopt;
        Expected<MVRArchive> opened = MVRArchive::open(std::move(*bytes));
        if (!opened)
            return std::nullopt;
        return std::move(opened).value();
    }
    const MVRArchive load = m_archive->forLoad();
    const std::optional<MVRArchive::Entry> entry = load.entryNamed(name);
    if (!entry)
        return std::nullopt;
    return load.openNested(*entry);
}

}  // namespace corvallet
