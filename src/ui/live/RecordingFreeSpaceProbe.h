#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// What the disk of the recording folder says right now.
struct RecordingFolderReading {
    // Something that is a folder is at the path.
    bool folderExists = false;
    // Free bytes of its volume; none when they cannot be read ("unknown").
    std::optional<qint64> freeBytes;

    bool operator==(const RecordingFolderReading&) const = default;
};

// Reads the recording folder's disk. Blocking (a network share may hang), so
// callers run it off the main thread; safe from any thread.
class RecordingFreeSpaceProbe {
public:
    virtual ~RecordingFreeSpaceProbe() = default;
    virtual RecordingFolderReading read(const QString& folder) const = 0;
};

// The real disk: the folder's presence and its volume's free space for
// important use.
class VolumeFreeSpaceProbe final : public RecordingFreeSpaceProbe {
public:
    RecordingFolderReading read(const QString& folder) const override;
};

}  // namespace corvallet
