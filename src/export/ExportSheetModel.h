#pragma once

#include "export/ExportAudioRouting.h"
#include "export/ExportRequest.h"
#include "export/ExportWatermark.h"
#include "export/OnlineExportSettings.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

class UserDefaults;

// Everything the clip export sheet knows and decides without a widget: the
// fields it shows, the values derived from them, the range operations behind
// its buttons, keys and typed times, the suggested file name and the progress
// texts. Main thread; the blocking reads of the source (readSource) and the
// destination checks run wherever the caller likes.
//
// Two settings live in the user defaults ("export.mbps", "export.maxHeight");
// the watermark is announced as `watermarkEdited` on every edit the user
// makes (never by the restore when the sheet opens), unless the request
// carries a caption.
class ExportSheetModel : public QObject {
    Q_OBJECT

public:
    enum class TimeField { inTime, outTime };

    struct Marker {
        enum class Kind { lighting, media, note, other };
        QString id;
        double time = 0;
        Kind kind = Kind::other;
        bool operator==(const Marker&) const = default;
    };
    struct Band {
        QString id;
        double start = 0;
        double end = 0;
        QString label;
        bool operator==(const Band&) const = default;
    };
    struct Section {
        QString label;
        double lower = 0;
        double upper = 0;
        bool operator==(const Section&) const = default;
    };

    // What the sheet learns of its source when it opens (read off the main thread).
    struct SourceFacts {
        double duration = 0;
        std::int64_t sourceBytes = 0;
        int audioTrackCount = 0;
        QString encoderLabel = QStringLiteral("HEVC");
    };

    static constexpr double kMinimumClip = 0.5;

    ExportSheetModel(ExportRequest request, UserDefaults& defaults, QObject* parent = nullptr);

    // ---- Stored fields ----
    const ExportRequest& request() const { return m_request; }
    double inPoint() const { return m_in; }
    double outPoint() const { return m_out; }
    const QString& inText() const { return m_inText; }
    const QString& outText() const { return m_outText; }
    double duration() const { return m_duration; }
    double playhead() const { return m_playhead; }
    std::pair<double, double> window() const { return m_window; }
    double mbps() const;
    int maxHeight() const;
    bool includeMetadata() const { return m_includeMetadata; }
    const QString& audioRoutingRaw() const { return m_audioRoutingRaw; }
    const QSet<int>& customAudioIndices() const { return m_customAudioIndices; }
    int audioTrackCount() const { return m_audioTrackCount; }
    const QStringList& audioTrackNames() const { return m_audioTrackNames; }
    bool loadingAudio() const { return m_loadingAudio; }
    const QString& encoderLabel() const { return m_encoderLabel; }
    bool watermarkOn() const { return m_watermarkOn; }
    bool watermarkIsImage() const { return m_watermarkIsImage; }
    const QString& watermarkText() const { return m_watermarkText; }
    const std::optional<QString>& watermarkImage() const { return m_watermarkImage; }
    const std::optional<QByteArray>& watermarkBookmark() const { return m_watermarkBookmark; }
    ExportWatermark::Position watermarkPosition() const { return m_watermarkPosition; }
    double watermarkOpacity() const { return m_watermarkOpacity; }
    double watermarkSize() const { return m_watermarkSize; }
    std::int64_t sourceBytes() const { return m_sourceBytes; }
    std::optional<std::int64_t> sourceFreeBytes() const { return m_sourceFreeBytes; }
    bool exporting() const { return m_exporting; }
    double progress() const { return m_progress; }
    const QImage& previewFrame() const { return m_previewFrame; }
    const std::optional<QString>& finished() const { return m_finished; }
    const std::optional<QString>& error() const { return m_error; }

    // ---- User edits (the storing ones store the watermark) ----
    void setMbps(double value);
    void setMaxHeight(int value);
    void setIncludeMetadata(bool value);
    void setAudioRouting(ExportAudioRouting::Choice choice);
    void setCustomTrack(int index, bool on);
    void setWatermarkOn(bool value);
    void setWatermarkIsImage(bool value);
    void setWatermarkText(const QString& value);
    void setWatermarkPosition(ExportWatermark::Position value);
    void setWatermarkOpacity(double value);
    void setWatermarkSize(double value);
    // "Choose image…" confirmed: the path and its reference, then stored.
    void chooseWatermarkImage(const std::optional<QString>& path);
    void setPlayhead(double seconds);
    void setWindow(double lower, double upper);
    void setInPoint(double seconds);   // the strip's handle (already clamped by it)
    void setOutPoint(double seconds);
    void setInCueText(const QString& text) { m_inCueText = text; }
    void setOutCueText(const QString& text) { m_outCueText = text; }
    const QString& inCueText() const { return m_inCueText; }
    const QString& outCueText() const { return m_outCueText; }
    void setInText(const QString& text) { m_inText = text; }
    void setOutText(const QString& text) { m_outText = text; }
    void setSourceFreeBytes(std::optional<std::int64_t> bytes);

    // ---- Loading ----
    // Blocking: the source's length, size, audio tracks and the encoder a
    // re-encode would use (probed in `probeFolder`; empty: not probed, "HEVC").
    static SourceFacts readSource(const QString& path, const QString& probeFolder);
    // Steps 4 to 10 of the opening, in one go; the watermark from the caption
    // or the project's stored setting (nothing is stored back).
    void applyLoaded(const SourceFacts& facts, const std::optional<ExportWatermarkSetting>& projectWatermark);

