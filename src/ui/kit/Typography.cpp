/*
 * Builds the application's fonts in two stages: registerFonts() loads the Inter files into Qt's
 * font database, and the font functions then ask for a family by name through makeFont().
 * Registration has to come first, because naming a family loads nothing and Qt substitutes another
 * font for one it does not know. Text styles map to a pixel size and a weight and end in
 * systemFont().
 */
#include "Typography.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <cmath>

namespace corvallet {

namespace {
QMutex& registrationMutex()
{
    static QMutex mutex;
    return mutex;
}

// Maps a face name to the id Qt gave it; touched only while registrationMutex() is held.
QHash<QString, int>& registeredFaces()
{
    static QHash<QString, int> faces;
    return faces;
}

QFont makeFont(const QString& family, qreal size, QFont::Weight weight)
{
    QFont f(family);
    // QFont needs a whole pixel size above zero, so 12.5 becomes 13 and 0.3 becomes 1 rather than
    // 0.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(weight);
    f.setStyleHint(QFont::SansSerif);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}
}  // namespace

QString Typography::defaultFontFolder()
{
    return QStringLiteral("/usr/share/fonts/opentype/inter");
}

// Returns how many of the four faces are registered afterwards, counting those from earlier calls,
// so 4 means the full set. A face that fails is logged and left out of the map, so a later call
// tries it again, perhaps with another folder.
int Typography::registerFonts(const QString& folder)
{
    const QString dir = folder.isEmpty() ? defaultFontFolder() : folder;
    static const QStringList faces = {QStringLiteral("Inter-Regular"), QStringLiteral("Inter-SemiBold"),
                                      QStringLiteral("Inter-Bold"), QStringLiteral("Inter-ExtraBold")};
    QMutexLocker lock(&registrationMutex());
    int count = 0;
    for (const QString& face : faces) {
        // The check goes by face name alone: a face already loaded is not loaded again from a
        // different folder.
        if (registeredFaces().contains(face)) {
            ++count;
            continue;
        }
        // The faces are named after ".ttf" files; Debian ships them as ".otf".
        QString path;
        // The ".otf" file wins where both exist.
        for (const QString& ext : {QStringLiteral(".otf"), QStringLiteral(".ttf")}) {
            const QString candidate = QDir(dir).filePath(face + ext);
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            qWarning("Typography: font face %s not found in %s", qPrintable(face), qPrintable(dir));
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qWarning("Typography: could not register %s", qPrintable(path));
            continue;
        }
        registeredFaces().insert(face, id);
        ++count;
    }
    return count;
}

// Folds the weights onto the four registered faces: Medium shares SemiBold, Heavy shares ExtraBold
// with Black, and the weights lighter than Medium get Regular.
QString Typography::interFaceName(Weight weight)
{
    switch (weight) {
    case Weight::Black:
    case Weight::Heavy:
        return QStringLiteral("Inter-ExtraBold");
    case Weight::Bold:
        return QStringLiteral("Inter-Bold");
    case Weight::Semibold:
    case Weight::Medium:
        return QStringLiteral("Inter-SemiBold");
    default:
        return QStringLiteral("Inter-Regular");
    }
}

// Asks for the weight of the chosen face, not the one passed in: Medium gives DemiBold here, while
// systemFont() asks for QFont::Medium and leaves the match to Qt.
QFont Typography::interFont(qreal size, Weight weight)
{
    const QString face = interFaceName(weight);
    QFont::Weight w = QFont::Normal;
    if (face == QLatin1String("Inter-ExtraBold"))
        w = QFont::ExtraBold;
    else if (face == QLatin1String("Inter-Bold"))
        w = QFont::Bold;
    else if (face == QLatin1String("Inter-SemiBold"))
        w = QFont::DemiBold;
    return makeFont(familyName(), size, w);
}

QFont::Weight Typography::qtWeight(Weight weight)
{
    switch (weight) {
    case Weight::UltraLight: return QFont::ExtraLight;
    case Weight::Thin: return QFont::Thin;
    case Weight::Light: return QFont::Light;
    case Weight::Regular: return QFont::Normal;
    case Weight::Medium: return QFont::Medium;
    case Weight::Semibold: return QFont::DemiBold;
    case Weight::Bold: return QFont::Bold;
    case Weight::Heavy: return QFont::ExtraBold;
    case Weight::Black: return QFont::Black;
    }
    // Reached only by a value that none of the cases names.
    return QFont::Normal;
}

QFont Typography::systemFont(qreal size, Weight weight)
{
    return makeFont(familyName(), size, qtWeight(weight));
}

qreal Typography::pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle: return 26;
    case TextStyle::Title: return 22;
    case TextStyle::Title2: return 17;
    case TextStyle::Title3: return 15;
    case TextStyle::Headline: return 13;
    case TextStyle::Body: return 13;
    case TextStyle::Callout: return 12;
    case TextStyle::Subheadline: return 11;
    case TextStyle::Footnote: return 10;
    case TextStyle::Caption: return 10;
    case TextStyle::Caption2: return 10;
    }
    return 13;
}

QFont Typography::font(TextStyle style, Weight weight)
{
    return systemFont(pixelSize(style), weight);
}

QFont Typography::font(TextStyle style)
{
    // Headline and Body are both 13 pixels, so the weight is what sets them apart.
    return font(style, style == TextStyle::Headline ? Weight::Semibold : Weight::Regular);
}

QFont Typography::monospacedFont(qreal size, Weight weight)
{
    QFont f = makeFont(monospacedFamilyName(), size, qtWeight(weight));
    // Replaces the sans-serif hint from makeFont(), so that a missing family falls back to a
    // fixed-width font.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

QFont Typography::monospacedDigitFont(qreal size, Weight weight)
{
    // Whether the installed Inter has tabular figures by default is a property
    // of the font build; measure once instead of assuming.
    static const bool interDigitsTabular = [] {
        // The answer is kept for the rest of the run, so the fonts must be registered before the
        // first call; otherwise a substitute font is what gets measured. In proportional figures
        // the 1 is usually narrower than the 0 and the 8, which is why it is the one compared.
        const QFontMetricsF metrics(makeFont(familyName(), 20, QFont::Normal));
        const qreal one = metrics.horizontalAdvance(QLatin1Char('1'));
        return qAbs(one - metrics.horizontalAdvance(QLatin1Char('0'))) < 0.01
            && qAbs(one - metrics.horizontalAdvance(QLatin1Char('8'))) < 0.01;
    }();
    if (interDigitsTabular)
        return systemFont(size, weight);
    return monospacedFont(size, weight);
}

double measuredTextWidth(const QString& text, const QFont& font)
{
    // Rounded up so that a box of this width is not narrower than the text: 41.2 gives 42.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace corvallet
