/*
 * Rebuilds cue numbers as plain decimal text for console commands. A cue's recorded text is
 * checked character by character, parsed, and then written anew by the numeric overload, so both
 * sources go through the same range check and the same formatting.
 */
#include "osc/ConsoleCommandText.h"

#include "foundation/NumberText.h"
#include "model/RecordText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace corvallet::ConsoleCommandText {

std::optional<QString> cueNumber(double number)
{
    if (!std::isfinite(number) || number < 0 || number > maxCueNumber)
        return std::nullopt;
    const QString g = formatG(number == 0 ? 0.0 : number);  // no "-0"
    if (!g.contains(QLatin1Char('e')))
        return g;
    // Reached when the short form has an exponent, which a console would not read as a cue number.
    // Fixed format writes the shortest plain digits instead: 1e9 becomes "1000000000".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

std::optional<QString> cueNumber(const CueEvent& cue)
{
    if (cue.cueNumberText) {
        const QString text = cue.cueNumberText->trimmed();
        if (!text.isEmpty()) {
            // Digits, with at most one "." between digits.
            const qsizetype dot = text.indexOf(QLatin1Char('.'));
            // "5.1" and "12" pass; ".5", "5." and "1.2.3" do not, nor does a sign, as the loop
            // below admits digits alone.
            bool plain = text.size() <= 32 && dot != 0 && dot != text.size() - 1
                         && (dot < 0 || text.indexOf(QLatin1Char('.'), dot + 1) < 0);
            for (qsizetype i = 0; plain && i < text.size(); ++i)
                plain = i == dot || (text[i] >= u'0' && text[i] <= u'9');
            // A text that is present but not plain gives nothing; falling back to cueNumber here
            // could send a different cue from the one the text names.
            if (!plain)
                return std::nullopt;
            const auto value = parseFiniteDouble(text);
            if (!value)
                return std::nullopt;
            return cueNumber(*value);
        }
    }
    return cueNumber(cue.cueNumber);
}

bool isListNumber(qint64 number)
{
    return number >= 1 && number <= 1000000;
}

}  // namespace corvallet::ConsoleCommandText
