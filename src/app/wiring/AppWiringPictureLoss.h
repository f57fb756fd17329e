#pragma once

#include "cues/CueJournal.h"
#include "model/ShowEvent.h"
#include "recorder/TakePictureLoss.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

class AppManagers;
class LiveTakeController;
class Subscriptions;

// The camera's drops (pictures it never delivered), each run as the log
// says it, also go into the record of the take recording, as a "Camera
// dropped pictures" show event where the run began.
// Picture the take writer could not write (its folder took no writes for
// longer than it holds in memory): said at once on the top banner, which
// names the folder and the seconds lost so far while they grow, and kept in
// the take's record as show events where each hole opens and, at the take's
// end, with every hole's place. The cues the take's journal could not write
// (it stalled, or a write failed) are said on the same failure banner while
// no picture loss holds it.
// Each loss names its take: a hole of a stopped take (its writer still
// finishing) and its end go into its own record (through `takes`, the live
// screen's take controller), at the hole's start and the picture's end,
// whatever take records meanwhile; those of a take whose movie its folder
// kept unfinished are held for its late finish's record rewrite, which takes
// them through the PictureLossEvents returned (the take's movie path). What
// is kept of a take goes once it has ended, however it ended (a stop, a
// writer fault that kept the take or put it in the Bin), unless its movie
// waits on its folder.
class PictureLossEvents {
public:
    struct Report;
    explicit PictureLossEvents(std::shared_ptr<Report> report) : m_report(std::move(report)) {}
    // The events held for the late finish's record rewrite of `take` (its
    // movie path), which are forgotten then.
    QList<ShowEvent> operator()(const QString& take) const;
    // The takes whose loss is followed now: the one recording, those
    // stopped whose end is not told yet, and those whose movie waits on
    // its folder.
    int takesFollowed() const;

private:
    std::shared_ptr<Report> m_report;
};

PictureLossEvents wirePictureLoss(AppManagers& managers, Subscriptions& subscriptions,
                                  std::function<LiveTakeController*()> takes = {});

// "the cue journal /x takes no writes: 3 cue(s), note(s) and event(s) are
// held in memory only" (and the writes that failed): the banner's and Show
// Ready's words.
QString cueJournalText(const CueJournal::Health& health, const QString& journal);

// The take's end in its record: the "Picture missing" show event's words for
// `loss` (also when its movie was finished late and nothing is missing).
inline const QString kPictureMissingTitle = QStringLiteral("Picture missing");
inline const QString kCameraDropsTitle = QStringLiteral("Camera dropped pictures");
QString pictureMissingText(const TakePictureLoss::Summary& loss);

}  // namespace corvallet
