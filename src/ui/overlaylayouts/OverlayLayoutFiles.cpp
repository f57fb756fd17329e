#include "ui/overlaylayouts/OverlayLayoutFiles.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "overlays/OverlayPresetFile.h"

#include <cerrno>

namespace corvallet {

OverlayLayoutFiles::OverlayLayoutFiles(AppState& state)
    : m_state(&state), m_queue(std::make_shared<SerialQueue>(QStringLiteral("corvallet.overlaylayouts.files")))
{
}

// The queue finishes what was asked (a write is never cut short); the
// answers go to the state while it lives.
OverlayLayoutFiles::~OverlayLayoutFiles() = default;

namespace {

// The answer when the state whose library the flow serves is gone.
Error layoutsGone(const QString& what)
{
    return makeError(QStringLiteral("overlaylayouts"), ECANCELED,
                     QStringLiteral("The show\u2019s layouts are closed: %1.").arg(what));
}

}  // namespace

void OverlayLayoutFiles::importFrom(const QString& path,
                                    std::function<void(const Expected<OverlayLayoutPreset>&)> done)
{
    // Every call is answered, on the main thread in the order asked (through
    // the queue, also when the state is already gone): the caller never
    // waits for ever.
    QPointer<AppState> state = m_state;
    const bool gone = !state;
    m_queue->async([state, gone, path, done = std::move(done)] {
        // Read and decoded off the main thread; only the result goes back.
        Expected<OverlayLayoutPreset> read =
            gone ? Expected<OverlayLayoutPreset>(layoutsGone(QStringLiteral("the layout was not imported")))
                 : OverlayPresetFile::readFileForImport(path);
        runOnMain([state, read = std::move(read), done] {
            if (!read) {
                done(read);
                return;
            }
            // The state (whose the library is) went while the file was read.
            if (!state) {
                done(Expected<OverlayLayoutPreset>(layoutsGone(QStringLiteral("the layout was not imported"))));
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
    // Written once asked while the state lives; the answer (the file is
    // written or not) comes back whatever became of the state since.
    const bool gone = !m_state;
    m_queue->async([gone, preset, path, done = std::move(done)] {
        const Expected<void> written = gone ? Expected<void>(layoutsGone(QStringLiteral("nothing was exported")))
                                            : OverlayPresetFile::writeFile(preset, path);
        runOnMain([written, done] { done(written); });
    });
}

}  // namespace corvallet
