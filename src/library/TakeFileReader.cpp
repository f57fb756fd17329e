/*
 * Copies onto a library entry what its cue document tells, leaving the content flags to the
 * installed summary handler.
 */
#include "library/TakeFileReader.h"

#include "library/LibraryRecording.h"
#include "model/SessionType.h"

namespace corvallet {

void TakeFileReader::applyDocument(const SidecarData& document, const QString& moviePath, LibraryRecording& entry) const
{
    entry.sessionType = sessionTypeFromRawValue(document.sessionType);
    if (document.recordingDate.isValid())
        entry.recordingDate = document.recordingDate;
    // Cleared before the handler runs, so flags from an earlier document do not linger when none
    // is installed.
    entry.hasPosition = false;
    entry.hasMillumin = false;
    entry.hasPixera = false;
    entry.hasDisguise = false;
    if (applyContentSummary)
        applyContentSummary(document, moviePath, entry);
}

}  // namespace corvallet
