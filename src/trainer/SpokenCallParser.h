#pragma once

#include "model/CallType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// One call heard in a transcript: the fields of a trainee's press.
struct SpokenCall {
    CallType type = CallType::lx;
    bool isStandby = false;
    std::optional<double> cueNumber;
    double time = 0;  // playback time of the call, seconds

    bool operator==(const SpokenCall&) const = default;
};

// Turns the running transcript of a trainee calling a show ("LX 4 go",
// "standby fly twelve") into calls. The recogniser repeats the whole
// utterance with every partial result, so the n-th call word of an utterance
// fires once, the first time a transcript holds it with what completes it
// (its department, and a standby's number) or a later call word, and never
// again; a final transcript fires what is left and closes the utterance. The department of the last
// call carries over to a bare "go". Main thread only; no locks.
class SpokenCallParser {
public:
    struct Heard {
        SpokenCall call;
        QString label;  // "LX 4 GO", "Fly 12.5 STBY", "Media GO"
    };

    // The calls new in this transcript, in order. `playbackTime` time-stamps
    // each (0.35 s earlier, never below 0).
    QList<Heard> handleTranscript(const QString& text, bool isFinal, const std::function<double()>& playbackTime);

    // A new listening period: the count of handled call words restarts.
    void resetUtterance()
    {
        m_emittedTokens = 0;
        m_pendingTime.reset();
    }
    // Listening stopped: the carried-over department is forgotten.
    void disarm() { m_armedType.reset(); }

    int emittedTokens() const { return m_emittedTokens; }
    std::optional<CallType> armedType() const { return m_armedType; }

    // Lower-cased tokens, split at spaces and commas.
    static QStringList tokens(const QString& text);
    // The department and number of the call word at `index`, from up to four
    // tokens either side of it.
    static std::pair<std::optional<CallType>, std::optional<double>> parseCall(qsizetype index,
                                                                               const QStringList& tokens);
    static std::optional<CallType> callType(const QString& word);
    // Every number in the tokens summed ("twenty one" 21, "two hundred five"
    // 205); none when no number was seen.
    static std::optional<double> parseCueNumber(const QStringList& tokens);
    // Levenshtein distance over grapheme clusters.
    static int editDistance(const QString& a, const QString& b);
    static QString label(const SpokenCall& call);

private:
    int m_emittedTokens = 0;
    std::optional<CallType> m_armedType;
    std::optional<double> m_pendingTime;  // when the waiting call word was first heard
};

}  // namespace corvallet
