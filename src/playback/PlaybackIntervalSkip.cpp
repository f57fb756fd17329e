#include "playback/PlaybackIntervalSkip.h"

#include "foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

PlaybackIntervalSkip::PlaybackIntervalSkip(UserDefaults& defaults, Hooks hooks, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_hooks(std::move(hooks))
{
}

bool PlaybackIntervalSkip::skipIntervals() const
{
    return m_defaults.boolValue(QString::fromLatin1(kSkipIntervalsKey)).value_or(true);
}

void PlaybackIntervalSkip::setSkipIntervals(bool on)
{
    if (on == skipIntervals())
        return;
    m_defaults.set(QString::fromLatin1(kSkipIntervalsKey), on);
    emit skipIntervalsChanged();
}

bool PlaybackIntervalSkip::hasIntervalSpan() const
{
    const QList<ShowSpan> spans = m_hooks.spans ? m_hooks.spans() : QList<ShowSpan>();
    return std::any_of(spans.begin(), spans.end(),
                       [](const ShowSpan& span) { return span.kind == ShowSpan::Kind::interval; });
}

void PlaybackIntervalSkip::skipIntervalOnTick(double time)
{
    if (!skipIntervals() || !m_hooks.isPlaying || !m_hooks.isPlaying() || !m_hooks.spans)
        return;
    const auto span = intervalSpanContaining(m_hooks.spans(), time);
    if (!span || !(span->end - time > 2))
        return;
    if (m_hooks.seek)
        m_hooks.seek(span->end);
    const auto minutes = static_cast<long long>(std::trunc(std::max(span->end - span->start, 0.0) / 60));
    if (m_hooks.toast)
        m_hooks.toast(QStringLiteral("Skipped ") + span->label.toLower() + QStringLiteral(" \u00B7 ")
                      + QString::number(minutes) + QStringLiteral(" min"));
}

QString PlaybackIntervalSkip::skipIntervalsHelp(bool on)
{
    return on ? QStringLiteral("Playback jumps the interval. Scrub into it yourself and it stays put.")
              : QStringLiteral("Play the interval in full");
}

QString PlaybackIntervalSkip::outputsHelp(bool armed)
{
    return armed ? QStringLiteral("Outputs ARMED. Corvallet can fire cues to consoles / media servers. Click to disarm.")
                 : QStringLiteral("Outputs disarmed (safe), no cue fireback can reach the desk. Click to arm.");
}

std::optional<QString> PlaybackIntervalSkip::timecodeSectionName(const LTCSection& section,
                                                                 const QList<TimecodeSection>& projectSections)
{
    const auto start = parseTimecodeComponents(section.startLTC);
    if (!start)
        return std::nullopt;
    const double end = parseTimecodeComponents(section.endLTC).value_or(*start);
    const auto best = TimecodeSection::bestOverlap(projectSections, *start, end);
    if (!best)
        return std::nullopt;
    return best->name;
}

}  // namespace corvallet
