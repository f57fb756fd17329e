/*
 * Counts the pictures a take loses, groups them into holes on the take's time line and words that
 * loss as text. After reset, refused opens or stretches the current hole and accepted closes it,
 * with the losing flag telling which state holds. At the take's end, ended or unfinished settles
 * the figures; finishedLate then derives a corrected copy from an unfinished summary and leaves
 * the original as it was. The text methods read only the Summary, so a copy can be worded apart
 * from the tracker. Nothing here takes a lock.
 */
#include "recorder/TakePictureLoss.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace corvallet {

QString TakePictureLoss::Summary::statusText() const
{
    const QString lost = QString::number(seconds, 'f', 1);
    const QString where = QDir::toNativeSeparators(folder);
    // Tested first because unfinished() also sets folderStalled: further down, this take would get
    // the plain stalled text, without the split between dropped and held.
    if (unfinished)
        return QStringLiteral("%1 s of picture lost: the recording folder %2 took no writes and the movie could not be "
                              "finished: %3 s (%4 pictures) already dropped, %5 s (%6 pictures) held in memory, "
                              "written if the folder takes writes again")
            .arg(lost, where, QString::number(seconds - heldSeconds, 'f', 1))
            .arg(pictures - heldPictures)
            .arg(QString::number(heldSeconds, 'f', 1))
            .arg(heldPictures);
    // noRoomPictures is a part of pictures, so this holds only when no picture was lost for
    // another reason. Without it such a loss would be blamed on the folder or the encoder.
    if (noRoomPictures > 0 && pictures <= noRoomPictures)
        return QStringLiteral("%1 s of picture lost: %2").arg(lost, causeText());
    if (!folderStalled)
        return losing ? QStringLiteral("%1 s of picture lost so far: the encoder falls behind (recording folder %2)")
                            .arg(lost, where)
                      : QStringLiteral("%1 s of picture lost: the encoder fell behind (recording folder %2)").arg(lost, where);
    return losing ? QStringLiteral("%1 s of picture lost so far: the recording folder %2 takes no writes").arg(lost, where)
                  : QStringLiteral("%1 s of picture lost: the recording folder %2 took no writes").arg(lost, where);
}

QString TakePictureLoss::Summary::causeText() const
{
    const QString where = QDir::toNativeSeparators(folder);
    const QString noRoom = QStringLiteral("%1 pictures held for its writer at its end found no room in the memory "
                                          "the takes being finished share (recording folder %2)")
                               .arg(noRoomPictures)
                               .arg(where);
    // The loss the budget alone caused is said as that alone.
    if (noRoomPictures > 0 && pictures <= noRoomPictures && !unfinished)
        return noRoom;
    // An unfinished take gets here even if each counted picture found no room, so its folder is
    // still named as a cause.
    const QString cause = folderStalled
        ? QStringLiteral("the recording folder %1 took no writes").arg(where)
        : QStringLiteral("the encoder fell behind the pictures (recording folder %1)").arg(where);
    return noRoomPictures > 0 ? cause + QStringLiteral("; ") + noRoom : cause;
}

QString TakePictureLoss::Summary::recoveredText() const
{
    const QString where = QDir::toNativeSeparators(folder);
    return folderStalled ? QStringLiteral("the recording folder %1 takes writes again").arg(where)
                         : QStringLiteral("the encoder keeps up again (recording folder %1)").arg(where);
}

QString TakePictureLoss::Summary::holeText(const Hole& hole)
{
    return QStringLiteral("from %1 s to %2 s (%3 s)")
        .arg(QString::number(hole.start, 'f', 2), QString::number(hole.end, 'f', 2),
             QString::number(hole.end - hole.start, 'f', 2));
}

QString TakePictureLoss::Summary::holesText() const
{
    QStringList parts;
    for (const Hole& hole : holes)
        parts.append(holeText(hole));
    return parts.join(QStringLiteral(", "));
}

// Must run before a take's first picture: the accepted count and the holes would otherwise carry
// over into the next take's figures.
void TakePictureLoss::reset(const QString& take)
{
    m_summary = Summary{};
    m_summary.take = take;
    m_summary.folder = QFileInfo(take).absolutePath();
    m_lastReportHost = 0;
    m_accepted = 0;
}

void TakePictureLoss::ended(std::optional<double> pictureEnd)
{
    m_summary.losing = false;
    m_summary.pictureEnd = pictureEnd;
}

