/*
 * Turns times, cues and sections into the strings, colours and label positions a timeline shows;
 * the functions keep no state and work from their arguments. Recording times on ruler-style labels
 * and cards go through recordingTimecodeText, so they share one format. Cue texts build on a few
 * shared steps: wholeNumberText for the numbers and mediaLabelText for the name with its fallback.
 * Section cards first get an integer key, which sectionPalette can fold into a small set of
 * colours.
 */
#include "ui/timeline/TimelineText.h"

#include "foundation/TextFormat.h"
#include "model/CueSourceDescriptor.h"
#include "model/Timecode.h"
#include "ui/kit/SectionColours.h"
#include "ui/kit/Palette.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

QString TimelineText::recordingTimecodeText(double t, double fps)
{
    return fileTimecodeText(t, fps);
}

QString TimelineText::timeLabelText(double t, PlaybackTimelineLabelMode mode,
                                    const std::optional<QDateTime>& recordingDate, double fps)
{
    // Without a recording date, or with a time that is not finite and so cannot be rounded to
    // milliseconds, wall-clock mode falls back to the timecode below.
    if (mode == PlaybackTimelineLabelMode::wallClock && recordingDate && std::isfinite(t))
        return recordingDate->addMSecs(qint64(std::llround(t * 1000))).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    return recordingTimecodeText(t, fps);
}

QString TimelineText::formatSectionLength(double seconds)
{
    // Drops the fraction, so 59.9 gives "59s", and counts a non-finite length as 0 because
    // converting it to an integer is undefined. 3725 gives "1h 02m": the seconds are left out from
    // one hour up.
    const auto s = std::isfinite(seconds) ? std::int64_t(seconds) : 0;
    if (s < 60)
        return QString::number(s) + QLatin1Char('s');
    if (s < 3600)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
}

QList<TimelineText::Placed> TimelineText::placeRulerLabels(const QList<double>& xs, double width, double labelWidth)
{
    QList<Placed> out;
    out.reserve(xs.size());
    // Starting at minus infinity lets the first label through wherever it lies.
    double last = -std::numeric_limits<double>::infinity();
    for (double x : xs) {
        // With width 200 and labels 50 wide, x = 0, 40, 100, 190 gives positions 3, 43, 103, 150.
        // The second and fourth are hidden, being only 40 and 47 past the last one placed.
        const double pos = std::min(x + 3, width - labelWidth);
        if (pos - last >= labelWidth) {
            out.append({pos, false});
            last = pos;
        } else {
            // Hidden labels keep an entry, so the result lines up with xs index by index.
            out.append({0, true});
        }
    }
    return out;
}

QList<qsizetype> TimelineText::visibleLTCSections(const QList<LTCSection>& sections, double viewStart, double viewEnd,
                                                  double visibleSpan)
{
    // The margin on each side is 8% of the span but at least one second: 8 s for a span of 100 s,
    // 1 s for a span of 5 s.
    const double m = std::max(0.08 * visibleSpan, 1.0);
    QList<qsizetype> out;
    for (qsizetype i = 0; i < sections.size(); ++i)
        if (sections[i].endTime >= viewStart - m && sections[i].startTime <= viewEnd + m)
            out.append(i);
    return out;
}

TimelineText::CardColour TimelineText::ltcCardColour(const LTCSection& section, qsizetype index,
                                                     const QList<TimecodeSection>& timecodeSections)
{
    CardColour c;
    // The index is the fallback key, kept when the start does not parse or no named section
    // overlaps.
    c.key = int(index);
    const auto s0 = parseTimecodeComponents(section.startLTC);
    if (!s0)
        return c;
    // An unreadable end shrinks the range to its start instead of giving up the match.
    const double s1 = parseTimecodeComponents(section.endLTC).value_or(*s0);
    c.section = TimecodeSection::bestOverlap(timecodeSections, *s0, s1);
    // Keying by the lower-cased name gives cards of one section the same key, whatever their
    // position or the name's capitals.
    if (c.section && !c.section->name.isEmpty())
        c.key = stableStringHash(0, c.section->name.toLower());
    return c;
}

