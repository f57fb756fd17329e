#include "recording/Deinterlacer.h"

#include "foundation/UserDefaults.h"

#include <QCoreApplication>

namespace corvallet {

Deinterlacer& Deinterlacer::shared()
{
    static Deinterlacer* const instance = [] {
        auto* deinterlacer = new Deinterlacer(&UserDefaults::standard());
        // Its published state lives on the main thread, whichever capture
        // thread asked first.
        if (QCoreApplication* app = QCoreApplication::instance())
            deinterlacer->moveToThread(app->thread());
        return deinterlacer;
    }();
    return *instance;
}

}  // namespace corvallet
