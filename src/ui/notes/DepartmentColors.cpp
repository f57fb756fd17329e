/*
 * Converts between colour text and QColor, and finds a department's colour by trying the given
 * table, then the open project's table, then a fixed palette colour. The project's table is read
 * at each call, so a result reflects the choices of that moment. Text that cannot be read becomes
 * grey where it is found and does not pass on to the next source.
 */
#include "ui/notes/DepartmentColors.h"

#include "shared-client/HexColor.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

bool departmentColorIsBlank(const QString& text)
{
    // Empty text skips the loop and counts as blank too.
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

}  // namespace

QColor colorFromHexString(QStringView text)
{
    return CorvalletKit::colorFromHex(text).value_or(Palette::gray());
}

std::optional<QString> hexStringFromColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    const auto byte = [](float component) {
        // Rounds to the nearest value instead of cutting off: 0.5 gives about 127.5 and so 128,
        // written as 80. The clamp keeps each component within two digits.
        return std::clamp(static_cast<int>(std::lround(component * 255.0f)), 0, 255);
    };
    return QStringLiteral("#%1%2%3")
        .arg(byte(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.blueF()), 2, 16, QLatin1Char('0'));
}

QColor builtInColor(NoteCategory category)
{
    switch (category) {
    case NoteCategory::cast: return Palette::pink();
    case NoteCategory::lighting: return Palette::yellow();
    case NoteCategory::sound: return Palette::green();
    case NoteCategory::video: return Palette::blue();
    case NoteCategory::automation: return Palette::purple();
    case NoteCategory::pyro: return Palette::red();
    case NoteCategory::specialEffects: return Palette::mint();
    case NoteCategory::stageManagement: return Palette::accentBlue();
    case NoteCategory::props: return Palette::brown();
    case NoteCategory::wardrobe: return Palette::cyan();
    case NoteCategory::scenic: return Palette::indigo();
    case NoteCategory::general: return Palette::secondary();
    }
    // Reached only by a value outside the enumerators, as a cast can make.
    return Palette::secondary();
}

QColor resolvedColor(NoteCategory category, const QMap<QString, QString>& colors)
{
    const QString id = rawValue(category);
    const auto own = colors.constFind(id);
    // Only a missing or blank entry moves on to the project; other unreadable text ends here as
    // grey.
    if (own != colors.constEnd() && !departmentColorIsBlank(*own))
        return colorFromHexString(*own);
    // The project's entry counts even when blank: it was set, and reads grey.
    const QMap<QString, QString> project = DepartmentTables::colors();
    const auto shared = project.constFind(id);
    if (shared != project.constEnd())
        return colorFromHexString(*shared);
    return builtInColor(category);
}

QColor departmentColor(NoteCategory category)
{
    // The empty table skips the first step, leaving the project's entry and the built-in colour.
    return resolvedColor(category, {});
}

}  // namespace corvallet
