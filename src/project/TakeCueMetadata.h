#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

struct SidecarData;

// What a movie file's cue metadata says about the take.
struct RecordingContentSummary {
    bool hasCues = false;
    bool hasLXCues = false;
    bool hasQLabCues = false;
    bool hasTimecode = false;
    bool hasNotes = false;
    bool hasMillumin = false;
    bool hasPixera = false;
    bool hasDisguise = false;
    std::optional<QString> note;
    std::optional<QString> showName;
    std::optional<QDateTime> recordingDate;

    bool operator==(const RecordingContentSummary&) const = default;
};

// A take's cue metadata as stored with its movie. Any thread: it keeps no
// state besides the two process-wide readers, which the wiring installs once
// at launch, before any take is read.
class TakeCueMetadata {
public:
    // Readers of the cue metadata inside a movie file (the appended box, the
    // embedded item); each gives the sidecar bytes or none.
    using Reader = std::function<std::optional<QByteArray>(const QString& path)>;
    static void setAppendedReader(Reader reader) { m_appendedReader = std::move(reader); }
    static void setEmbeddedReader(Reader reader) { m_embeddedReader = std::move(reader); }
    static const Reader& appendedReader() { return m_appendedReader; }
    static const Reader& embeddedReader() { return m_embeddedReader; }

    // The boxes appended to the movie, else "<name>_cues.json", else
    // "<name>.json" beside it, else the item embedded in the movie; none when
    // none can be read.
    static std::optional<SidecarData> load(const QUrl& movie);
    // Never fails: unreadable metadata gives the empty summary.
    static RecordingContentSummary summary(const QUrl& movie);

private:
    static inline Reader m_appendedReader;
    static inline Reader m_embeddedReader;
};

}  // namespace corvallet
