#pragma once

#include <QFont>
#include <QString>

namespace corvallet {

// Type of the interface: Inter for text (Debian's fonts-inter OpenType faces,
// registered for the process at start-up), DejaVu Sans Mono where a monospaced
// face is asked for. Sizes are device-independent pixels, so a point
// size is passed unchanged (fonts use setPixelSize).
class Typography {
public:
    // The platform's named text styles, at their macOS desktop sizes.
    enum class TextStyle {
        LargeTitle,   // 26
        Title,        // 22
        Title2,       // 17
        Title3,       // 15
        Headline,     // 13 semibold
        Body,         // 13
        Callout,      // 12
        Subheadline,  // 11
        Footnote,     // 10
        Caption,      // 10
        Caption2,     // 10
    };

    // Font weights by name. Medium, black and heavy are distinct so that
    // the Inter face rule below can tell them apart.
    enum class Weight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

    static QString familyName() { return QStringLiteral("Inter"); }
    static QString monospacedFamilyName() { return QStringLiteral("DejaVu Sans Mono"); }

    // Registers the Inter faces the interface names ("Inter-Regular",
    // "Inter-SemiBold", "Inter-Bold", "Inter-ExtraBold") with QFontDatabase from
    // `folder` (Debian's /usr/share/fonts/opentype/inter by default). Returns
    // how many faces were registered; a missing face is logged and left to the
    // platform's fallback. Registering twice does nothing more.
    static int registerFonts(const QString& folder = QString());
    static QString defaultFontFolder();

    // The shared face rule of the wordmark and other Inter text: black and heavy
    // take "Inter-ExtraBold", bold "Inter-Bold", semibold and medium
    // "Inter-SemiBold" (no medium face is registered), anything else
    // "Inter-Regular".
    static QString interFaceName(Weight weight);
    static QFont interFont(qreal size, Weight weight = Weight::Regular);

    // The interface's "system font" at a size and weight (Inter with the exact
    // weight, so medium stays medium).
    static QFont systemFont(qreal size, Weight weight = Weight::Regular);
    static QFont font(TextStyle style, Weight weight);
    static QFont font(TextStyle style);
    static qreal pixelSize(TextStyle style);

    static QFont monospacedFont(qreal size, Weight weight = Weight::Regular);
    // Digits of equal width (timecode, counters) in the interface face where the
    // face's figures are tabular, else in the monospaced face.
    static QFont monospacedDigitFont(qreal size, Weight weight = Weight::Regular);

    static QFont::Weight qtWeight(Weight weight);
};

// The width of `text` drawn in `font`, rounded up to the next whole point:
// what views use to size cue labels and badges. View code only (it uses the
// platform's font machinery).
double measuredTextWidth(const QString& text, const QFont& font);

}  // namespace corvallet
