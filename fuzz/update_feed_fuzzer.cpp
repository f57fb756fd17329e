// The software update feed as a check reads it: the newest allowed item newer
// than this build. What it offers is newer than the build, on an https page,
// of an allowed channel; a wider set of channels never offers less.
#include "FuzzSupport.h"

#include "account/SoftwareUpdater.h"

using namespace corvallet;

namespace {

void check(const SoftwareUpdater::Result& result, const QSet<QString>& allowed, const QVersionNumber& current)
{
    if (result.offer && result.failure)
        std::abort();
    if (!result.offer)
        return;
    const SoftwareUpdater::Offer& offer = *result.offer;
    if (QVersionNumber::compare(offer.version, current) <= 0 || offer.downloadPage.scheme() != QLatin1String("https"))
        std::abort();
    if (offer.channel != QLatin1String("stable") && !allowed.contains(offer.channel))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    for (const QVersionNumber& current : {QVersionNumber(0), QVersionNumber(1, 4, 2)}) {
        const QSet<QString> stable = SoftwareUpdater::allowedChannels(SoftwareUpdater::Channel::stable);
        const QSet<QString> alpha = SoftwareUpdater::allowedChannels(SoftwareUpdater::Channel::alpha);
        const SoftwareUpdater::Result narrow = SoftwareUpdater::readFeed(input, stable, current);
        const SoftwareUpdater::Result wide = SoftwareUpdater::readFeed(input, alpha, current);
        check(narrow, stable, current);
        check(wide, alpha, current);
        if (narrow.failure.has_value() != wide.failure.has_value())
            std::abort();
        if (narrow.offer && (!wide.offer || QVersionNumber::compare(wide.offer->version, narrow.offer->version) < 0))
            std::abort();
    }
    return 0;
}
