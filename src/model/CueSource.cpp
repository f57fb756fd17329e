#include "model/CueSource.h"

#include <array>

namespace corvallet {

namespace {

struct SourceRow {
    CueSource source;
    const char* raw;
    const char* display;
};

constexpr std::array<SourceRow, 13> kSourceRows{{
    {CueSource::grandMA3, "grandMA3", "GrandMA3"},
    {CueSource::grandMA2, "grandMA2", "GrandMA2"},
    {CueSource::eos, "eos", "ETC Eos"},
    {CueSource::qlab, "qlab", "QLab"},
    {CueSource::millumin, "millumin", "Millumin"},
    {CueSource::pixera, "pixera", "Pixera"},
    {CueSource::disguise, "disguise", "disguise"},
    {CueSource::mediaServer, "mediaServer", "Media Server"},
    {CueSource::audioConsole, "audioConsole", "Audio Console"},
    {CueSource::theatreMix, "theatreMix", "TheatreMix"},
    {CueSource::automation, "automation", "Automation"},
    {CueSource::psn, "psn", "PSN"},
    {CueSource::unknown, "unknown", "Unknown"},
}};

const SourceRow& sourceRowOf(CueSource source)
{
    return kSourceRows[static_cast<size_t>(source)];
}

}  // namespace

const QList<CueSource>& allCueSources()
{
    static const QList<CueSource> all = [] {
        QList<CueSource> list;
        for (const auto& row : kSourceRows)
            list.append(row.source);
        return list;
    }();
    return all;
}

QString rawValue(CueSource source)
{
    return QString::fromLatin1(sourceRowOf(source).raw);
}

std::optional<CueSource> cueSourceFromRawValue(QStringView text)
{
    for (const auto& row : kSourceRows) {
        if (text == QLatin1String(row.raw))
            return row.source;
    }
    return std::nullopt;
}

CueSource cueSourceFromStoredText(QStringView text)
{
    return cueSourceFromRawValue(text).value_or(CueSource::unknown);
}

QString displayName(CueSource source)
{
    return QString::fromLatin1(sourceRowOf(source).display);
}

}  // namespace corvallet
