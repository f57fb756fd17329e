#pragma once

#include "platform/media/VideoFrame.h"

#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace corvallet::bench {

// User plus system time this process has used, in seconds.
inline double processCPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The video packets of a take as ffprobe counts them; -1 when it did not answer.
inline int framesIn(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-count_packets",
                                              "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
    if (!process.waitForFinished(120000))
        return -1;
    return process.readAllStandardOutput().trimmed().toInt();
}

// Ten 1080p pictures of a moving gradient (32-bit BGRA), reused in turn, so
// an encoder has real work; kept both as frames and as the packed bytes a
// command-line tool reads from a pipe.
struct GradientPictures {
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    std::vector<VideoFrame> frames;
    std::vector<std::vector<std::uint8_t>> packed;
};

inline const GradientPictures& gradientPictures()
{
    static const GradientPictures made = [] {
        constexpr int width = GradientPictures::kWidth;
        constexpr int height = GradientPictures::kHeight;
        GradientPictures result;
        for (int index = 0; index < 10; ++index) {
            VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
            std::vector<std::uint8_t> packed(std::size_t(width) * height * 4);
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = frame.mutableData(0) + std::size_t(y) * frame.bytesPerLine(0);
                for (int x = 0; x < width; ++x) {
                    row[4 * x + 0] = std::uint8_t(x + index * 4);
                    row[4 * x + 1] = std::uint8_t(y + index * 2);
                    row[4 * x + 2] = std::uint8_t((x ^ y) + index);
                    row[4 * x + 3] = 255;
                }
                std::memcpy(packed.data() + std::size_t(y) * width * 4, row, std::size_t(width) * 4);
            }
            result.frames.push_back(frame);
            result.packed.push_back(std::move(packed));
        }
        return result;
    }();
    return made;
}

// A child process (found on PATH) reading a pipe as its standard input, its
// output thrown away; finish() closes the pipe, waits and gives its own CPU
// time (wait4).
class PipedChild {
public:
    explicit PipedChild(std::vector<std::string> args)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (spawned != 0) {
            ::close(fds[1]);
            m_pid = 0;
            return;
        }
        m_input = fds[1];
    }
    ~PipedChild() { finish(); }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Writes all of `bytes`; false once the child stopped reading.
    bool write(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t at = 0;
        while (m_input >= 0 && at < bytes.size()) {
            const ssize_t n = ::write(m_input, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += std::size_t(n);
        }
        return m_input >= 0;
    }
    // True when it exited with status 0; `cpuSeconds` its user plus system time.
    bool finish(double* cpuSeconds = nullptr)
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
        if (m_pid <= 0)
            return m_succeeded;
        int status = 0;
        rusage usage{};
        while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        m_pid = 0;
        m_cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        m_succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (cpuSeconds)
            *cpuSeconds = m_cpu;
        return m_succeeded;
    }

private:
    pid_t m_pid = 0;
    int m_input = -1;
    double m_cpu = 0;
    bool m_succeeded = false;
};

}  // namespace corvallet::bench
