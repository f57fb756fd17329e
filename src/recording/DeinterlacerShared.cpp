#include "recording/Deinterlacer.h"

#include "foundation/UserDefaults.h"

#include <QCoreApplication>

namespace corvallet {

Deinterlacer& Deinterlacer::shared()
{
    static Deinterlacer* const instance = [] {
        auto* deinterlacer = new Deinterlacer;
        // Its published state lives on the main thread, whichever capture
        // thread asked first.
        if (QCoreApplication* app = QCoreApplication::instance())
            deinterlacer->moveToThread(app->thread());
        const std::optional<QString> stored = UserDefaults::standard().stringValue(QStringLiteral("corvallet.deinterlaceMode"));
        if (const std::optional<DeinterlaceMode> mode = stored ? deinterlaceModeFromRawValue(*stored) : std::nullopt)
            deinterlacer->setLockedMode(*mode);
        deinterlacer->setModeStore(&UserDefaults::standard());
        return deinterlacer;
    }();
    return *instance;
}

}  // namespace corvallet
