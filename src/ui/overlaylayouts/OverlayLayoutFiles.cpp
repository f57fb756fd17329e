#include "ui/overlaylayouts/OverlayLayoutFiles.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "overlays/OverlayPresetFile.h"

namespace corvallet {

OverlayLayoutFiles::OverlayLayoutFiles(AppState& state)
    : m_state(&state), m_queue(std::make_shared<SerialQueue>(QStringLiteral("corvallet.overlaylayouts.files")))
{
}

// The queue finishes what was asked (a write is never cut short); the
// answers then find no state and are dropped.
OverlayLayoutFiles::~OverlayLayoutFiles() = default;

void OverlayLayoutFiles::importFrom(const QString& path,
                                    std::function<void(const Expected<OverlayLayoutPreset>&)> done)
{
    QPointer<AppState> state = m_state;
    m_queue->async([state, path, done = std::move(done)] {
        // Read and decoded off the main thread; only the result goes back.
        Expected<OverlayLayoutPreset> read = OverlayPresetFile::readFileForImport(path);
        runOnMain([state, read = std::move(read), done] {
            if (!state)
                return;
            if (!read) {
                done(read);
                return;
            }
            OverlayLayoutLibrary library = state->overlayLayoutLibrary();
            OverlayPresetFile::addImported(library, *read);
            state->setOverlayLayoutLibrary(library);  // stores the library too
            done(Expected<OverlayLayoutPreset>(library.presets.last()));
        });
    });
}

void OverlayLayoutFiles::exportTo(const OverlayLayoutPreset& preset, const QString& path,
                                  std::function<void(const Expected<void>&)> done)
{
    QPointer<AppState> state = m_state;
    m_queue->async([state, preset, path, done = std::move(done)] {
        const Expected<void> written = OverlayPresetFile::writeFile(preset, path);
        runOnMain([state, written, done] {
            if (state)
                done(written);
        });
    });
}

}  // namespace corvallet
