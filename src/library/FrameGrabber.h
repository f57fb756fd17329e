#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class MovieImageGenerator;

// Still frames of one movie file for the library's thumbnails and hover
// previews: opens the file once, then makes one scaled frame at a time.
// Blocking (it decodes video): call it on a worker. cancel() may come from
// any thread and ends the grab in progress as failed.
class FrameGrabber {
public:
    struct Settings {
        int maximumWidth = 0;
        int maximumHeight = 0;
        double tolerance = 0;  // seconds each side of the requested time
    };
    // The library's thumbnails: 480 x 270, 1 s tolerance.
    static Settings libraryThumbnailSettings() { return {480, 270, 1.0}; }
    // Hover previews: 320 x 180, 0.5 s tolerance.
    static Settings hoverSettings() { return {320, 180, 0.5}; }

    FrameGrabber(QString path, Settings settings);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    const QString& path() const { return m_path; }

    // The movie's running time; 0 when the file does not say (or says
    // nothing finite and positive); none when it cannot be opened.
    std::optional<double> durationSeconds();
    std::optional<QImage> image(double seconds);
    // The frame at `fraction` of the running time; at 0 when that is unknown.
    std::optional<QImage> imageAtFraction(double fraction);
    void cancel();

    static QByteArray jpegData(const QImage& image, double quality);

private:
    MovieImageGenerator* generator();

    QString m_path;
    Settings m_settings;
    std::mutex m_mutex;  // guards m_generator's creation against cancel()
    std::unique_ptr<MovieImageGenerator> m_generator;
    bool m_openFailed = false;
};

}  // namespace corvallet