int TimelineText::stableStringHash(int seed, const QString& text)
{
    std::uint64_t h = std::uint64_t(std::max(seed, 0));
    // Masking to 31 bits each round keeps the product within 64 bits and the result a non-negative
    // int. With seed 0, "ab" gives 97, then 98 + 97 * 31 = 3105.
    for (const char32_t u : text.toUcs4())
        h = (std::uint64_t(u) + h * 31) & 0x7fffffffu;
    return int(h);
}

QColor TimelineText::sectionPalette(int key)
{
    return sectionColour(std::abs(key) % 6);
}

QString TimelineText::hoverReadoutText(const std::optional<CueEvent>& hoverCue, double hoverTime,
                                       const std::optional<QString>& timecode)
{
    QStringList parts;
    if (hoverCue)
        parts << QStringLiteral("Q") + hoverCue->numberText();
    parts << formatClockDuration(hoverTime);
    // The placeholder counts as no timecode, so the readout ends with the clock time.
    if (timecode && *timecode != QStringLiteral("--:--:--:--"))
        parts << *timecode;
    return parts.join(QStringLiteral(" · "));
}

QString TimelineText::wholeNumberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The clamp keeps the integer conversion in range; truncation goes towards zero, so -2.7 reads
    // "-2".
    const double v = std::clamp(value, -1e9, 1e9);
    return QString::number(std::int64_t(std::trunc(v)));
}

QString TimelineText::zoomBadgeText(double zoomLevel)
{
    return QString::number(zoomLevel, 'f', 1) + QChar(0x00D7);
}

QColor TimelineText::mediaSourceColor(CueSource source)
{
    const CueSourceDescriptor& d = descriptorOf(source);
    return d.isMedia() ? QColor::fromRgb(d.rgb) : Palette::yellow();
}

QString TimelineText::mediaBadge(CueSource source)
{
    switch (source) {
    case CueSource::qlab:
        return QStringLiteral("QLAB CUE");
    case CueSource::millumin:
        return QStringLiteral("MILLUMIN");
    case CueSource::pixera:
        return QStringLiteral("PIXERA CUE");
    case CueSource::disguise:
        return QStringLiteral("DISGUISE");
    default:
        return QStringLiteral("MEDIA CUE");
    }
}

QString TimelineText::mediaLabelText(const CueEvent& cue)
{
    const QString label = cue.cleanLabel();
    // A cue without a label shows its number, also in the help texts built on this.
    return label.isEmpty() ? cue.numberText() : label;
}

QString TimelineText::mediaHelpText(const CueEvent& cue)
{
    const QString title = cue.source == CueSource::qlab ? cue.sourceDisplayName() : QStringLiteral("Media");
    return title + QStringLiteral(": ") + mediaLabelText(cue);
}

QString TimelineText::psnLabelText(const CueEvent& cue)
{
    return QStringLiteral("Aut ") + wholeNumberText(cue.cueNumber);
}

QString TimelineText::psnHelpText(const CueEvent& cue)
{
    return psnLabelText(cue) + QStringLiteral(": ") + cue.cleanLabel();
}

QString TimelineText::audioSceneLabelText(const CueEvent& cue)
{
    return QStringLiteral("Sc ") + wholeNumberText(cue.cueNumber);
}

QString TimelineText::audioSceneHelpText(const CueEvent& cue)
{
    return QStringLiteral("Audio scene: ") + mediaLabelText(cue);
}

QString TimelineText::mediaCardTimeText(const CueEvent& cue, double fps)
{
    return QStringLiteral("Start ") + recordingTimecodeText(cue.videoTimestamp, fps);
}

QString TimelineText::psnCardTimeText(const CueEvent& cue, double fps)
{
    // A cue without an end reads "0.0s move"; one from 10 to 12.5 reads "2.5s move".
    const double move = cue.endVideoTimestamp ? *cue.endVideoTimestamp - cue.videoTimestamp : 0;
    return mediaCardTimeText(cue, fps) + QStringLiteral("  ·  ") + QString::number(move, 'f', 1)
        + QStringLiteral("s move");
}

QString TimelineText::lxCueBlockText(const CueEvent& cue, bool hovered)
{
    const QString label = cue.cleanLabel();
    if (hovered && !label.isEmpty())
        return cue.displayTitle() + QLatin1Char(' ') + label;
    return cue.displayTitle();
}

}  // namespace corvallet
