#include "platform/speech/PocketSphinxSpeechBackend.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QSet>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvallet {

namespace {

constexpr double kDecoderRate = 16000.0;
constexpr const char* kSearchName = "calls";
// How long (in decoder samples) a partial result must hold before it is
// reported: 0.15 s.
constexpr std::int64_t kStableSamples = 2400;

const QStringList& callCommandWords()
{
    static const QStringList words{"go", "standby", "stand by", "warn"};
    return words;
}

const QStringList& departmentPhrases()
{
    static const QStringList words{"l x",   "lights", "light",      "lighting", "el",   "lex",   "looks",   "lux",
                                   "fly",   "flies",  "automation", "bar",      "truss", "lift", "scenery", "set",
                                   "q",     "cue",    "queue",      "media",    "video", "sound"};
    return words;
}

// The words of a spoken cue number, by the place they take in it. The grammar
// only admits numbers as people say them ("twenty one", "two hundred five"),
// so the decoder cannot split "twenty one" into "two eighty one".
const QStringList& unitWords()
{
    static const QStringList words{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    return words;
}

const QStringList& zeroWords()
{
    static const QStringList words{"zero", "oh"};
    return words;
}

const QStringList& teenWords()
{
    static const QStringList words{"ten",      "eleven",  "twelve",    "thirteen", "fourteen",
                                   "fifteen",  "sixteen", "seventeen", "eighteen", "nineteen"};
    return words;
}

const QStringList& tensWords()
{
    static const QStringList words{"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    return words;
}

bool isPlainWord(const QString& word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

// The decoders' work still under way anywhere in the process. A model that
// loads for a window already closed (its task then holds the last share of
// the backend) goes on reading the model's files, and the decoder is freed
// after it on the queue's thread, which nobody joins: exit's teardown of
// the C library's open files and of the statics under that work damaged the
// heap. As the application object goes, that work is given kExitWait to
// end; work held up longer (a disk that does not answer) is left behind.
constexpr auto kExitWait = std::chrono::seconds(10);

struct WorkInFlight {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;

    // Never destroyed: counted work may end while the process exits.
    static WorkInFlight& shared()
    {
        static auto* const work = new WorkInFlight;
        return *work;
    }

    static void waitAtExit()
    {
        WorkInFlight& work = shared();
        std::unique_lock lock(work.mutex);
        work.ended.wait_for(lock, kExitWait, [&work] { return work.count == 0; });
    }

    // Counts one piece of work for as long as it (or a copy) lives.
    struct Counted {
        Counted() { add(1); }
        Counted(const Counted&) { add(1); }
        Counted& operator=(const Counted&) = default;
        ~Counted() { add(-1); }

        static void add(int step)
        {
            WorkInFlight& work = shared();
            const std::lock_guard lock(work.mutex);
            work.count += step;
            if (work.count == 0)
                work.ended.notify_all();
        }
    };
};

}  // namespace

// The decoder and the audio conversion state, owned by the queue.
struct PocketSphinxSpeechBackend::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    bool failed = false;
    int generation = -1;  // the recognition the decoder currently serves
    bool inUtterance = false;
    bool wasInSpeech = false;
    QString lastHypothesis;  // the last partial result reported
    QString candidate;       // the decoder's current best path and how long it held
    std::int64_t candidateSamples = 0;
    // Linear resampler: position of the next output sample in input frames,
    // relative to the previous buffer's last sample.
    double phase = 0;
    float previous = 0;
    double inputRate = 0;

    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }

    bool open(const QString& folder)
    {
        if (ps || failed)
            return ps != nullptr;
        err_set_logfp(nullptr);
        const QByteArray hmm = (folder + QStringLiteral("/en-us")).toLocal8Bit();
        const QByteArray dict = (folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
        // A low word insertion penalty: with the default the decoder fills
        // every pause of a call with short grammar words ("oh", "warn").
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-wip",
                             "1e-2", "-logfn", "/dev/null", nullptr);
        ps = config ? ps_init(config) : nullptr;
        failed = ps == nullptr;
        return ps != nullptr;
    }

    bool knows(const QString& word) const
    {
        char* phones = ps_lookup_word(ps, word.toUtf8().constData());
        if (!phones)
            return false;
        ckd_free(phones);
        return true;
    }

    void endUtterance()
    {
        if (inUtterance)
            ps_end_utt(ps);
        inUtterance = false;
        wasInSpeech = false;
        lastHypothesis.clear();
        candidate.clear();
        candidateSamples = 0;
    }

    QString hypothesis() const
    {
        int32 score = 0;
        const char* text = ps_get_hyp(ps, &score);
        return text ? QString::fromUtf8(text).trimmed() : QString();
    }

    // Mono 16 kHz 16-bit samples of one buffer (channels averaged).
    std::vector<int16> convert(const AudioBuffer& buffer)
    {
        std::vector<int16> out;
        const double rate = buffer.sampleRate();
        if (buffer.isEmpty() || !(rate > 0) || buffer.channelCount() <= 0)
            return out;
        if (rate != inputRate) {
            inputRate = rate;
            phase = 0;
            previous = 0;
        }
        const int channels = buffer.channelCount();
        auto mono = [&](std::int64_t frame) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += buffer.sample(c, frame);
            return sum / float(channels);
        };
        const double step = rate / kDecoderRate;
        const std::int64_t frames = buffer.frameCount();
        out.reserve(std::size_t(double(frames) / step) + 2);
        // Output positions run from `phase` (in frames after `previous`,
        // which sits at position 0; the buffer's first frame is at 1).
        double position = phase;
        while (position <= double(frames)) {
            const auto index = std::int64_t(std::floor(position));
            const double fraction = position - double(index);
            const float left = index == 0 ? previous : mono(index - 1);
            const float right = index >= frames ? left : mono(index);
            const double value = left + (right - left) * fraction;
            out.push_back(int16(std::clamp(value * 32767.0, -32768.0, 32767.0)));
            position += step;
        }
        phase = position - double(frames);
        previous = mono(frames - 1);
        return out;
    }
};

