#pragma once

// A take's cue document written beside it, as the recorder leaves it, so
// the Library takes the file for one of this application's takes.

#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"

#include <QFile>
#include <QString>

namespace corvallet::test {

inline bool writeCueDocumentBeside(const QString& take, const SidecarData& document)
{
    const auto json = document.encodedJSON();
    QFile sidecar(sidecarCandidateURLs(take).first());
    return json && sidecar.open(QIODevice::WriteOnly) && sidecar.write(*json) == json->size();
}

}  // namespace corvallet::test
