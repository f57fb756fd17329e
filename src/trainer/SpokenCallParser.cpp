/*
 * Finds calls in a growing transcript. The text is cut into lower-case tokens, each go or standby
 * is located, and up to four tokens either side of it supply a department and a cue number. Three
 * values carry over between transcripts: how many call words are already handled, the time the
 * waiting one was first heard, and the department of the last call. Partials of one utterance must
 * arrive in order, since a handled call word is known only by its position among the call words.
 */
#include "trainer/SpokenCallParser.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

constexpr double kCallLatency = 0.35;
// Tokens looked at on each side of a call word; handleTranscript also uses it to tell when later
// words can no longer enter a standby's window.
constexpr qsizetype kWindow = 4;

struct DepartmentWords {
    CallType type;
    QStringList words;
};

const QList<DepartmentWords>& departmentWords()
{
    // Entries must be lower case, because the lookup is case-sensitive and tokens() lowers its
    // text. "l.x." can match since only spaces and commas split tokens.
    static const QList<DepartmentWords> table{
        {CallType::lx,
         {"lx", "l.x.", "lighting", "light", "lights", "el", "elex", "ellex", "alex", "alec", "lex", "looks", "lux",
          "luxe", "elec", "elecs"}},
        {CallType::media, {"media", "q", "cue", "qlab", "queue", "video", "vid", "sound"}},
        {CallType::fly, {"fly", "flys", "flies", "automation", "auto", "bar", "truss", "lift", "scenery", "set"}},
    };
    return table;
}

const QHash<QString, double>& numberWords()
{
    // Sound-alikes count as numbers too, so "to" adds 2 and "for" adds 4 wherever they fall in the
    // window.
    static const QHash<QString, double> table{
        {"zero", 0},     {"oh", 0},        {"one", 1},       {"won", 1},        {"two", 2},       {"to", 2},
        {"too", 2},      {"three", 3},     {"four", 4},      {"for", 4},        {"five", 5},      {"six", 6},
        {"seven", 7},    {"eight", 8},     {"ate", 8},       {"nine", 9},       {"ten", 10},      {"eleven", 11},
        {"twelve", 12},  {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15},   {"sixteen", 16},  {"seventeen", 17},
        {"eighteen", 18}, {"nineteen", 19},
    };
    return table;
}

const QHash<QString, double>& tensWords()
{
    static const QHash<QString, double> table{
        {"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fifty", 50},
        {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90},
    };
    return table;
}

enum class CallWord { none, go, standby };

CallWord callWordAt(const QStringList& tokens, qsizetype i)
{
    const QString& token = tokens[i];
    if (token == u"go")
        return CallWord::go;
    if (token == u"standby" || token == u"warn")
        return CallWord::standby;
    // The two-word form is reported at "stand" only; "by" alone gives none, so the pair counts as
    // one call word.
    if (token == u"stand" && i + 1 < tokens.size() && tokens[i + 1] == u"by")
        return CallWord::standby;
    return CallWord::none;
}

// The whole token as a finite decimal number ("4.5", "12"); none otherwise.
std::optional<double> decimalNumber(const QString& token)
{
    QByteArray bytes = token.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars takes a leading minus but not a plus, so the plus is skipped here.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end || (*begin == '-' && begin + 1 == end))
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole token must be used up, so "4th" gives none. The finite check is needed because
    // from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QStringList graphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes the cluster begun at the previous one, so a letter with its combining
    // accent counts as one edit in editDistance.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

}  // namespace

