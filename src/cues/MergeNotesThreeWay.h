#pragma once

#include "model/NoteEvent.h"

#include <QList>

namespace corvallet {

struct NoteMergeResult {
    QList<NoteEvent> merged;
    int taken = 0;         // changes taken from the remote list
    int editedOnBoth = 0;  // notes both sides changed differently
};

// Three-way merge of note lists by id: the ancestor is the list as this
// station last saw it on disk, the remote list what is on disk now. Order: the
// local ids, then the ids only the remote list has. Never fails.
NoteMergeResult mergeNotesThreeWay(const QList<NoteEvent>& ancestor, const QList<NoteEvent>& local,
                                   const QList<NoteEvent>& remote);

}  // namespace corvallet
