#pragma once

#include "platform/ndi/NDIRecords.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvallet {

// The NDI runtime library, opened at run time. The application never links
// against it: the library is looked for in a fixed list of places, opened
// with dlopen and its functions found by their public names. No library (or
// none that opens) is "runtime missing": load() gives none and every NDI
// feature stays off while the rest of the application runs.
//
// One runtime serves every NDI user of the process (the receivers and the
// sender). The library is never closed: a handle or a frame
// the runtime gave out may outlive any one user.
//
// load() does file-system and dynamic-loader work; call it off the main thread
// or once at start-up. The bound functions may be called from any thread, as
// the runtime allows.
class NDIRuntime {
public:
    // Overrides every other place: a full path to a library file (tests and
    // installations in unusual places).
    static constexpr const char* kLibraryPathVariable = "CORVALLET_NDI_LIBRARY";

    // Where the runtime is looked for, in order: the override variable; the
    // application's own lib folder (<bin>/../lib/corvallet); the folders the
    // NDI installers name in NDI_RUNTIME_DIR_V6 and NDI_RUNTIME_DIR_V5; then
    // /usr/lib, /usr/local/lib, /usr/lib/x86_64-linux-gnu, /opt/ndi/lib and
    // /usr/share/ndi/lib. In each folder the versioned names come first
    // (libndi.so.6, libndi.so.5), then the plain libndi.so.
    static QStringList candidatePaths();
    // The same list built from explicit inputs (tests).
    struct Environment {
        QString overridePath;
        QString applicationDir;
        QString runtimeDirV6;
        QString runtimeDirV5;
    };
    static QStringList candidatePaths(const Environment& environment);

    // Opens the first candidate that dlopen accepts (RTLD_NOW | RTLD_LOCAL) and
    // binds its functions; later candidates are not tried. None when no
    // candidate opens.
    static std::shared_ptr<const NDIRuntime> load(const QStringList& candidates);

    // The library that opened.
    const QString& path() const { return m_path; }

    // Any exported function by name (for users with functions of their own,
    // such as the sender); null when the library lacks it.
    void* symbol(const char* name) const;

    // The functions whose absence the receiving side reports, missing ones
    // in this order: NDIlib_initialize, NDIlib_find_create_v2,
    // NDIlib_find_get_current_sources, NDIlib_recv_create_v3,
    // NDIlib_recv_capture_v3, NDIlib_recv_free_video_v2,
    // NDIlib_recv_free_audio_v3. Empty when all are bound.
    QStringList missingReportedFunctions() const;

    // Bound by name; null when the library lacks the symbol.
    ndi::InitializeFn initialize = nullptr;
    ndi::DestroyFn destroy = nullptr;
    ndi::FindCreateV2Fn findCreateV2 = nullptr;
    ndi::FindDestroyFn findDestroy = nullptr;
    ndi::FindGetCurrentSourcesFn findGetCurrentSources = nullptr;
    ndi::FindWaitForSourcesFn findWaitForSources = nullptr;
    ndi::RecvCreateV3Fn recvCreateV3 = nullptr;
    ndi::RecvDestroyFn recvDestroy = nullptr;
    ndi::RecvCaptureV3Fn recvCaptureV3 = nullptr;
    ndi::RecvFreeVideoV2Fn recvFreeVideoV2 = nullptr;
    ndi::RecvFreeAudioV3Fn recvFreeAudioV3 = nullptr;
    ndi::RecvSetTallyFn recvSetTally = nullptr;
    ndi::SendCreateFn sendCreate = nullptr;
    ndi::SendDestroyFn sendDestroy = nullptr;
    ndi::SendVideoV2Fn sendVideoV2 = nullptr;
    ndi::SendAudioV2Fn sendAudioV2 = nullptr;

private:
    NDIRuntime(void* handle, QString path);

    void* m_handle = nullptr;
    QString m_path;
};

}  // namespace corvallet
