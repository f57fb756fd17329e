/*
 * Makes still frames from one movie file, which it opens at the first call that needs it.
 * durationSeconds() and image() both go through generator(), which keeps either the opened
 * generator or the fact that opening failed, so a file that failed once is not tried again.
 * imageAtFraction() builds on those two. The mutex covers that kept state but not the decoding, so
 * cancel() can get in while a frame is being made.
 */
#include "library/FrameGrabber.h"

#include "platform/media/MovieImageGenerator.h"
#include "platform/media/StillImageEncoder.h"

#include <cmath>

namespace corvallet {

FrameGrabber::FrameGrabber(QString path, Settings settings) : m_path(std::move(path)), m_settings(settings) {}

// Defined here because the unique_ptr member needs the complete MovieImageGenerator to delete it,
// and the header only declares that type.
FrameGrabber::~FrameGrabber() = default;

MovieImageGenerator* FrameGrabber::generator()
{
    {
        // The inner scope releases the lock before the file is opened. The mutex is not recursive,
        // so the second lock below would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        if (m_generator || m_openFailed) {
            return m_generator.get();
        }
    }
    MovieImageGenerator::Options options;
    options.maximumWidth = m_settings.maximumWidth;
    options.maximumHeight = m_settings.maximumHeight;
    options.toleranceBefore = m_settings.tolerance;
    options.toleranceAfter = m_settings.tolerance;
    options.appliesPreferredTransform = true;
    auto opened = MovieImageGenerator::open(m_path, options);
    std::lock_guard lock(m_mutex);
    if (!opened) {
        m_openFailed = true;
        return nullptr;
    }
    m_generator = std::move(opened).value();
    return m_generator.get();
}

std::optional<double> FrameGrabber::durationSeconds()
{
    MovieImageGenerator* source = generator();
    if (!source) {
        return std::nullopt;
    }
    const MediaTime duration = source->duration();
    const double seconds = duration.isValid() ? duration.seconds() : 0.0;
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

std::optional<QImage> FrameGrabber::image(double seconds)
{
    MovieImageGenerator* source = generator();
    if (!source) {
        return std::nullopt;
    }
    // NaN, infinite and negative times all ask for the frame at 0.
    const double at = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    auto picture = source->copyImage(MediaTime::fromSeconds(at, 600));
    if (!picture) {
        return std::nullopt;
    }
    return std::move(picture).value();
}

std::optional<QImage> FrameGrabber::imageAtFraction(double fraction)
{
    const std::optional<double> duration = durationSeconds();
    if (!duration) {
        return std::nullopt;
    }
    // A running time of 80 s and a fraction of 0.25 ask for 20 s; an unknown running time is 0, so
    // the product is 0 as well.
    return image(*duration * fraction);
}

void FrameGrabber::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_generator) {
        m_generator->cancel();
    }
}

QByteArray FrameGrabber::jpegData(const QImage& image, double quality)
{
    return StillImageEncoder::jpegData(image, quality);
}

}  // namespace corvallet
