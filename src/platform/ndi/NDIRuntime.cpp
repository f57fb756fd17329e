/*
 * Turns the process's environment into an ordered list of library paths, opens the first one the
 * dynamic loader accepts and fills a table of function pointers from it. The list from
 * candidatePaths() is meant for load(), whose private constructor does the binding, so an instance
 * exists only around an open handle. A symbol the library lacks leaves its pointer null and does
 * not fail the load, so callers must test a pointer before using it.
 */
#include "platform/ndi/NDIRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace corvallet {

namespace {

const char* const kNDIVersionedNames[] = {"libndi.so.6", "libndi.so.5", "libndi.so"};

// Adds every file name for one folder before the next folder is considered, so folder order
// outranks version: libndi.so.5 in an earlier folder comes before libndi.so.6 in a later one.
void appendNDIFolder(QStringList& out, const QString& folder)
{
    // An unset variable arrives here as an empty folder; joined as it is, it would yield
    // /libndi.so.6, an absolute path that load() would try.
    if (folder.isEmpty())
        return;
    for (const char* name : kNDIVersionedNames) {
        // Cleaning is textual: /opt/app/bin/../lib/corvallet becomes /opt/app/lib/corvallet, so
        // two spellings of a folder are caught as duplicates. Symbolic links are not resolved.
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(name));
        if (!out.contains(path))
            out << path;
    }
}

// The cast takes its type from the slot, and nothing checks it against the library: name and slot
// must agree with the declarations in NDIRecords.h.
template <typename Fn>
void bindNDISymbol(void* handle, Fn& slot, const char* name)
{
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

NDIRuntime::NDIRuntime(void* handle, QString path) : m_handle(handle), m_path(std::move(path))
{
    bindNDISymbol(m_handle, initialize, "NDIlib_initialize");
    bindNDISymbol(m_handle, destroy, "NDIlib_destroy");
    bindNDISymbol(m_handle, findCreateV2, "NDIlib_find_create_v2");
    bindNDISymbol(m_handle, findDestroy, "NDIlib_find_destroy");
    bindNDISymbol(m_handle, findGetCurrentSources, "NDIlib_find_get_current_sources");
    bindNDISymbol(m_handle, findWaitForSources, "NDIlib_find_wait_for_sources");
    bindNDISymbol(m_handle, recvCreateV3, "NDIlib_recv_create_v3");
    bindNDISymbol(m_handle, recvDestroy, "NDIlib_recv_destroy");
    bindNDISymbol(m_handle, recvCaptureV3, "NDIlib_recv_capture_v3");
    bindNDISymbol(m_handle, recvFreeVideoV2, "NDIlib_recv_free_video_v2");
    bindNDISymbol(m_handle, recvFreeAudioV3, "NDIlib_recv_free_audio_v3");
    bindNDISymbol(m_handle, recvSetTally, "NDIlib_recv_set_tally");
    bindNDISymbol(m_handle, sendCreate, "NDIlib_send_create");
    bindNDISymbol(m_handle, sendDestroy, "NDIlib_send_destroy");
    bindNDISymbol(m_handle, sendVideoV2, "NDIlib_send_send_video_v2");
    bindNDISymbol(m_handle, sendAudioV2, "NDIlib_send_send_audio_v2");
}

QStringList NDIRuntime::candidatePaths()
{
    Environment environment;
    environment.overridePath = qEnvironmentVariable(kLibraryPathVariable);
    // Qt knows the application's folder only once an application object exists; before that the
    // field stays empty and the private folder is left out.
    if (QCoreApplication::instance())
        environment.applicationDir = QCoreApplication::applicationDirPath();
    environment.runtimeDirV6 = qEnvironmentVariable("NDI_RUNTIME_DIR_V6");
    environment.runtimeDirV5 = qEnvironmentVariable("NDI_RUNTIME_DIR_V5");
    return candidatePaths(environment);
}

QStringList NDIRuntime::candidatePaths(const Environment& environment)
{
    QStringList out;
    if (!environment.overridePath.isEmpty())
        out << environment.overridePath;
    // <prefix>/bin/corvallet keeps its private libraries in <prefix>/lib/corvallet.
    if (!environment.applicationDir.isEmpty())
        appendNDIFolder(out, environment.applicationDir + QStringLiteral("/../lib/corvallet"));
    appendNDIFolder(out, environment.runtimeDirV6);
    appendNDIFolder(out, environment.runtimeDirV5);
    for (const char* folder : {"/usr/lib", "/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/opt/ndi/lib", "/usr/share/ndi/lib"})
        appendNDIFolder(out, QLatin1String(folder));
    return out;
}

std::shared_ptr<const NDIRuntime> NDIRuntime::load(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        // Only absolute paths: a bare name would make dlopen search the
        // loader's own path list, which is not one of the places we name.
        if (!QDir::isAbsolutePath(path))
            continue;
        // RTLD_NOW resolves the library's undefined functions here, so one with unmet dependencies
        // fails to open and the next candidate gets its turn, instead of failing at a later call.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        return std::shared_ptr<const NDIRuntime>(new NDIRuntime(handle, path));
    }
    return nullptr;
}

void* NDIRuntime::symbol(const char* name) const
{
    // On Linux a null handle means RTLD_DEFAULT, which would search the whole process rather than
    // this library.
    return m_handle && name ? dlsym(m_handle, name) : nullptr;
}

QStringList NDIRuntime::missingReportedFunctions() const
{
    QStringList missing;
    const std::pair<bool, const char*> reported[] = {
        {initialize != nullptr, "NDIlib_initialize"},
        {findCreateV2 != nullptr, "NDIlib_find_create_v2"},
        {findGetCurrentSources != nullptr, "NDIlib_find_get_current_sources"},
        {recvCreateV3 != nullptr, "NDIlib_recv_create_v3"},
        {recvCaptureV3 != nullptr, "NDIlib_recv_capture_v3"},
        {recvFreeVideoV2 != nullptr, "NDIlib_recv_free_video_v2"},
        {recvFreeAudioV3 != nullptr, "NDIlib_recv_free_audio_v3"},
    };
    for (const auto& [bound, name] : reported)
        if (!bound)
            missing << QLatin1String(name);
    return missing;
}

}  // namespace corvallet
