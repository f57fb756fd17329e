// The QLab link: its log lines, telemetry and audit trail, the cue recording
// bridge as its delegate, the output gate for fired cues (and, during a locked
// show recording, for the wizard's test start and stop as well), then a start
// when the user has switched it on.

#include "app/wiring/AppWiringQLab.h"

#include "app/managers/AppManagers.h"
#include "app/links/AppOutputGate.h"
#include "app/links/QLabCueRecording.h"
#include "links/QLabManager.h"
#include "log/AppLogManager.h"
#include "log/OutputAuditLog.h"
#include "model/CueSource.h"
#include "shared-client/TelemetrySink.h"

namespace corvallet {

void wireQLab(AppManagers& managers, AppOutputGate& outputGate)
{
    QLabManager& qlab = managers.qlab();
    QPointer<AppLogManager> log(&managers.log());
    QLabManager::Services services;
    services.log = [log](const QString& level, const QString& category, const QString& message) {
        if (log)
            log->log(level, category, message);
    };
    services.telemetry = [](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    };
    services.audit = [](const QString& target, const QString& detail, bool sent) {
        OutputAuditLog::shared().record(target, detail, sent);
    };
    qlab.setServices(services);
    qlab.setDelegate(managers.qlabCueRecording());
    qlab.setCanFireCue(outputGate.canFireCue(displayName(CueSource::qlab)));
    // Test starts and stops skip the arming switch (the new-show wizard tries
    // QLab before the show is armed) but never reach QLab while a show
    // recording is locked.
    qlab.setTestCommandGate([reason = outputGate.blockReason()] {
        const std::optional<QString> blocked = reason();
        if (blocked && *blocked == QLatin1String("show-recording lock")) {
            OutputAuditLog::shared().recordBlocked(displayName(CueSource::qlab), *blocked);
            return false;
        }
        return true;
    });
    if (qlab.enabled())
        qlab.connectLink();
}

}  // namespace corvallet