QStringList SpokenCallParser::tokens(const QString& text)
{
    QStringList out;
    QString current;
    for (QChar c : text.toLower()) {
        if (c == u' ' || c == u',') {
            if (!current.isEmpty())
                out.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

std::optional<CallType> SpokenCallParser::callType(const QString& word)
{
    for (const DepartmentWords& entry : departmentWords()) {
        if (entry.words.contains(word))
            return entry.type;
    }
    // No exact match: one edit is enough, tried in this order. "flu" is two edits from "lx" but
    // one from "fly", so it gives fly; "ly" is one edit from both and gives lx.
    if (editDistance(word, QStringLiteral("lx")) < 2)
        return CallType::lx;
    if (editDistance(word, QStringLiteral("media")) < 2)
        return CallType::media;
    if (editDistance(word, QStringLiteral("fly")) < 2)
        return CallType::fly;
    return std::nullopt;
}

std::optional<double> SpokenCallParser::parseCueNumber(const QStringList& tokens)
{
    double total = 0;
    bool seen = false;
    for (QString token : tokens) {
        token.remove(u',');
        if (const auto value = decimalNumber(token)) {
            total += *value;
        } else if (const auto word = numberWords().constFind(token); word != numberWords().constEnd()) {
            total += *word;
        } else if (const auto tens = tensWords().constFind(token); tens != tensWords().constEnd()) {
            total += *tens;
        } else if (token == u"hundred") {
            // Multiplies the sum so far: "three hundred twenty" goes 3, 300, 320. With nothing
            // before it the word counts as 100.
            total = total == 0 ? 100 : total * 100;
        } else {
            continue;
        }
        seen = true;
    }
    // Keeps "no number heard" apart from a spoken zero, which returns 0.
    if (!seen)
        return std::nullopt;
    return total;
}

std::pair<std::optional<CallType>, std::optional<double>> SpokenCallParser::parseCall(qsizetype index,
                                                                                      const QStringList& tokens)
{
    // Cut to the list at both ends: with 7 tokens, index 5 gives tokens 1 to 6.
    const qsizetype first = std::max<qsizetype>(index - kWindow, 0);
    const qsizetype last = std::min<qsizetype>(index + kWindow, tokens.size() - 1);
    const QStringList window = tokens.mid(first, last - first + 1);
    std::optional<CallType> type;
    for (const QString& token : window) {
        if ((type = callType(token)))
            break;
    }
    return {type, parseCueNumber(window)};
}

int SpokenCallParser::editDistance(const QString& a, const QString& b)
{
    const QStringList left = graphemes(a);
    const QStringList right = graphemes(b);
    if (left.isEmpty())
        return int(right.size());
    if (right.isEmpty())
        return int(left.size());
    QList<int> previous(right.size() + 1);
    QList<int> current(right.size() + 1);
    // Row zero: building the first j clusters from nothing takes j insertions. Two rows are enough
    // because each row reads only itself and the one before.
    for (qsizetype j = 0; j <= right.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= left.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= right.size(); ++j) {
            const int substitution = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[right.size()];
}

QString SpokenCallParser::label(const SpokenCall& call)
{
    QString text = corvallet::label(call.type);
    if (call.cueNumber) {
        const double n = *call.cueNumber;
        text += u' ';
        constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
        // Whole numbers print as plain digits, where to_chars may pick an exponent (100000 becomes
        // 1e+05). The range test guards the cast, which is undefined outside qint64; 2^63 itself
        // does not fit, so the upper bound is exclusive.
        if (n == std::trunc(n) && n >= -kInt64Limit && n < kInt64Limit) {
            text += QString::number(qint64(n));
        } else {
            char buffer[64];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
            text += QString::fromLatin1(buffer, end - buffer);
        }
    }
    text += call.isStandby ? QStringLiteral(" STBY") : QStringLiteral(" GO");
    return text;
}

QList<SpokenCallParser::Heard> SpokenCallParser::handleTranscript(const QString& text, bool isFinal,
                                                                   const std::function<double()>& playbackTime)
{
    // Playback at 10 s gives 9.65, at 0.2 s gives 0; without a clock the time is 0.
    auto now = [&] {
        const double time = (playbackTime ? playbackTime() : 0.0) - kCallLatency;
        return time >= 0 ? time : 0.0;
    };
    QList<Heard> out;
    const QStringList words = tokens(text);
    QList<std::pair<qsizetype, CallWord>> callWords;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (const CallWord word = callWordAt(words, i); word != CallWord::none)
            callWords.append({i, word});
    }
    // m_emittedTokens counts call words, not tokens. If a partial comes back with fewer of them,
    // the loop does not run and the count stays.
    for (qsizetype k = m_emittedTokens; k < callWords.size(); ++k) {
        const auto [i, word] = callWords[k];
        auto [type, number] = parseCall(i, words);
        if (!type)
            type = m_armedType;
        // A partial transcript is still growing, and a standby's department
        // and number come after it ("standby fly twelve", where "two" is heard
        // on the way to "twelve"). So a call word without a department waits
        // for the end of the utterance; with one, a go goes at once and a
        // standby once its window is whole or a later call word follows. A
        // call word that waits keeps the time it was first heard.
        const bool windowWhole = i + kWindow < words.size();
        // In "standby fly twelve" the standby is token 0, so its window is whole from the fifth
        // token on and this three-token partial waits.
        const bool complete
            = isFinal || (type && (word == CallWord::go || windowWhole || k + 1 < callWords.size()));
        if (!complete) {
            if (!m_pendingTime)
                m_pendingTime = now();
            // Stopping here, rather than skipping ahead, keeps calls in spoken order and lets
            // m_pendingTime belong to one call word.
            break;
        }
        m_emittedTokens = int(k + 1);
        const double time = m_pendingTime.value_or(now());
        m_pendingTime.reset();
        // Only a final transcript gets here without a department, when none is carried over
        // either; the call word is then dropped.
        if (!type)
            continue;
        // Set inside the loop, so a later bare go in the same transcript can already use it.
        m_armedType = type;
        SpokenCall call{*type, word == CallWord::standby, number, time};
        out.append(Heard{call, label(call)});
    }
    // The next utterance counts from zero, while m_armedType stays until disarm().
    if (isFinal) {
        m_emittedTokens = 0;
        m_pendingTime.reset();
    }
    return out;
}

}  // namespace corvallet
