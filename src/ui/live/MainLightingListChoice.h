#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace corvallet {

// A candidate for the show's main lighting cue list: grandMA3 sequence numbers
// or Eos cue list numbers. A plain value; the lighting list prompt keeps one
// queued while the take it belongs to is still running.
struct MainLightingListChoice {
    enum class Console { ma3, eos };

    Console console = Console::eos;
    QList<int> numbers;

    static MainLightingListChoice ma3(QList<int> sequences) { return {Console::ma3, std::move(sequences)}; }
    static MainLightingListChoice eos(QList<int> lists) { return {Console::eos, std::move(lists)}; }

    // "ma3:" or "eos:" and the numbers in their order joined by ",", e.g.
    // "eos:1,2"; an empty list gives "eos:" alone.
    QString id() const;

    bool operator==(const MainLightingListChoice&) const = default;
};

}  // namespace corvallet
