#pragma once

#include <QString>

#include <algorithm>
#include <chrono>

namespace corvallet {

// How long a notice that goes by itself (a toast) stays up so that a person
// looking elsewhere can still read it: 4 s at the least, a second more for
// every 15 characters past the first 30, at most 10 s.
inline std::chrono::milliseconds readingTime(const QString& text)
{
    constexpr qsizetype kAtOnce = 30;
    constexpr qsizetype kPerSecond = 15;
    const qsizetype extra = text.size() > kAtOnce ? (text.size() - kAtOnce + kPerSecond - 1) / kPerSecond : 0;
    return std::chrono::milliseconds(std::min<qsizetype>(4 + extra, 10) * 1000);
}

}  // namespace corvallet
