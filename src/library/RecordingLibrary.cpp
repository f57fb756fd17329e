/*
 * Converts the library document to JSON bytes and back. Recordings and folders convert themselves
 * element by element, and this code adds the two fields beside them and passes on the first
 * encoding error.
 */
#include "library/RecordingLibrary.h"

#include "model/SidecarJson.h"

#include <QJsonArray>

namespace corvallet {

Expected<QByteArray> RecordingLibrary::encoded() const
{
    QJsonArray recordingArray;
    for (const LibraryRecording& recording : recordings) {
        auto object = recording.toJson();
        // One recording that cannot be encoded fails the whole call, so a caller never gets a
        // library with a take left out.
        if (!object)
            return object.error();
        recordingArray.append(*object);
    }
    QJsonArray folderArray;
    for (const WatchedFolder& folder : watchedFolders)
        folderArray.append(folder.toJson());
    QJsonObject root;
    root.insert(u"recordings", recordingArray);
    root.insert(u"watchedFolders", folderArray);
    root.insert(u"schemaVersion", 1);
    root.insert(u"migrated", migrated);
    return jsonPrettySorted(root);
}

Expected<RecordingLibrary> RecordingLibrary::decode(const QByteArray& bytes)
{
    auto object = parseJsonObject(bytes);
    if (!object)
        return object.error();
    const JsonReader r(*object);
    // Required by name, so an absent key is an error and does not pass as an empty list or false.
    for (const auto key : {u"recordings", u"watchedFolders", u"schemaVersion", u"migrated"})
        r.require(key);
    RecordingLibrary document;
    document.recordings = r.array(u"recordings", objectElements<LibraryRecording>());
    document.watchedFolders = r.array(u"watchedFolders", objectElements<WatchedFolder>());
    document.schemaVersion = r.integer64(u"schemaVersion");
    document.migrated = r.boolean(u"migrated");
    // The fields above are read without a check after each; whether the document or an error comes
    // back is settled here.
    return r.result(std::move(document));
}

}  // namespace corvallet