std::shared_ptr<PocketSphinxSpeechBackend> PocketSphinxSpeechBackend::create(QString modelFolder)
{
    static const bool waitsAtExit = [] {
        qAddPostRoutine(WorkInFlight::waitAtExit);
        return true;
    }();
    (void)waitsAtExit;
    return std::shared_ptr<PocketSphinxSpeechBackend>(new PocketSphinxSpeechBackend(std::move(modelFolder)));
}

PocketSphinxSpeechBackend::PocketSphinxSpeechBackend(QString modelFolder)
    : m_modelFolder(std::move(modelFolder)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.speech.recognition"))),
      m_decoder(std::make_unique<Decoder>())
{
}

PocketSphinxSpeechBackend::~PocketSphinxSpeechBackend()
{
    m_running.store(false);
    m_queue.reset();  // drains the decoding work before the decoder goes
}

void PocketSphinxSpeechBackend::onQueue(std::function<void()> work)
{
    // The count ends once the work has returned and let go of the backend
    // (whose last share it may hold).
    m_queue->async([counted = WorkInFlight::Counted(), work = std::move(work)] { work(); });
}

bool PocketSphinxSpeechBackend::isAvailable() const
{
    return QFileInfo(m_modelFolder + QStringLiteral("/en-us/mdef")).isFile()
           && QFileInfo(m_modelFolder + QStringLiteral("/cmudict-en-us.dict")).isFile();
}

std::pair<bool, std::optional<QString>> PocketSphinxSpeechBackend::authorizationAnswer(int status)
{
    if (status == kAuthorized)
        return {true, std::nullopt};
    return {false, QStringLiteral("Speech recognition not authorised.")};
}

void PocketSphinxSpeechBackend::requestAuthorization(std::function<void(bool, std::optional<QString>)> completion)
{
    const QString folder = m_modelFolder;
    QThreadPool::globalInstance()->start([folder, completion = std::move(completion)]() mutable {
        const bool model = QFileInfo(folder + QStringLiteral("/en-us/mdef")).isFile()
            && QFileInfo(folder + QStringLiteral("/cmudict-en-us.dict")).isFile();
        const int status = model ? kAuthorized : kDenied;
        runOnMain([status, completion = std::move(completion)] {
            if (!completion)
                return;
            const auto [granted, message] = authorizationAnswer(status);
            completion(granted, message);
        });
    });
}

QString PocketSphinxSpeechBackend::callGrammar(const QStringList& contextual,
                                               const std::function<bool(const QString&)>& known)
{
    QSet<QString> used;
    auto alternatives = [&](const QStringList& phrases) {
        QStringList kept;
        for (const QString& phrase : phrases) {
            const QStringList words = phrase.split(u' ');
            if (std::all_of(words.begin(), words.end(), known)) {
                kept.append(phrase);
                for (const QString& word : words)
                    used.insert(word);
            }
        }
        return kept;
    };
    const QStringList commands = alternatives(callCommandWords());
    const QStringList departments = alternatives(departmentPhrases());
    const QStringList units = alternatives(unitWords());
    const QStringList zeros = alternatives(zeroWords());
    const QStringList teens = alternatives(teenWords());
    const QStringList tens = alternatives(tensWords());
    const bool hundred = known(QStringLiteral("hundred"));
    if (hundred)
        used.insert(QStringLiteral("hundred"));
    // <below100> as alternatives of the known word groups.
    QStringList below100;
    if (!units.isEmpty())
        below100.append(QStringLiteral("<unit>"));
    below100.append(zeros);
    if (!teens.isEmpty())
        below100.append(QStringLiteral("<teen>"));
    if (!tens.isEmpty())
        below100.append(units.isEmpty() ? QStringLiteral("<tens>") : QStringLiteral("<tens> [<unit>]"));
    const bool hasNumbers = !below100.isEmpty();
    QStringList extras;
    for (const QString& raw : contextual) {
        const QString word = raw.trimmed().toLower();
        if (isPlainWord(word) && !used.contains(word) && known(word)) {
            used.insert(word);
            extras.append(word);
        }
    }
    QString g = QStringLiteral("#JSGF V1.0;\ngrammar calls;\n");
    g += extras.isEmpty() ? QStringLiteral("public <utterance> = <call>+;\n")
                          : QStringLiteral("public <utterance> = (<call> | <extra>)+;\n");
    QStringList forms{QStringLiteral("<command>")};
    if (!departments.isEmpty() && hasNumbers) {
        forms = {QStringLiteral("<command> [<department>] [<number>]"),
                 QStringLiteral("<department> [<number>] <command>"), QStringLiteral("<number> <command>")};
    } else if (!departments.isEmpty()) {
        forms = {QStringLiteral("<command> [<department>]"), QStringLiteral("<department> <command>")};
    }
    g += QStringLiteral("<call> = %1;\n").arg(forms.join(QStringLiteral(" | ")));
    g += QStringLiteral("<command> = %1;\n").arg(commands.join(QStringLiteral(" | ")));
    if (!departments.isEmpty())
        g += QStringLiteral("<department> = %1;\n").arg(departments.join(QStringLiteral(" | ")));
    if (hasNumbers) {
        if (!hundred)
            g += QStringLiteral("<number> = <below100>;\n");
        else if (units.isEmpty())
            g += QStringLiteral("<number> = <below100> | hundred [<below100>];\n");
        else
            g += QStringLiteral("<number> = <below100> | [<unit>] hundred [<below100>];\n");
        g += QStringLiteral("<below100> = %1;\n").arg(below100.join(QStringLiteral(" | ")));
        if (!units.isEmpty())
            g += QStringLiteral("<unit> = %1;\n").arg(units.join(QStringLiteral(" | ")));
        if (!teens.isEmpty())
            g += QStringLiteral("<teen> = %1;\n").arg(teens.join(QStringLiteral(" | ")));
        if (!tens.isEmpty())
            g += QStringLiteral("<tens> = %1;\n").arg(tens.join(QStringLiteral(" | ")));
    }
    if (!extras.isEmpty())
        g += QStringLiteral("<extra> = %1;\n").arg(extras.join(QStringLiteral(" | ")));
    return g;
}

void PocketSphinxSpeechBackend::startRecognition(const QStringList& contextual)
{
    const int generation = ++m_generation;
    m_running.store(true);
    std::weak_ptr<PocketSphinxSpeechBackend> weak = weak_from_this();
    onQueue([this, weak, generation, contextual] {
        auto self = weak.lock();
        if (!self || m_generation.load() != generation)
            return;
        Decoder& d = *m_decoder;
        if (!d.open(m_modelFolder)) {
            deliver(generation, QStringLiteral("The speech model in %1 could not be loaded.").arg(m_modelFolder),
                    false, true);
            return;
        }
        d.endUtterance();
        const QString jsgf = callGrammar(contextual, [&d](const QString& word) { return d.knows(word); });
        if (ps_set_jsgf_string(d.ps, kSearchName, jsgf.toUtf8().constData()) < 0 || ps_set_search(d.ps, kSearchName) < 0) {
            deliver(generation, QStringLiteral("The speech recogniser refused its call grammar."), false, true);
            return;
        }
        d.generation = generation;
        d.inUtterance = ps_start_utt(d.ps) >= 0;
    });
}

void PocketSphinxSpeechBackend::append(const AudioBuffer& buffer)
{
    if (!m_running.load() || buffer.isEmpty())
        return;
    const int generation = m_generation.load();
    std::weak_ptr<PocketSphinxSpeechBackend> weak = weak_from_this();
    onQueue([this, weak, generation, buffer] {
        auto self = weak.lock();
        if (!self || m_generation.load() != generation)
            return;
        Decoder& d = *m_decoder;
        if (!d.ps || d.generation != generation || !d.inUtterance)
            return;
        const std::vector<int16> samples = d.convert(buffer);
        if (samples.empty())
            return;
        ps_process_raw(d.ps, samples.data(), samples.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(d.ps) != 0;
        const QString hypothesis = d.hypothesis();
        // The decoder's best path mid-utterance flickers ("l x go" for a
        // moment before "l x four go"); a partial result is reported once it
        // has held for a short stretch of sound.
        if (hypothesis != d.candidate) {
            d.candidate = hypothesis;
            d.candidateSamples = 0;
        }
        d.candidateSamples += std::int64_t(samples.size());
        if (!hypothesis.isEmpty() && hypothesis != d.lastHypothesis && d.candidateSamples >= kStableSamples) {
            d.lastHypothesis = hypothesis;
            deliver(generation, hypothesis, false, false);
        }
        if (d.wasInSpeech && !inSpeech) {
            ps_end_utt(d.ps);
            d.inUtterance = false;
            const QString finalText = d.hypothesis();
            if (!finalText.isEmpty())
                deliver(generation, finalText, true, false);
            d.lastHypothesis.clear();
            d.candidate.clear();
            d.candidateSamples = 0;
            d.inUtterance = ps_start_utt(d.ps) >= 0;
            d.wasInSpeech = false;
            return;
        }
        d.wasInSpeech = inSpeech;
    });
}

void PocketSphinxSpeechBackend::stopRecognition()
{
    m_running.store(false);
    const int generation = ++m_generation;
    std::weak_ptr<PocketSphinxSpeechBackend> weak = weak_from_this();
    onQueue([this, weak, generation] {
        auto self = weak.lock();
        if (!self || m_generation.load() != generation || !m_decoder->ps)
            return;
        m_decoder->endUtterance();
        m_decoder->generation = -1;
    });
}

void PocketSphinxSpeechBackend::deliver(int generation, const QString& text, bool isFinal, bool isError)
{
    std::weak_ptr<PocketSphinxSpeechBackend> weak = weak_from_this();
    runOnMain([weak, generation, text, isFinal, isError] {
        auto self = weak.lock();
        if (!self || self->m_generation.load() != generation)
            return;
        if (isError)
            self->reportError(text, false);
        else
            self->reportTranscript(text, isFinal);
    });
}

}  // namespace corvallet
