/*
 * Compares a clock position with cuepoint targets on every tick and turns the differences into
 * spoken calls. collectBeats supplies the clock and the targets on one time scale, tick decides
 * which calls are due, and say sends a call to play, straight from m_voice or after render has
 * made it. m_fired holds the calls already made, m_voice the finished samples and m_rendering the
 * texts still at a worker; the worker touches none of them and queues its result back to the
 * application object's thread. Calls come on their own only after setSources and startTimer.
 */
#include "chat/CuepointCaller.h"

#include "model/TimecodeSection.h"
#include "platform/speech/SpeechSynthesizer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace corvallet {

namespace {

// Used for both the shown name and the spoken one, so an untitled cuepoint is still announced and
// does not look like having no next cuepoint, which is an empty name.
QString orCuepoint(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("cuepoint") : text;
}

// What is said of a cuepoint: its name cut to the phrase cap before it
// reaches the synthesiser, so a pasted page of text is never rendered.
QString spokenName(const QString& text)
{
    return orCuepoint(text).left(CuepointCaller::kMaxSpokenLength);
}

}  // namespace

CuepointCaller::CuepointCaller(QObject* parent)
    : QObject(parent)
    , m_synthesize([](const QString& text) -> std::optional<Speech> {
        const std::optional<SpeechSynthesizer::Speech> speech = SpeechSynthesizer::synthesize(text, kSpeechRate);
        if (!speech)
            return std::nullopt;
        return Speech{speech->samples, speech->sampleRate};
    })
{
}

CuepointCaller::~CuepointCaller() = default;

void CuepointCaller::setSources(Sources sources)
{
    m_sources = std::move(sources);
}

void CuepointCaller::setSynthesizer(std::function<std::optional<Speech>(const QString&)> synthesize)
{
    m_synthesize = std::move(synthesize);
}

void CuepointCaller::setMuted(bool muted)
{
    if (m_muted == muted)
        return;
    m_muted = muted;
    emit mutedChanged();
}

void CuepointCaller::setNextName(const QString& name)
{
    if (m_nextName == name)
        return;
    m_nextName = name;
    emit nextNameChanged();
}

void CuepointCaller::startTimer()
{
    // Deleting the old timer first keeps a second start from running tick twice per interval; on
    // the first start the pointer is null and delete does nothing.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("cuepointCallerTick"));
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &CuepointCaller::tick);
    m_timer->start();
}

// Adds the fourth field as a fraction of a second: at 25 frames, a last field of 12 adds 12 / 25 =
// 0.48. With another field count, a frame rate of zero or a last field that is no integer, the
// parsed seconds come back without frames.
std::optional<double> CuepointCaller::timecodeSecondsWithFrames(const QString& text, double frameRate)
{
    const std::optional<double> seconds = parseTimecodeComponents(text);
    if (!seconds)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[:;.]"));
    const QStringList fields = text.trimmed().split(separators);
    if (fields.size() == 4 && frameRate > 0) {
        bool ok = false;
        const int frames = fields.at(3).toInt(&ok);
        if (ok)
            return *seconds + frames / frameRate;
    }
    return seconds;
}

