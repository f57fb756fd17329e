#pragma once

#include "audio/ImportAudioTrackInfo.h"
#include "model/AudioChannelRoute.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace corvallet {

// The playback screen's request to show the imported-track mapping sheet for
// one recording; the sheet is shown while a request is set.
struct ImportAudioMapRequest {
    QUuid id;
    QString url;  // the recording's file
    QList<ImportAudioTrackInfo> tracks;
    QList<AudioChannelRoute> routes;  // the proposed mapping

    bool operator==(const ImportAudioMapRequest&) const = default;
};

}  // namespace corvallet
