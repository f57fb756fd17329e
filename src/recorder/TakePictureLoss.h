#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// The pictures of a take its writer could not take (its folder took no
// writes for longer than the writer holds in memory): counted as they are
// refused, each unbroken run of them a hole in the movie's picture, from the
// take time of its first refused picture to the end of its last. Writer
// queue; its summary is copied to the main thread.
class TakePictureLoss {
public:
    struct Hole {
        double start = 0;
        double end = 0;
        bool operator==(const Hole&) const = default;
    };

    struct Summary {
        // The take and its folder.
        QString take;
        QString folder;
        std::int64_t pictures = 0;
        double seconds = 0;
        QList<Hole> holes;
        // When the first picture was refused (the computer's clock).
        QDateTime firstLossAt;
        // Whether pictures are being refused now.
        bool losing = false;
        // Whether the writer refused them waiting on its folder (else its
        // encoder fell behind the pictures).
        bool folderStalled = false;
        // Of `pictures`: those held for the writer at the take's stop (or
        // fault) that found no room in the memory the takes being finished
        // share (TakeFinishing), a cause of their own.
        std::int64_t noRoomPictures = 0;
        // Once the take is finished: where the picture that reached its
        // file ends (take seconds); cues after it lie past the movie's end.
        std::optional<double> pictureEnd;
        // The take ended with its movie unfinished (its folder took no
        // writes through the stop's bound): the picture after pictureEnd
        // waits in memory, written if the folder takes writes again, else
        // lost; counted as lost.
        bool unfinished = false;
        // Of what an unfinished movie misses: the pictures its writer still
        // holds in memory (written if the folder takes writes again), apart
        // from those already dropped; and the holes of the dropped ones.
        std::int64_t heldPictures = 0;
        double heldSeconds = 0;
        QList<Hole> droppedHoles;
        // The pictures the writer took, in its file or in memory.
        std::int64_t acceptedPictures = 0;
        // The take's picture ends here (take seconds), once it has ended.
        std::optional<double> takeEnd;
        // A take its fault ended that kept no movie: what its fault was and
        // what became of its file ("the encoder failed at its first
        // pictures (...): nothing of its picture was kept, its file ... was
        // removed").
        std::optional<QString> notKept;

        bool operator==(const Summary&) const = default;
        // The same take once its unfinished movie was finished after all,
        // its file holding picture to `fileEnd` (`filePictures` pictures):
        // what was held reached the file; the dropped pictures stay lost, as
        // does any picture between the file's end and the take's.
        Summary finishedLate(double fileEnd, std::int64_t filePictures) const;
        bool any() const { return pictures > 0 || unfinished; }
        // "12.4 s of picture lost so far: the recording folder /x takes no
        // writes".
        QString statusText() const;
        // Why the picture is lost, as every text of the take says it: "the
        // recording folder /x took no writes" or "the encoder fell behind the
        // pictures (recording folder /x)".
        QString causeText() const;
        // Once pictures are taken again: "the recording folder /x takes
        // writes again" or "the encoder keeps up again (recording folder /x)".
        QString recoveredText() const;
        // The holes' places: "from 31.20 s to 43.60 s (12.40 s)", joined.
        QString holesText() const;
        static QString holeText(const Hole& hole);
    };

    // A take starts writing into `take` (its folder named in the reports).
    void reset(const QString& take);
    // A picture at take time `seconds`, `duration` long, was refused at host
    // time `hostNow` (seconds), `folderStalled` when the writer waited on
    // its folder: true when it opens a hole.
    bool refused(double seconds, double duration, double hostNow, bool folderStalled);
    // As refused, for a picture held for the writer that found no room in
    // the memory the takes being finished share.
    bool refusedForNoRoom(double seconds, double duration, double hostNow);
    // A picture was written: true when it closes a hole.
    bool accepted();
    // The take's movie is finished with its picture ending at `pictureEnd`
    // (take seconds): no hole stays open.
    void ended(std::optional<double> pictureEnd);
    // The take ended with its movie unfinished: its file holds the picture
    // up to `writtenEnd` (take seconds; `writtenPictures` pictures) and the
    // pictures accepted after it (the last ending at `pictureEnd`) are one
    // hole to the take's last picture with the ones refused there.
    void unfinished(double writtenEnd, std::int64_t writtenPictures, std::optional<double> pictureEnd);
    // While pictures are refused: true at most every `interval` seconds
    // (host time), the first time `interval` after the hole opened.
    bool reportDue(double hostNow, double interval);

    const Summary& summary() const { return m_summary; }

private:
    Summary m_summary;
    double m_lastReportHost = 0;
    std::int64_t m_accepted = 0;
};

}  // namespace corvallet
