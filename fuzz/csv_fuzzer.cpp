// The two CSV imports: the recording schedule (its bytes taken as text the
// way the import does) and the timecode sections, with the import's report.
#include "FuzzSupport.h"

#include "foundation/UserDefaults.h"
#include "project/ScheduleCSV.h"
#include "timecode/TimecodeSectionsCSV.h"

using namespace corvallet;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static UserDefaults* defaults = new UserDefaults(fuzzsupport::privatePath(QStringLiteral("defaults.json")));
    const QString text = scheduleCSVText(fuzzsupport::bytesOf(data, size));
    const ScheduleImport schedule = importScheduleCSV(text, *defaults);
    QList<ScheduledSession> sessions = schedule.sessions;
    (void)schedulePreviewLabels(sessions);
    sortScheduledSessions(sessions);
    (void)exportScheduleCSV(sessions);

    const SectionsCSVImport sections = importSectionsCSV(text, {});
    (void)sectionsImportMessage(sections, 1);
    return 0;
}
