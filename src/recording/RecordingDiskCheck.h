#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace corvallet {

// What the recording settings show about the disks a take goes to: room on
// the output folder's disk, whether the backup mirror's folder is there and
// writable, its room, and whether it sits on the same disk as the output
// folder (then a failing disk takes both copies: it is no backup). Also the
// room on the temporary folder's disk, which holds the TimeWarp buffer.
// Reads the file system, so it never runs on the main thread.
class RecordingDiskCheck {
public:
    enum class MirrorFolder { notChosen, missing, notAFolder, notWritable, ready };

    struct Folders {
        QString output;  // empty: none
        QString mirror;  // empty: none chosen
        bool operator==(const Folders&) const = default;
    };

    struct Report {
        // 0 when the folder is missing or its disk says nothing.
        qint64 outputFreeBytes = 0;
        MirrorFolder mirror = MirrorFolder::notChosen;
        // Only for a mirror folder that is there.
        std::optional<qint64> mirrorFreeBytes;
        bool mirrorOnOutputDisk = false;
        // None when the file system does not say.
        std::optional<qint64> temporaryFreeBytes;
        bool operator==(const Report&) const = default;
    };

    static Report run(const Folders& folders);
    static Report run(const Folders& folders, const QString& temporaryFolder);

    // The device of the file system holding `path`, or of its nearest existing
    // ancestor; none when nothing on the way can be read.
    static std::optional<quint64> deviceOf(const QString& path);
};

}  // namespace corvallet
