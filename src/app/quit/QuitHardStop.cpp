#include "app/quit/QuitHardStop.h"

#include "app/quit/QuitWaits.h"

#include "log/AppLogManager.h"
#include "shared-client/TelemetrySink.h"

#include <QString>

#include <thread>
#include <unistd.h>

namespace corvallet {

void QuitHardStop::start(AppLogManager& log, Options options)
{
    if (!options.exitProcess)
        options.exitProcess = [](int status) { ::_exit(status); };
    std::thread([&log, options] {
        std::this_thread::sleep_for(options.delay);
        // A file on a folder that does not answer can hold the process in
        // the kernel past its end: said, with what waits, rather than
        // claimed ended.
        const QString message = QuitWaits::now().hardStopText(options.delay.count() / 1000);
        log.error(QStringLiteral("app"), message);
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("app"), message);
        log.flush();
        options.exitProcess(0);
    }).detach();
}

}  // namespace corvallet
