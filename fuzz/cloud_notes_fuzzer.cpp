// A note from the cloud service: the JSON object read as the sync-back, the
// playback screen and the show bible read it.
#include "FuzzSupport.h"

#include "cloudnotes/NotesCloudNoteCodec.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzzsupport::bytesOf(data, size));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    (void)NotesCloudNoteCodec::decodeSyncBackNote(object);
    (void)NotesCloudNoteCodec::syncBackIsMarker(object);
    (void)NotesCloudNoteCodec::decodePlaybackNote(object);
    (void)NotesCloudNoteCodec::decodeOutstandingNote(object);
    return 0;
}