// None means there is no clock to compare with; an empty list means the clock runs but no cuepoint
// has a target. tick treats them differently: none leaves its state untouched, while an empty list
// clears the next name.
std::optional<std::pair<double, QList<CuepointCaller::Beat>>> CuepointCaller::collectBeats() const
{
    if (!m_sources.enabled || !m_sources.cuepoints || !m_sources.leadSeconds)
        return std::nullopt;
    const double defaultLead = m_sources.leadSeconds();
    const bool live = m_sources.isLive && m_sources.isLive();
    double clock = 0;
    QList<Beat> beats;
    const auto beatFor = [defaultLead](const Cuepoint& note, double target) {
        Beat beat;
        // Keyed by id rather than by name, so two cuepoints with the same text are each called.
        beat.key = note.id.toString(QUuid::WithoutBraces);
        beat.name = note.text;
        beat.spoken = note.pronunciation && !note.pronunciation->isEmpty() ? *note.pronunciation : note.text;
        beat.target = target;
        beat.lead = note.callerLeadSeconds.value_or(defaultLead);
        return beat;
    };
    if (!live) {
        const std::optional<double> position = m_sources.playerClock ? m_sources.playerClock() : std::nullopt;
        if (!position)
            return std::nullopt;
        clock = *position;
        for (const Cuepoint& note : m_sources.cuepoints()) {
            // An unset anchor counts as timecode here, while the live branch below accepts only an
            // explicit ltc anchor. Notes whose timecode does not map to a video time are skipped.
            if (note.anchor != Cuepoint::Anchor::video) {
                const std::optional<double> seconds = parseTimecodeComponents(note.ltcTimecode);
                const std::optional<double> target = seconds && m_sources.videoTimeForTimecode
                                                         ? m_sources.videoTimeForTimecode(*seconds)
                                                         : std::nullopt;
                if (!target)
                    continue;
                beats.append(beatFor(note, *target));
            } else {
                beats.append(beatFor(note, note.videoTimestamp));
            }
        }
    } else {
        if (!m_sources.ltcLocked || !m_sources.ltcLocked() || !m_sources.currentLTC)
            return std::nullopt;
        // The clock and the targets are read with the same frame rate, so equal timecodes give a
        // difference of exactly zero.
        const std::optional<double> now = timecodeSecondsWithFrames(m_sources.currentLTC(), 25);
        if (!now)
            return std::nullopt;
        clock = *now;
        for (const Cuepoint& note : m_sources.cuepoints()) {
            if (note.anchor != Cuepoint::Anchor::ltc || note.ltcTimecode.startsWith(QLatin1String("--")))
                continue;
            if (const std::optional<double> target = timecodeSecondsWithFrames(note.ltcTimecode, 25))
                beats.append(beatFor(note, *target));
        }
    }
    return std::make_pair(clock, beats);
}

void CuepointCaller::tick()
{
    const std::optional<bool> enabled = m_sources.enabled ? m_sources.enabled() : std::nullopt;
    if (!enabled || !*enabled) {
        setNextName(QString());
        return;
    }
    const auto collected = collectBeats();
    if (!collected)
        return;
    const double clock = collected->first;
    const QList<Beat>& beats = collected->second;
    // A jump back of more than two seconds makes all calls due again: from 100 to 97 clears them,
    // from 100 to 98.5 does not, so small clock jitter repeats nothing.
    if (m_lastClock && clock < *m_lastClock - 2)
        m_fired.clear();
    m_lastClock = clock;

    const Beat* next = nullptr;
    // The strict comparison keeps the first of several cuepoints with an equal target, and one
    // exactly at the clock is no longer next.
    for (const Beat& beat : beats)
        if (beat.target > clock && (!next || beat.target < next->target))
            next = &beat;
    setNextName(next ? orCuepoint(next->name) : QString());

    const bool thirty = m_sources.thirty && m_sources.thirty();
    QSet<QString> wanted;
    for (const Beat& beat : beats) {
        const double delta = beat.target - clock;
        const QString spoken = spokenName(beat.spoken);
        const QString thirtyText = spoken + QStringLiteral(" in thirty");
        const QString standbyText = QStringLiteral("Standby for ") + spoken;
        const QString goText = spoken + QStringLiteral(", go");
        // The key is recorded before say checks the mute, so a call that falls due while muted
        // counts as made and is not caught up on unmuting.
        const auto fire = [this](const QString& name, const QString& text) {
            if (!m_fired.contains(name)) {
                m_fired.insert(name);
                say(text, false);
            }
        };
        // Each call has a window wider than the tick, so a late tick still finds it, while a seek
        // past the window skips the call. For a target of 100 this one is open from clock 70 until
        // just before 71.
        if (thirty && delta > 29 && delta <= 30)
            fire(beat.key + QStringLiteral("-30"), thirtyText);
        // With a lead of 5 and a target of 100, standby is due from clock 95 until just before
        // 96.2.
        if (delta > beat.lead - 1.2 && delta <= beat.lead)
            fire(beat.key + QStringLiteral("-standby"), standbyText);
        if (delta > -1.5 && delta <= 0)
            fire(beat.key + QStringLiteral("-go"), goText);
        // Rendering begins up to a minute before the standby lead: with a lead of 5, once the
        // target is less than 65 seconds away.
        if (delta > 0 && delta < beat.lead + 60) {
            QStringList ahead{standbyText, goText};
            if (thirty)
                ahead.append(thirtyText);
            // A failed synthesis is kept as empty samples, so it is found here and not tried again
            // on every tick while the text is wanted.
            for (const QString& text : ahead)
                if (!m_voice.contains(text) && !m_rendering.contains(text))
                    render(text, {});
        }
        // Reaches 1.5 seconds past the target, as the go window does, so the go samples stay
        // cached until that window closes.
        if (delta > -1.5 && delta < beat.lead + 60)
            wanted << standbyText << goText << thirtyText;
    }
    // Passed cuepoints leave the cache: only calls still to come are kept.
    for (auto it = m_voice.begin(); it != m_voice.end();) {
        if (wanted.contains(it.key()))
            ++it;
        else
            it = m_voice.erase(it);
    }
}