// Example: file written to 10 s, last picture ending at 14 s, pictures from 12 s to 13 s refused.
// The holes become the single one 10 to 14 (4 s), of which 1 s was dropped and 3 s are held. Call
// it once per take, since the held pictures are added to the count each time.
void TakePictureLoss::unfinished(double writtenEnd, std::int64_t writtenPictures, std::optional<double> pictureEnd)
{
    // The take's picture ends with its last picture, accepted or refused.
    double end = std::max(writtenEnd, pictureEnd.value_or(writtenEnd));
    for (const Hole& hole : std::as_const(m_summary.holes))
        end = std::max(end, hole.end);
    QList<Hole> holes;
    // Holes past the written end are swallowed by the tail hole added below, and one straddling it
    // is cut there, so no second is counted twice.
    for (const Hole& hole : std::as_const(m_summary.holes))
        if (hole.start < writtenEnd)
            holes.append(Hole{hole.start, std::min(hole.end, writtenEnd)});
    if (end > writtenEnd)
        holes.append(Hole{writtenEnd, end});
    double seconds = 0;
    for (const Hole& hole : std::as_const(holes))
        seconds += hole.end - hole.start;
    // What was dropped stays apart from what the writer holds.
    double dropped = 0;
    for (const Hole& hole : std::as_const(m_summary.holes))
        dropped += hole.end - hole.start;
    // Saved before holes is replaced below: finishedLate needs the dropped holes at their full
    // length, not cut at the written end.
    m_summary.droppedHoles = m_summary.holes;
    m_summary.heldPictures = std::max<std::int64_t>(0, m_accepted - writtenPictures);
    m_summary.heldSeconds = std::max(0.0, seconds - dropped);
    m_summary.takeEnd = end;
    m_summary.acceptedPictures = m_accepted;
    m_summary.holes = holes;
    m_summary.seconds = seconds;
    m_summary.pictures += m_summary.heldPictures;
    m_summary.folderStalled = true;
    m_summary.unfinished = true;
    m_summary.losing = false;
    m_summary.pictureEnd = writtenEnd;
    // A take that refused nothing has no loss time yet; its loss starts with this call.
    if (!m_summary.firstLossAt.isValid())
        m_summary.firstLossAt = QDateTime::currentDateTimeUtc();
}

// Continuing the example of unfinished(): if the file ends up reaching 14 s, only the hole 12 to
// 13 remains. If it stops at 11 s, the tail 11 to 14 absorbs that hole and 3 s are lost.
TakePictureLoss::Summary TakePictureLoss::Summary::finishedLate(double fileEnd, std::int64_t filePictures) const
{
    Summary late = *this;
    late.unfinished = false;
    late.losing = false;
    late.pictureEnd = fileEnd;
    QList<Hole> holes = droppedHoles;
    const double end = takeEnd.value_or(fileEnd);
    // A picture is 40 ms at most: an end within a millisecond is the same.
    if (end > fileEnd + 0.001)
        holes.append(Hole{fileEnd, end});
    // The merge below compares each hole with the last one kept only, so they must come in order
    // of start. Touching holes merge too.
    std::sort(holes.begin(), holes.end(), [](const Hole& a, const Hole& b) { return a.start < b.start; });
    late.holes.clear();
    late.seconds = 0;
    for (const Hole& hole : std::as_const(holes)) {
        if (!late.holes.isEmpty() && hole.start <= late.holes.last().end)
            late.holes.last().end = std::max(late.holes.last().end, hole.end);
        else
            late.holes.append(hole);
    }
    for (const Hole& hole : std::as_const(late.holes))
        late.seconds += hole.end - hole.start;
    // Takes the held pictures out again, leaving the dropped ones, then adds those accepted that
    // the file does not hold.
    late.pictures = pictures - heldPictures + std::max<std::int64_t>(0, acceptedPictures - filePictures);
    late.heldPictures = 0;
    late.heldSeconds = 0;
    return late;
}

// Two refused pictures of 0.04 s at 5.00 and 5.04 make one hole from 5.00 to 5.08; only the first
// call returns true. A negative duration counts as zero.
bool TakePictureLoss::refused(double seconds, double duration, double hostNow, bool folderStalled)
{
    ++m_summary.pictures;
    // Stays set until reset once one refusal was due to the folder, even if later ones are not.
    m_summary.folderStalled = m_summary.folderStalled || folderStalled;
    m_summary.seconds += std::max(0.0, duration);
    const double end = seconds + std::max(0.0, duration);
    if (m_summary.losing && !m_summary.holes.isEmpty()) {
        m_summary.holes.last().end = std::max(m_summary.holes.last().end, end);
        return false;
    }
    m_summary.losing = true;
    m_summary.holes.append(Hole{seconds, end});
    if (!m_summary.firstLossAt.isValid())
        m_summary.firstLossAt = QDateTime::currentDateTimeUtc();
    // The caller learns of the opening from the return value, so reportDue counts its first
    // interval from here.
    m_lastReportHost = hostNow;
    return true;
}

bool TakePictureLoss::refusedForNoRoom(double seconds, double duration, double hostNow)
{
    // Its cause is its own: it says nothing of the folder or the encoder.
    const bool stalled = m_summary.folderStalled;
    const bool opened = refused(seconds, duration, hostNow, false);
    m_summary.folderStalled = stalled;
    // refused() has already counted this picture in pictures, which keeps noRoomPictures from
    // exceeding it; the texts rely on that.
    ++m_summary.noRoomPictures;
    return opened;
}

bool TakePictureLoss::accepted()
{
    // Counted outside a loss as well, because unfinished() subtracts the written pictures from it
    // to find those still held.
    ++m_accepted;
    if (!m_summary.losing)
        return false;
    m_summary.losing = false;
    return true;
}

bool TakePictureLoss::reportDue(double hostNow, double interval)
{
    if (!m_summary.losing || hostNow - m_lastReportHost < interval)
        return false;
    // The next interval runs from this report, not from a fixed schedule: with 10 s and a hole
    // opened at 100, a call at 113 reports and the next is due at 123.
    m_lastReportHost = hostNow;
    return true;
}

}  // namespace corvallet
