#pragma once

#include "foundation/Expected.h"
#include "overlays/OverlayLayoutPreset.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

class AppState;
class SerialQueue;

// Reading and writing overlay layout preset files for the application, the
// one flow behind the menu's "Export/Import Overlay Layout…" and the layouts
// view's buttons: the file is read or written on a queue of its own
// ("corvallet.overlaylayouts.files"), and the result comes back on the main
// thread in the order asked. An import adds the preset to the library as it
// is when the file has been read (not as it was when the import began), under
// a free name, selects it and has the state store the library; a failure
// leaves the library alone. Every call is answered: an import or export
// asked once the state is gone, or an import whose state went while its file
// was read, fails saying so; an export's answer says whether its file was
// written, whatever became of the state.
class OverlayLayoutFiles {
public:
    explicit OverlayLayoutFiles(AppState& state);
    ~OverlayLayoutFiles();
    OverlayLayoutFiles(const OverlayLayoutFiles&) = delete;
    OverlayLayoutFiles& operator=(const OverlayLayoutFiles&) = delete;

    // `done` gets the preset as added (with its final name) or the error.
    void importFrom(const QString& path, std::function<void(const Expected<OverlayLayoutPreset>&)> done);
    void exportTo(const OverlayLayoutPreset& preset, const QString& path,
                  std::function<void(const Expected<void>&)> done);

private:
    QPointer<AppState> m_state;
    std::shared_ptr<SerialQueue> m_queue;
};

}  // namespace corvallet