void CuepointCaller::callNow()
{
    const auto collected = collectBeats();
    if (!collected)
        return;
    const Beat* next = nullptr;
    for (const Beat& beat : collected->second)
        if (beat.target > collected->first && (!next || beat.target < next->target))
            next = &beat;
    if (!next)
        return;
    // These keys must match the ones tick builds, or tick would make the same calls again when
    // their windows open.
    m_fired.insert(next->key + QStringLiteral("-standby"));
    m_fired.insert(next->key + QStringLiteral("-go"));
    m_fired.insert(next->key + QStringLiteral("-30"));
    say(spokenName(next->spoken) + QStringLiteral(", go"), true);
}

// Force overrides only the mute. The last call is set and announced before any sound exists, so it
// changes even if synthesis yields nothing.
void CuepointCaller::say(const QString& text, bool force)
{
    if (m_muted && !force)
        return;
    m_lastCall = text;
    emit lastCallChanged();
    const auto found = m_voice.constFind(text);
    if (found != m_voice.cend()) {
        play(found.value());
        return;
    }
    const std::weak_ptr<int> life = m_life;
    render(text, [this, life](const std::vector<float>& samples) {
        if (!life.expired())
            play(samples);
    });
}

// The synthesiser is copied before the job starts, so replacing it later does not affect a
// rendering under way. m_life expires with this object, and a result arriving after that is
// dropped without calling done.
void CuepointCaller::render(const QString& text, std::function<void(const std::vector<float>&)> done)
{
    m_rendering.insert(text);
    const std::weak_ptr<int> life = m_life;
    const auto synthesize = m_synthesize;
    QPointer<CuepointCaller> self(this);
    QThreadPool::globalInstance()->start([self, life, synthesize, text, done] {
        std::optional<Speech> speech = synthesize ? synthesize(text) : std::nullopt;
        const double rate = speech && !speech->samples.empty() && speech->sampleRate > 0 ? speech->sampleRate : kFallbackRate;
        std::vector<float> samples = resample(speech ? speech->samples : std::vector<float>(), rate, kSampleRate);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, life, text, done, samples = std::move(samples)] {
                if (life.expired() || !self)
                    return;
                // Stored before the signal and the callback, so a handler of rendered already
                // finds the text in the cache.
                self->m_voice.insert(text, samples);
                self->m_rendering.remove(text);
                emit self->rendered(text);
                if (done)
                    done(samples);
            },
            Qt::QueuedConnection);
    });
}

void CuepointCaller::play(const std::vector<float>& samples)
{
    if (samples.empty())
        return;
    // The two outputs exclude each other: while calls go into the mix, the caller bus stays silent
    // even if appendToMix is not set.
    if (m_sources.playsIntoMix && m_sources.playsIntoMix()) {
        if (m_sources.appendToMix)
            m_sources.appendToMix(samples);
        return;
    }
    if (m_sources.playOnCallerBus)
        m_sources.playOnCallerBus(samples);
}

// Linear interpolation between neighbouring samples. From 24000 to 48000 the step is 0.5, so 4
// samples become 8; output 3 sits at 1.5, halfway between samples 1 and 2. Empty input, equal
// rates or a rate that is not positive return the samples unchanged.
std::vector<float> CuepointCaller::resample(const std::vector<float>& samples, double from, double to)
{
    if (samples.empty() || !(from > 0) || from == to || !(to > 0))
        return samples;
    const double step = from / to;
    const std::size_t count = std::size_t(double(samples.size()) / step);
    std::vector<float> out(count);
    const std::size_t last = samples.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const double p = double(i) * step;
        const double whole = std::floor(p);
        // Both indexes are held at the last sample: in the same example output 7 sits at 3.5 and
        // repeats sample 3 rather than reading past the end.
        const std::size_t i0 = std::min(last, std::size_t(whole));
        const std::size_t i1 = std::min(last, std::size_t(whole) + 1);
        out[i] = float(samples[i0] + (samples[i1] - samples[i0]) * (p - whole));
    }
    return out;
}

}  // namespace corvallet
