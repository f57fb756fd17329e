#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace corvallet {

// A question waiting to be asked: which of several grandMA3 sequences or Eos
// cue lists seen in a take is the main show list. The numbers are ascending
// without repeats; the signature ("ma3:101,102", "eos:1,2,5") identifies it.
struct MainLightingListChoice {
    enum class Console { ma3, eos };

    Console console = Console::eos;
    QList<int> numbers;

    static MainLightingListChoice ma3(QList<int> sequences) { return {Console::ma3, std::move(sequences)}; }
    static MainLightingListChoice eos(QList<int> lists) { return {Console::eos, std::move(lists)}; }

    QString id() const { return signature(console, numbers); }
    static QString prefix(Console console);
    static QString signature(Console console, const QList<int>& numbers);

    bool operator==(const MainLightingListChoice&) const = default;
};

}  // namespace corvallet
