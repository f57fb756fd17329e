/*
 * Both connections pass settings, frames and audio times into a FakeStreamRecord held by
 * shared_ptr, so a test that copies the pointer can still read it after the connection is
 * destroyed. The record's mutex covers the record alone; addresses and callbacks sit on the
 * connection without a lock. An RTMP publish is answered at once or parked in `pending`, while an
 * SRT listen is always parked there until the test calls it.
 */
#pragma once

// Fakes of the two streaming clients for manager and view tests: they record
// what a manager hands them and answer when the test says (or at once).

#include "platform/media/RTMPConnection.h"
#include "platform/media/SRTConnection.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet::test {

// What a fake stream was handed.
struct FakeStreamRecord {
    std::mutex lock;
    QList<StreamVideoSettings> videoSettings;
    QList<StreamAudioSettings> audioSettings;
    QList<MediaTime> videoTimes;
    QList<StreamAudioTime> audioTimes;
    QList<VideoFrame::PixelFormat> videoFormats;
    // Read after the settings are appended, so a refused call still shows up in videoSettings.
    bool refuseVideoSettings = false;
    int closes = 0;

    bool video(const StreamVideoSettings& settings)
    {
        std::lock_guard guard(lock);
        videoSettings.append(settings);
        return !refuseVideoSettings;
    }
    // Keeps the time and pixel format but not the picture. Both go in under one lock, so entry i
    // of videoTimes and of videoFormats describe the same frame.
    void frame(const VideoFrame& frame, MediaTime time)
    {
        std::lock_guard guard(lock);
        videoTimes.append(time);
        videoFormats.append(frame.pixelFormat());
    }
    void sound(StreamAudioTime time)
    {
        std::lock_guard guard(lock);
        audioTimes.append(time);
    }
};

class FakeRTMPConnection final : public RTMPConnection {
public:
    // Accepts every publish at once unless `answerLater`.
    explicit FakeRTMPConnection(bool answerLater = false) : m_answerLater(answerLater) {}

    std::shared_ptr<FakeStreamRecord> record = std::make_shared<FakeStreamRecord>();
    QString url;
    QString streamName;
    // Empty unless `answerLater` was set and publish was called; std::nullopt means accepted. A
    // second publish replaces a callback still waiting here.
    std::function<void(std::optional<QString>)> pending;
    std::function<void(const QString&)> onFailure;

    bool setAudioSettings(const StreamAudioSettings& settings) override
    {
        std::lock_guard guard(record->lock);
        record->audioSettings.append(settings);
        return true;
    }
    bool setVideoSettings(const StreamVideoSettings& settings) override { return record->video(settings); }
    void appendVideo(const VideoFrame& frame, MediaTime time) override { record->frame(frame, time); }
    void appendAudio(const AudioBuffer&, StreamAudioTime time) override { record->sound(time); }
    // Without `answerLater`, done runs before publish returns, with url and streamName already
    // set.
    void publish(const QString& to, const QString& name, std::function<void(std::optional<QString>)> done) override
    {
        url = to;
        streamName = name;
        if (m_answerLater)
            pending = std::move(done);
        else
            done(std::nullopt);
    }
    void setOnFailure(std::function<void(const QString&)> handler) override { onFailure = std::move(handler); }
    void close(std::function<void()> done) override
    {
        {
            // The inner block frees the lock before done runs: std::mutex is not recursive, so a
            // callback that locks the record would otherwise deadlock.
            std::lock_guard guard(record->lock);
            ++record->closes;
        }
        if (done)
            done();
    }

private:
    bool m_answerLater;
};

class FakeSRTConnection final : public SRTConnection {
public:
    std::shared_ptr<FakeStreamRecord> record = std::make_shared<FakeStreamRecord>();
    QString address;
    std::function<void(std::optional<QString>)> pending;
    // Starts true and changes only when the test stores a value; listen and close leave it alone.
    std::atomic<bool> connected{true};
    bool published = false;

    bool setAudioSettings(const StreamAudioSettings& settings) override
    {
        std::lock_guard guard(record->lock);
        record->audioSettings.append(settings);
        return true;
    }
    bool setVideoSettings(const StreamVideoSettings& settings) override { return record->video(settings); }
    void appendVideo(const VideoFrame& frame, MediaTime time) override { record->frame(frame, time); }
    void appendAudio(const AudioBuffer&, StreamAudioTime time) override { record->sound(time); }
    void listen(const QString& at, std::function<void(std::optional<QString>)> accepted) override
    {
        address = at;
        pending = std::move(accepted);
    }
    bool isConnected() const override { return connected.load(); }
    void publish() override { published = true; }
    void close(std::function<void()> done) override
    {
        {
            std::lock_guard guard(record->lock);
            ++record->closes;
        }
        // An empty std::function throws when called, so close accepts one by skipping it.
        if (done)
            done();
    }
};

}  // namespace corvallet::test
