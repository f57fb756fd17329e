/*
 * Times a one-frame encode and reduces it to an Outcome: whole milliseconds on success, or the
 * failing step's status and name. The test before a take builds on the plain run, adding a second
 * encode for a ProRes LT take. The virtual machine check reads /proc/cpuinfo and shares no state
 * with the encodes.
 */
#include "recording/EncoderHealthCheck.h"

#include "foundation/Clock.h"

#include <QFile>
#include <QList>

#include <cmath>

namespace corvallet {

QString EncoderHealthCheck::stageText(EncoderProbe::Stage stage)
{
    switch (stage) {
    case EncoderProbe::Stage::create:
        return QStringLiteral("create");
    case EncoderProbe::Stage::prepare:
        return QStringLiteral("prepare");
    case EncoderProbe::Stage::pixelbuf:
        return QStringLiteral("pixelbuf");
    case EncoderProbe::Stage::encode:
        return QStringLiteral("encode");
    case EncoderProbe::Stage::timeout:
        return QStringLiteral("timeout");
    case EncoderProbe::Stage::callback:
        return QStringLiteral("callback");
    }
    return {};
}

EncoderHealthCheck::Outcome EncoderHealthCheck::run(int width, int height)
{
    return run(width, height, EncoderProbe::Options());
}

EncoderHealthCheck::Outcome EncoderHealthCheck::run(int width, int height, const EncoderProbe::Options& options)
{
    // The time covers the whole encodeOneFrame call, and trunc drops the fraction: 0.0459 s gives
    // 45 ms, and a run under a millisecond gives 0.
    const double start = monotonicSeconds();
    const EncoderProbe::Result result = EncoderProbe::encodeOneFrame(width, height, options);
    if (!result.ok)
        return Outcome::failed(result.code, stageText(result.stage));
    return Outcome::ok(static_cast<int>(std::trunc((monotonicSeconds() - start) * 1000.0)));
}

EncoderHealthCheck::Outcome EncoderHealthCheck::runForTake(int width, int height, VideoCodec takeCodec)
{
    const Outcome h264 = run(width, height);
    // HEVC's encoder alone takes about a second to open at this size, more
    // than the test before a take may wait: only ProRes LT is tried as well.
    if (!h264.isOk() || takeCodec != VideoCodec::proResLT)
        return h264;
    EncoderProbe::Options own;
    own.encoderName = encoderName(takeCodec);
    const Outcome outcome = run(width, height, own);
    return outcome.isOk() ? h264 : outcome;
}

QString EncoderHealthCheck::encoderName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::proResLT:
        return QStringLiteral("prores_ks");
    case VideoCodec::hevc:
        return QStringLiteral("libx265");
    // Shares the return after the switch, so a value outside the enum also gives libx264.
    case VideoCodec::h264:
        break;
    }
    return QStringLiteral("libx264");
}

bool EncoderHealthCheck::cpuInfoShowsHypervisor(const QByteArray& cpuInfo)
{
    for (const QByteArray& line : cpuInfo.split('\n')) {
        const int colon = line.indexOf(':');
        // The key is the trimmed text before the first colon: "flags\t\t: fpu vme" matches and
        // "vmx flags : vnmi" does not. A line without a colon, such as a blank one, is passed
        // over.
        if (colon < 0 || line.left(colon).trimmed() != "flags")
            continue;
        // simplified() turns each run of blanks into one space, so split gives one flag per entry
        // and only the whole word counts.
        if (line.mid(colon + 1).simplified().split(' ').contains("hypervisor"))
            return true;
    }
    return false;
}

bool EncoderHealthCheck::isVirtualMachine()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait for the read. A file that does not open answers false for the rest of the process.
    static const bool answer = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        return file.open(QIODevice::ReadOnly) && cpuInfoShowsHypervisor(file.readAll());
    }();
    return answer;
}

}  // namespace corvallet
