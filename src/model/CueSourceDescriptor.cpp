/*
 * Keeps one constant row per cue source and hands it out by enum value. Each row's position is its
 * source's enum value, which makes the lookup a plain index, and the checks below stop the build
 * when the order or size is off. The first text of a row is the one stored in documents, so
 * changing it would make saved cues read as unknown.
 */
#include "model/CueSourceDescriptor.h"

#include <array>

namespace corvallet {

namespace {

using F = CueSourceFamily;

// In the enum's order.
constexpr std::array<CueSourceDescriptor, 13> kDescriptors{{
    {CueSource::grandMA3, "grandMA3", "GrandMA3", "MA3", 0xFFFFFF, 0x000000, F::lighting, "lighting"},
    {CueSource::grandMA2, "grandMA2", "GrandMA2", "MA2", 0xFFD94D, 0x806600, F::lighting, "lighting"},
    {CueSource::eos, "eos", "ETC Eos", "EOS", 0x00A6E6, 0x007AFF, F::lighting, "lighting"},
    {CueSource::qlab, "qlab", "QLab", "QLAB", 0x6B4EFF, 0xAF52DE, F::media, "sound"},
    {CueSource::millumin, "millumin", "Millumin", "MILY", 0x1AA1FF, 0x007AFF, F::media, "video"},
    {CueSource::pixera, "pixera", "Pixera", "PIX", 0xD4AD36, 0x8C700D, F::media, "video"},
    {CueSource::disguise, "disguise", "disguise", "D3", 0xFFFFFF, 0x000000, F::media, "video"},
    {CueSource::mediaServer, "mediaServer", "Media Server", "MEDIA", 0xFFD60A, 0xFF9500, F::media, "video"},
    {CueSource::audioConsole, "audioConsole", "Audio Console", "AUDIO", 0x4DCCBF, 0x30B0C7, F::audio, "sound"},
    {CueSource::theatreMix, "theatreMix", "TheatreMix", "TMIX", 0x4DCCBF, 0x30B0C7, F::audio, "sound"},
    {CueSource::automation, "automation", "Automation", "AUTO", 0x32D74B, 0x34C759, F::automation, "automation"},
    {CueSource::psn, "psn", "PSN", "PSN", 0x5AC8F5, 0x32ADE6, F::position, "automation"},
    {CueSource::unknown, "unknown", "Unknown", "", 0x98989D, 0x3C3C43, F::lighting, "lighting"},
}};

// A row short would leave a zero-filled entry at the end, whose source reads as grandMA3 and so
// fails this check.
constexpr bool inEnumOrder()
{
    for (std::size_t i = 0; i < kDescriptors.size(); ++i) {
        if (static_cast<std::size_t>(kDescriptors[i].source) != i)
            return false;
    }
    return true;
}
static_assert(inEnumOrder(), "one descriptor per cue source, in the enum's order");
// unknown has the value 12, so 13 rows are needed.
static_assert(kDescriptors.size() == static_cast<std::size_t>(CueSource::unknown) + 1);

}  // namespace

QString rawValue(CueSourceFamily family)
{
    switch (family) {
    case F::lighting: return QStringLiteral("lighting");
    case F::media: return QStringLiteral("media");
    case F::audio: return QStringLiteral("audio");
    case F::automation: return QStringLiteral("automation");
    case F::position: return QStringLiteral("position");
    }
    // A value outside the enum counts as lighting, the same family as the row of unknown.
    return QStringLiteral("lighting");
}

const CueSourceDescriptor& descriptorOf(CueSource source)
{
    const auto index = static_cast<std::size_t>(source);
    // A negative value turns into a huge index in the cast, so one upper bound covers both ends:
    // -1 and 99 alike give the last row, unknown. The reference points into the constant table and
    // stays valid for the whole run.
    return kDescriptors[index < kDescriptors.size() ? index : kDescriptors.size() - 1];
}

}  // namespace corvallet