    // ---- Derived values ----
    bool isBusyOrFinished() const { return m_exporting || m_finished.has_value(); }
    ExportAudioRouting::Choice audioRouting() const;
    std::optional<std::int64_t> selectedVideoBitRate() const;
    bool isWholeRange() const;
    std::optional<ExportWatermark> currentWatermark() const;
    bool mustReencode() const;
    std::int64_t estimatedOutputBytes() const;
    std::optional<QString> spaceWarning() const;
    QString watermarkSignature() const;
    ExportWatermarkSetting watermarkSetting() const;
    bool canExport() const;

    static QString formatExportSize(std::int64_t bytes);
    static QString routingRaw(ExportAudioRouting::Choice choice);
    static std::optional<ExportAudioRouting::Choice> routingFromRaw(const QString& raw);

    // ---- Range (all keep out - in >= 0.5 s where the take allows) ----
    // Typed times: seconds ("90", "12.5", "-3") or colon fields ("1:30",
    // "1:2:3"), C locale whatever the user's; "nan", "inf", hex, "1: 30" and
    // totals past 64-bit seconds are invalid.
    static std::optional<double> parseTimeText(const QString& text);
    // A plain decimal number (cue numbers): the first branch of parseTimeText.
    static std::optional<double> parseDecimal(const QString& text);
    void commitTimeText(const QString& text, bool isIn);
    void commitCueText(const QString& text, bool isIn);
    // Focus left a time field: its text commits, changed or not.
    void timeFieldLostFocus(TimeField field);
    void setInAtPlayhead();
    void setOutAtPlayhead();
    void setRange(double a, double b);
    QList<CueEvent> lightingCues() const;
    QList<Section> showSections() const;
    QList<Band> exportBands() const;
    QList<Marker> exportMarkers() const;
    QString pointDetailText(double t) const;
    std::pair<double, double> zoomWindowForRange() const;
    void stepPlayhead(double seconds);

    // The strip's sample times and their quarter-second keys.
    static QList<double> stripSampleTimes(double lower, double upper);
    static int frameKey(double seconds);
    // The strip job's key: both bounds in quarter seconds and readiness.
    QString stripJobKey() const;

    // ---- The run ----
    QString defaultExportFileName() const;
    OnlineExportSettings exportSettings() const;
    std::optional<SidecarData> exportMetadata() const;
    QString exportProgressText() const;
    // `elapsed` seconds since the run started (monotonic).
    std::optional<QString> exportTimeLeftText(double elapsed) const;
    void beginRun();
    void setProgress(double fraction);
    void setPreviewFrame(const QImage& frame);
    void runFinished(const QString& destination);
    void runFailed(const QString& message);
    // The finished card's detail line for a file of `bytes`, with what it
    // holds of sound (writtenSoundText) when given.
    QString finishedDetailText(std::int64_t bytes, const QString& sound = {}) const;
    // What a written movie holds of sound, read back from the file: "no
    // sound", "sound: 1 track (stereo)", "sound: 2 tracks (mono, mono)".
    // Blocking: it opens the file.
    static QString writtenSoundText(const QString& path);

    // Why a destination may not be written: it is the source itself (by
    // canonical path, or device and inode); none when it may.
    static std::optional<QString> destinationRefusal(const QString& source, const QString& destination);
    // The file beside the destination that the export writes before renaming.
    static QString partialPathFor(const QString& destination);

signals:
    void changed();
    // The watermark each time the user changes it, to be stored (nothing is
    // stored unless something takes it).
    void watermarkEdited(const corvallet::ExportWatermarkSetting& setting);

private:
    void storeWatermarkSetting();
    void rewriteTexts();
    void touch() { emit changed(); }

    ExportRequest m_request;
    UserDefaults& m_defaults;
    double m_in = 0;
    double m_out = 0;
    QString m_inText;
    QString m_outText;
    QString m_inCueText;
    QString m_outCueText;
    double m_duration = 0;
    double m_playhead = 0;
    std::pair<double, double> m_window{0, 1};
    bool m_includeMetadata = true;
    QString m_audioRoutingRaw = QStringLiteral("programDualMono");
    QSet<int> m_customAudioIndices;
    int m_audioTrackCount = 0;
    QStringList m_audioTrackNames;
    bool m_loadingAudio = true;
    QString m_encoderLabel = QStringLiteral("HEVC");
    bool m_watermarkOn = false;
    bool m_watermarkIsImage = false;
    QString m_watermarkText;
    std::optional<QString> m_watermarkImage;
    std::optional<QByteArray> m_watermarkBookmark;
    ExportWatermark::Position m_watermarkPosition = ExportWatermark::Position::topCenter;
    double m_watermarkOpacity = 0.4;
    double m_watermarkSize = 0.2;
    std::int64_t m_sourceBytes = 0;
    std::optional<std::int64_t> m_sourceFreeBytes;
    bool m_exporting = false;
    double m_progress = 0;
    QImage m_previewFrame;
    std::optional<QString> m_finished;
    std::optional<QString> m_error;
};

}  // namespace corvallet
