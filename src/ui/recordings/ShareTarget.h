#pragma once

#include "project/ProjectRecording.h"

#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvallet {

// The take whose share sheet the recordings list shows: made afresh (a new
// id) each time a row's share action is used, so each use presents a fresh
// sheet.
struct ShareTarget {
    QUuid id;
    ProjectRecording rec;
    // The take's movie file as the list resolved it for the row; none when
    // the list has no place for it.
    std::optional<QUrl> url;
};

}  // namespace corvallet
