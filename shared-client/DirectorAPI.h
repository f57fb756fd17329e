#pragma once

#include "DirectorRecords.h"

#include <foundation/Expected.h>

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace CorvalletKit {

// Reads a cloud show's director index (recordings, sections, cuepoints), one
// recording's cues and markers, and marks the guide recording. Every request
// goes through the cloud gate with the signed-in account's bearer token when
// there is one; nothing is retried or cached.
class DirectorAPI {
public:
    explicit DirectorAPI(QUrl base) : m_base(std::move(base)) {}
    const QUrl& base() const { return m_base; }

    // Only status 200 succeeds (any other, 204 included: http(status)).
    QCoro::Task<corvallet::Expected<DirectorIndex>> fetchIndex() const;
    QCoro::Task<corvallet::Expected<DirectorRecordingData>> fetchRecording(double recordingStartedAt) const;
    // Any 2xx succeeds; none clears the guide (an empty JSON object).
    QCoro::Task<corvallet::Expected<void>> setGuide(std::optional<double> recordingStartedAt) const;

private:
    QUrl m_base;
};

}  // namespace CorvalletKit
