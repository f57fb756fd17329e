#include "ui/overlaylayouts/OverlayLayoutFiles.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "overlays/OverlayPresetFile.h"
#include "ui/kit/HandBackOf.h"

namespace corvallet {

OverlayLayoutFiles::OverlayLayoutFiles(AppState& state)
    : m_state(&state), m_queue(std::make_shared<SerialQueue>(QStringLiteral("corvallet.overlaylayouts.files")))
{
}

// The queue finishes what was asked (a write is never cut short); the
// answers go to the state while it lives.
OverlayLayoutFiles::~OverlayLayoutFiles() = default;

void OverlayLayoutFiles::importFrom(const QString& path,
                                    std::function<void(const Expected<OverlayLayoutPreset>&)> done)
{
    if (!m_state)
        return;
    AppState* state = m_state;
    // Handed back while the state lives (the library is its), whatever
    // became of the window that asked.
    m_queue->async([state, back = handBackOf(*state), path, done = std::move(done)] {
        // Read and decoded off the main thread; only the result goes back.
        Expected<OverlayLayoutPreset> read = OverlayPresetFile::readFileForImport(path);
        back.post([state, read = std::move(read), done] {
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
    if (!m_state)
        return;
    m_queue->async([back = handBackOf(*m_state), preset, path, done = std::move(done)] {
        const Expected<void> written = OverlayPresetFile::writeFile(preset, path);
        back.post([written, done] { done(written); });
    });
}

}  // namespace corvallet
