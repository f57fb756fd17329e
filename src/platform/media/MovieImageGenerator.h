#pragma once

#include "foundation/Expected.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QString>

#include <memory>

namespace corvallet {

// Still pictures out of a movie file, the way an image generator makes them:
// one picture at a time at a requested time, exact or within a tolerance
// (which lets it stop at a key frame instead of decoding up to the time),
// turned by the track's display matrix and scaled down to fit a maximum size.
// One thread at a time for copyImage; cancel() is safe from any thread.
class MovieImageGenerator {
public:
    struct Options {
        // 0: no limit on that side. The picture keeps its aspect ratio inside.
        int maximumWidth = 0;
        int maximumHeight = 0;
        // Seconds before and after the requested time that are acceptable;
        // both 0 asks for the picture shown exactly at the time.
        double toleranceBefore = 0;
        double toleranceAfter = 0;
        bool appliesPreferredTransform = true;
    };

    static constexpr auto kErrorDomain = "media.image-generator";
    enum ErrorCode { openFailed = 1, noVideo, decoderFailed, noFrame, cancelled };

    static Expected<std::unique_ptr<MovieImageGenerator>> open(const QString& path, const Options& options);
    ~MovieImageGenerator();

    MovieImageGenerator(const MovieImageGenerator&) = delete;
    MovieImageGenerator& operator=(const MovieImageGenerator&) = delete;

    // The movie's duration; invalid when the file does not say.
    MediaTime duration() const;
    const Options& options() const;

    // The picture at `time`; `actualTime` (optional) receives the shown frame's time.
    Expected<QImage> copyImage(MediaTime time, MediaTime* actualTime = nullptr);
    // Ends every copyImage running now as cancelled; later calls work again.
    void cancel();

private:
    struct Impl;
    explicit MovieImageGenerator(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
