#pragma once

// Numbers read from text without the process locale (Qt sets it from the
// environment, so strtol/strtod would read "1,5" in some locales).

#include <QStringView>

#include <QtGlobal>

#include <optional>

namespace corvallet {

// A whole decimal number: an optional "+" or "-", then ASCII digits only; no
// spaces. None for anything else and for values outside 64 bits.
std::optional<qint64> parseInteger(QStringView text);

// A finite decimal number in the C locale ("1.5", "-2", "1e3", "+.5"); no
// spaces, no "inf" or "nan". None for anything else and on overflow.
std::optional<double> parseFiniteDouble(QStringView text);

// The same text as parseFiniteDouble plus "inf", "infinity" and "nan" (any
// case, signed), read the way strtod reads them: a value too large for a
// double becomes an infinity of its sign, one too small becomes 0.
std::optional<double> parseDouble(QStringView text);

}  // namespace corvallet
