/*
 * Supplies the step that reads and scans one tracking file, and lets recordedSafeZoneViolations()
 * run it for the movie.
 */
#include "app/live/TrackingViolations.h"

#include "project/RecordedSafeZones.h"
#include "tracking/PSNTrackReader.h"
#include "tracking/SafeZoneMonitor.h"

namespace corvallet {

QList<SafeZoneViolation> takeSafeZoneViolations(const QUrl& movie, const QList<SafeZone>& zones,
                                                const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues)
{
    // The unnamed double(double) function belongs to the replay signature but is unused here, so
    // the scan gets the cues as they are passed in.
    const SafeZoneReplay<SafeZoneViolation> replay =
        [](const QByteArray& file, const QList<SafeZone>& z, const QList<SafeZoneCueRule>& r,
           const QList<CueEvent>& sortedCues, const std::function<double(double)>&,
           double step) -> std::optional<QList<SafeZoneViolation>> {
        const auto reader = PSNTrackReader::read(file);
        // nullopt keeps an unreadable file apart from a scan that found no violations.
        if (!reader)
            return std::nullopt;
        return SafeZoneMonitor::scan(*reader, z, r, sortedCues, step);
    };
    return recordedSafeZoneViolations<SafeZoneViolation>(movie, zones, rules, cues, replay);
}

}  // namespace corvallet
