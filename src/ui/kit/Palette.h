#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace corvallet {

// The application's colours. The interface is always dark, so the "system"
// colours are the platform's dark-appearance values. Every accessor returns the
// same value for the life of the process and is safe to call from any thread
// (overlay burn-in and PDF drawing read colours off the GUI thread).
class Palette {
public:
    // Brand accent, sRGB 59/110/246 (#3B6EF6). `accentBlue` is the same colour.
    static QColor accent();
    static QColor accentBlue() { return accent(); }

    // Neutral tints of the shared table.
    static QColor black();
    static QColor gray10();       // opaque white level 0.1
    static QColor white10();      // white at 10 %
    static QColor white62();      // white at 62 %
    static QColor white92();      // white at 92 %
    static QColor secondary45();  // the secondary foreground at 45 %

    // System colours (dark appearance).
    static QColor red();
    static QColor orange();
    static QColor yellow();
    static QColor green();
    static QColor mint();
    static QColor teal();
    static QColor cyan();
    static QColor blue();
    static QColor indigo();
    static QColor purple();
    static QColor pink();
    static QColor brown();
    static QColor gray();
    static QColor white();

    // Foreground hierarchy ("primary", "secondary", "tertiary", "quaternary"
    // styles) and surfaces.
    static QColor primary();
    static QColor secondary();
    static QColor tertiary();
    static QColor quaternary();
    static QColor separator();
    static QColor windowBackground();
    static QColor controlBackground();
    static QColor controlFill();
    static QColor selection();

    // A colour by its system name ("red", "mint", "secondary", "accent", "gray"
    // or "grey", ...), case-insensitive; none for an unknown name.
    static std::optional<QColor> named(const QString& name);

    // `color` with its alpha multiplied by `opacity` (SwiftUI's
    // `.opacity(x)` applied to a colour).
    static QColor withOpacity(const QColor& color, qreal opacity);

    // The colour as a style sheet value: "rgba(r, g, b, a)" with the alpha
    // between 0 and 1 to three decimals.
    static QString cssRgba(const QColor& color);
};

}  // namespace corvallet
