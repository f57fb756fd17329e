/*
 * Holds the state of the export sheet and derives from it what the screen shows and what the
 * export run is given. readSource collects facts about the recording and applyLoaded turns them,
 * with the request and the project's watermark, into the starting range, sound routing and
 * watermark. Edits then change a field or a stored default and end in touch(); estimates, names
 * and settings are computed afresh from those values when asked for. A run goes through beginRun,
 * then progress and preview updates, then runFinished or runFailed. The in and out points are the
 * shared centre: their texts are rewritten from them after a change.
 */
#include "export/ExportSheetModel.h"
#include "export/ExportPasses.h"

#include "export/ExportEncoderChoice.h"
#include "export/ExportSpace.h"
#include "foundation/TextFormat.h"
#include "foundation/UserDefaults.h"
#include "model/CueKinds.h"
#include "model/CueSourceDescriptor.h"
#include "model/ShowSpan.h"
#include "platform/media/MovieReader.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace corvallet {

namespace {

// These texts are the stored names of the two choices. With a different key an earlier choice is
// no longer found, and mbps() and maxHeight() fall back to 2 and 1080.
const QString kMbpsKey = QStringLiteral("export.mbps");
const QString kMaxHeightKey = QStringLiteral("export.maxHeight");

// Spaces (any Unicode space, not line breaks) off both ends.
QString exportSheetTrimSpaces(const QString& text)
{
    // A tab is a control character, not a Unicode space separator, so it needs its own test. Line
    // breaks stay in the text and make the number parsers refuse it.
    const auto isSpace = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text.at(start)))
        ++start;
    while (end > start && isSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// [+-]? digits [. digits] | [+-]? . digits, then [eE][+-]?digits: the C
// locale's plain decimal form, nothing else (no "inf", "nan", hex, spaces).
bool exportSheetIsDecimalForm(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++digits;
        }
    }
    // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." and
    // a lone sign fail.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++exponentDigits;
        }
        // An exponent mark needs at least one digit after it: "2e3" passes, "2e" and "2e+" do not.
        if (exponentDigits == 0)
            return false;
    }
    return i == s.size();
}

// The two failures are kept apart because parseTimeText treats them differently: a piece that is
// not a number is skipped, while one too large makes it refuse the whole text.
enum class ExportSheetIntRead { ok, notANumber, overflow };

// A whole decimal number with an optional sign, as 64 bits.
ExportSheetIntRead exportSheetReadInteger(const std::string& s, std::int64_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size())
        return ExportSheetIntRead::notANumber;
    // With nothing but digits left after the sign, a failure of from_chars below can only mean
    // that the number does not fit, so it is reported as overflow.
    for (size_t j = i; j < s.size(); ++j) {
        if (!std::isdigit(static_cast<unsigned char>(s[j])))
            return ExportSheetIntRead::notANumber;
    }
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return ExportSheetIntRead::overflow;
    // The negative side of 64 bits reaches one further than the positive side: 9223372036854775808
    // is accepted with a minus sign and is an overflow without one.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return ExportSheetIntRead::overflow;
    // The negation is done on the unsigned value, where it wraps. Negating a signed value would
    // overflow for the lowest number, whose magnitude has no positive 64-bit counterpart.
    out = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return ExportSheetIntRead::ok;
}

ExportSheetModel::Marker::Kind exportSheetMarkerKind(CueSource source)
{
    // Lighting is asked first, so a source whose descriptor answers yes to both questions is shown
    // as lighting.
    const CueSourceDescriptor& d = descriptorOf(source);
    if (d.isLighting())
        return ExportSheetModel::Marker::Kind::lighting;
    if (d.isMedia())
        return ExportSheetModel::Marker::Kind::media;
    return ExportSheetModel::Marker::Kind::other;
}

// The shortest text that reads back as the same double.
QString exportSheetShortest(double value)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The fallback writes 17 significant digits, which also read back as the same double but may
    // be longer than needed.
    if (ec != std::errc())
        return QString::number(value, 'g', 17);
    return QString::fromLatin1(buffer, int(ptr - buffer));
}

// Whether a watermark picture decodes, remembered by path, change time and
// size so the sheet does not read the file on every redraw.
struct ExportSheetImageCheck {
    QString path;
    qint64 mtimeNs = 0;
    // No file has a size of -1, so a fresh record matches nothing and the first picture is really
    // checked.
    qint64 size = -1;
    bool usable = false;
};

bool exportSheetWatermarkUsable(const ExportWatermark& mark)
{
    if (mark.content.kind != ExportWatermark::Content::Kind::image)
        return mark.isUsable();
    // One result is remembered per thread, which needs no lock. Going back and forth between two
    // pictures checks them again at each change.
    static thread_local ExportSheetImageCheck last;
    struct stat st {};
    const QByteArray native = QFile::encodeName(mark.content.imagePath);
    // A file that cannot be found or reached is unusable at once. The remembered result is left
    // alone, so it still applies if the same unchanged file comes back.
    if (::stat(native.constData(), &st) != 0)
        return false;
    const qint64 mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (last.path == mark.content.imagePath && last.mtimeNs == mtimeNs && last.size == qint64(st.st_size))
        return last.usable;
    last = {mark.content.imagePath, mtimeNs, qint64(st.st_size), mark.isUsable()};
    return last.usable;
}

}  // namespace

ExportSheetModel::ExportSheetModel(ExportRequest request, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_defaults(defaults)
{
}

double ExportSheetModel::mbps() const
{
    const std::optional<double> stored = m_defaults.doubleValue(kMbpsKey);
    // Zero is a valid stored value and is kept: selectedVideoBitRate() reads it as no chosen rate.
    // A missing, negative or non-finite value gives 2.
    return stored && std::isfinite(*stored) && *stored >= 0 ? *stored : 2.0;
}

int ExportSheetModel::maxHeight() const
{
    const std::optional<qint64> stored = m_defaults.integerValue(kMaxHeightKey);
    // The store holds 64 bits, so the range is checked before narrowing to int. Zero passes and
    // means no height limit in exportSettings(); a missing or out-of-range value gives 1080.
    if (!stored || *stored < 0 || *stored > std::numeric_limits<int>::max())
        return 1080;
    return int(*stored);
}

// ---- Edits -------------------------------------------------------------------------------

void ExportSheetModel::setMbps(double value)
{
    if (!std::isfinite(value) || value < 0)
        return;
    // The model keeps no copy of its own: mbps() reads the value back from the defaults, so the
    // choice is shared with whatever else uses this key.
    m_defaults.set(kMbpsKey, value);
    touch();
}

void ExportSheetModel::setMaxHeight(int value)
{
    if (value < 0)
        return;
    m_defaults.set(kMaxHeightKey, qint64(value));
    touch();
}

void ExportSheetModel::setIncludeMetadata(bool value)
{
    m_includeMetadata = value;
    touch();
}

void ExportSheetModel::setAudioRouting(ExportAudioRouting::Choice choice)
{
    m_audioRoutingRaw = routingRaw(choice);
    touch();
}

void ExportSheetModel::setCustomTrack(int index, bool on)
{
    if (on)
        m_customAudioIndices.insert(index);
    else
        m_customAudioIndices.remove(index);
    touch();
}

void ExportSheetModel::setWatermarkOn(bool value)
{
    // The field must change before storeWatermarkSetting(), which builds the emitted setting from
    // the fields; in the other order the project would receive the previous state. The other
    // watermark edits follow the same order.
    m_watermarkOn = value;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::setWatermarkIsImage(bool value)
{
    m_watermarkIsImage = value;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::setWatermarkText(const QString& value)
{
    m_watermarkText = value;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::setWatermarkPosition(ExportWatermark::Position value)
{
    m_watermarkPosition = value;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::setWatermarkOpacity(double value)
{
    if (!std::isfinite(value))
        return;
    m_watermarkOpacity = value;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::setWatermarkSize(double value)
{
    if (!std::isfinite(value))
        return;
    m_watermarkSize = value;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::chooseWatermarkImage(const std::optional<QString>& path)
{
    // Clearing the picture clears its reference too. While the watermark is on and set to a
    // picture, currentWatermark() then gives none and canExport() refuses.
    m_watermarkImage = path;
    // On this system the picture's reference is its path.
    m_watermarkBookmark = path ? std::optional<QByteArray>(path->toUtf8()) : std::nullopt;
    storeWatermarkSetting();
    touch();
}

void ExportSheetModel::setPlayhead(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_playhead = seconds;
    touch();
}

void ExportSheetModel::setWindow(double lower, double upper)
{
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return;
    // Swapping reversed bounds and keeping the upper one above zero gives the strip a usable width
    // when asked for 0 to 0, which becomes 0 to 0.001.
    if (upper < lower)
        std::swap(lower, upper);
    m_window = {lower, std::max(upper, 0.001)};
    touch();
}

void ExportSheetModel::setInPoint(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // The point is taken as given, without comparing it with the out point or the duration.
    // canExport() refuses a range that ends up shorter than kMinimumClip.
    m_in = seconds;
    rewriteTexts();
    touch();
}

void ExportSheetModel::setOutPoint(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_out = seconds;
    rewriteTexts();
    touch();
}

void ExportSheetModel::setSourceFreeBytes(std::optional<std::int64_t> bytes)
{
    // An unchanged reading stops here, so repeated measurements of the free space do not call
    // touch() for nothing.
    if (bytes == m_sourceFreeBytes)
        return;
    m_sourceFreeBytes = bytes;
    touch();
}

void ExportSheetModel::storeWatermarkSetting()
{
    // A request with a caption, even an empty one, has its own watermark. Edits then stay in this
    // sheet and do not replace the project's setting.
    if (m_request.caption)
        return;
    emit watermarkEdited(watermarkSetting());
}

void ExportSheetModel::rewriteTexts()
{
    m_inText = formatClockDuration(m_in);
    m_outText = formatClockDuration(m_out);
}

// ---- Loading -----------------------------------------------------------------------------

ExportSheetModel::SourceFacts ExportSheetModel::readSource(const QString& path, const QString& probeFolder)
{
    // Works from its arguments alone and changes no field of the model; applyLoaded() takes the
    // result over. If the movie cannot be opened, duration and track count keep their initial
    // values while the file size is still reported.
    SourceFacts facts;
    const QFileInfo info(path);
    facts.sourceBytes = info.isFile() ? std::max<qint64>(info.size(), 0) : 0;
    if (Expected<std::unique_ptr<MovieReader>> reader = MovieReader::open(path)) {
        const MediaTime length = (*reader)->duration();
        if (length.isValid() && std::isfinite(length.seconds()) && length.seconds() > 0)
            facts.duration = length.seconds();
        facts.audioTrackCount = int((*reader)->audioTracks().size());
    }
    // The encoder is probed only when a folder is given for it. Otherwise the label stays empty
    // and applyLoaded() puts HEVC in its place.
    if (!probeFolder.isEmpty())
        facts.encoderLabel = ExportEncoderChoice::probeExportCodec(probeFolder);
    return facts;
}

void ExportSheetModel::applyLoaded(const SourceFacts& facts,
                                   const std::optional<ExportWatermarkSetting>& projectWatermark)
{
    // The facts are brought into range before anything uses them: clipBounds(), the window and the
    // estimates below rely on a finite duration that is not negative. A duration of 0 also keeps
    // canExport() false.
    m_duration = std::isfinite(facts.duration) && facts.duration > 0 ? facts.duration : 0.0;
    m_sourceBytes = std::max<std::int64_t>(facts.sourceBytes, 0);
    m_audioTrackCount = std::max(facts.audioTrackCount, 0);
    m_audioTrackNames = m_request.metadata && m_request.metadata->audioTracks ? *m_request.metadata->audioTracks
                                                                                : QStringList();
    m_audioRoutingRaw = routingRaw(m_request.audio);
    // Needs m_duration from above, and must come before the texts and the playhead, which are
    // derived from the two points.
    const auto [start, end] = m_request.clipBounds(m_duration);
    m_in = start;
    m_out = end;
    rewriteTexts();
    // A range around a moment opens on that moment, not on its in point. With centre 100, 10
    // before and 20 after in a long recording, the points are 90 and 120 and the playhead stands
    // at 100.
    m_playhead = m_request.range.kind == ExportRequest::Range::Kind::around
                     ? std::clamp(m_request.range.centre, 0.0, std::max(m_duration, 0.0))
                     : m_in;
    m_window = {0.0, std::max(m_duration, 0.001)};
    // The restore sets the fields directly: nothing goes back to the project.
    if (m_request.caption) {
        // An empty caption leaves the watermark fields as they are. Since this branch was taken,
        // the project's watermark is not applied either.
        if (!m_request.caption->isEmpty()) {
            m_watermarkOn = true;
            m_watermarkText = *m_request.caption;
            m_watermarkPosition = ExportWatermark::Position::bottomCenter;
            m_watermarkOpacity = 0.9;
            m_watermarkSize = 0.5;
        }
    } else if (projectWatermark) {
        m_watermarkOn = projectWatermark->enabled;
        m_watermarkIsImage = projectWatermark->isImage;
        m_watermarkText = projectWatermark->text;
        m_watermarkBookmark = projectWatermark->imageBookmark;
        m_watermarkImage = projectWatermark->resolvedImagePath();
        m_watermarkPosition = projectWatermark->resolvedPosition();
        m_watermarkOpacity = projectWatermark->opacity;
        m_watermarkSize = projectWatermark->size;
    }
    m_loadingAudio = false;
    m_encoderLabel = facts.encoderLabel.isEmpty() ? QStringLiteral("HEVC") : facts.encoderLabel;
    touch();
}

// ---- Derived values ----------------------------------------------------------------------

QString ExportSheetModel::routingRaw(ExportAudioRouting::Choice choice)
{
    switch (choice) {
    case ExportAudioRouting::Choice::programDualMono:
        return QStringLiteral("programDualMono");
    case ExportAudioRouting::Choice::programAndTimecode:
        return QStringLiteral("programAndTimecode");
    case ExportAudioRouting::Choice::program:
        return QStringLiteral("program");
    case ExportAudioRouting::Choice::allTracks:
        return QStringLiteral("allTracks");
    case ExportAudioRouting::Choice::custom:
        return QStringLiteral("custom");
    }
    // Reached only by a value outside the enumeration, since the switch covers each named choice
    // and has no default case.
    return QStringLiteral("programDualMono");
}

std::optional<ExportAudioRouting::Choice> ExportSheetModel::routingFromRaw(const QString& raw)
{
    // Searches the texts of routingRaw() so they are written in one place. A new choice has to be
    // added to this list as well as to that switch, or its text will not be recognised here.
    for (const auto choice : {ExportAudioRouting::Choice::programDualMono, ExportAudioRouting::Choice::programAndTimecode,
                              ExportAudioRouting::Choice::program, ExportAudioRouting::Choice::allTracks,
                              ExportAudioRouting::Choice::custom}) {
        if (routingRaw(choice) == raw)
            return choice;
    }
    return std::nullopt;
}

ExportAudioRouting::Choice ExportSheetModel::audioRouting() const
{
    return routingFromRaw(m_audioRoutingRaw).value_or(ExportAudioRouting::Choice::programDualMono);
}

std::optional<std::int64_t> ExportSheetModel::selectedVideoBitRate() const
{
    const double rate = mbps();
    if (rate == 0)
        return std::nullopt;
    const double bits = rate * 1'000'000.0;
    // Converting a double beyond the 64-bit range is undefined, so the limit is tested first. The
    // largest integer rounds up to 2^63 as a double, which itself does not fit, hence "at or
    // above". The default of 2 gives 2000000 bits a second.
    if (bits >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(bits);
}

bool ExportSheetModel::isWholeRange() const
{
    // Leaves 0.05 seconds of slack at each end. On a 60-second recording 0.03 to 59.96 counts as
    // whole, while 0 to 59.9 is a cut.
    return m_in <= 0.05 && m_out >= m_duration - 0.05;
}

std::optional<ExportWatermark> ExportSheetModel::currentWatermark() const
{
    // None can mean switched off, no picture chosen or content that is not usable. canExport()
    // looks at m_watermarkOn as well, to tell the first case from the others.
    if (!m_watermarkOn)
        return std::nullopt;
    ExportWatermark mark;
    if (m_watermarkIsImage) {
        if (!m_watermarkImage)
            return std::nullopt;
        mark.content = ExportWatermark::Content::ofImage(*m_watermarkImage);
    } else {
        mark.content = ExportWatermark::Content::ofText(m_watermarkText);
    }
    mark.position = m_watermarkPosition;
    mark.opacity = m_watermarkOpacity;
    mark.widthFraction = m_watermarkSize;
    if (!exportSheetWatermarkUsable(mark))
        return std::nullopt;
    return mark;
}

bool ExportSheetModel::mustReencode() const
{
    // A chosen bit rate needs new encoding, and a watermark has to be blended into the pictures,
    // so either is enough. The size estimate, the suggested name and the progress text all follow
    // this answer.
    return selectedVideoBitRate().has_value() || currentWatermark().has_value();
}

std::int64_t ExportSheetModel::estimatedOutputBytes() const
{
    const double length = std::max(m_out - m_in, kMinimumClip);
    if (!mustReencode()) {
        // Without re-encoding, the output is taken as the same share of the bytes as of the time:
        // 25 seconds out of a 100-second file of 1 GB give 250 MB. An unknown duration gives the
        // whole file size and avoids dividing by zero.
        if (m_duration > 0)
            return std::int64_t(double(m_sourceBytes) * length / m_duration);
        return m_sourceBytes;
    }
    std::int64_t video = 0;
    if (const auto chosen = selectedVideoBitRate()) {
        video = *chosen;
    } else {
        // Reached when a watermark forces encoding without a chosen rate. The source's average
        // rate is used, but at least 4 million bits a second: 600 MB over 600 seconds gives 8
        // million, while 60 MB gives 800000 and is raised to the floor.
        video = std::int64_t(double(m_sourceBytes) * 8.0 / std::max(m_duration, 1.0));
        video = std::max<std::int64_t>(video, 4'000'000);
    }
    return ExportSpace::estimatedExportBytes(video, 128'000, length);
}

std::optional<QString> ExportSheetModel::spaceWarning() const
{
    // No warning is given during a run or after one has finished.
    if (m_exporting || m_finished)
        return std::nullopt;
    const std::int64_t estimate = estimatedOutputBytes();
    if (estimate < 1)
        return std::nullopt;
    return ExportSpace::spaceShortfallMessage(m_sourceFreeBytes, estimate);
}

QString ExportSheetModel::watermarkSignature() const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // Joins all values that shape the watermark, so a change of text, place or size changes the
    // string. The text may contain the separator, so the result cannot be split back reliably.
    // Numbers are written so that two different doubles do not look alike.
    return QStringList{flag(m_watermarkOn),
                       flag(m_watermarkIsImage),
                       m_watermarkText,
                       m_watermarkImage.value_or(QString()),
                       ExportWatermark::rawValue(m_watermarkPosition),
                       exportSheetShortest(m_watermarkOpacity),
                       exportSheetShortest(m_watermarkSize)}
        .join(QLatin1Char('|'));
}

ExportWatermarkSetting ExportSheetModel::watermarkSetting() const
{
    ExportWatermarkSetting setting;
    setting.enabled = m_watermarkOn;
    setting.isImage = m_watermarkIsImage;
    setting.text = m_watermarkText;
    setting.imageBookmark = m_watermarkBookmark;
    // The file name is stored beside the reference, which holds the full path; without a picture
    // both are empty.
    setting.imageName = m_watermarkImage ? std::optional<QString>(QFileInfo(*m_watermarkImage).fileName()) : std::nullopt;
    setting.position = ExportWatermark::rawValue(m_watermarkPosition);
    setting.opacity = m_watermarkOpacity;
    setting.size = m_watermarkSize;
    return setting;
}

bool ExportSheetModel::canExport() const
{
    if (m_exporting || m_duration <= 0 || m_out - m_in < kMinimumClip)
        return false;
    // A watermark that is on but cannot be drawn blocks the export. exportSettings() would
    // otherwise carry no watermark, and the file would come out unmarked without notice.
    return !(m_watermarkOn && !currentWatermark());
}

QString ExportSheetModel::formatExportSize(std::int64_t bytes)
{
    // Sizes use decimal units: 1500000000 bytes read "1.5 GB" and 250000000 read "250 MB".
    const double gb = double(bytes) / 1e9;
    if (gb >= 1)
        return QString::asprintf("%.1f GB", gb);
    return QString::asprintf("%.0f MB", double(bytes) / 1e6);
}

// ---- Range -------------------------------------------------------------------------------

std::optional<double> ExportSheetModel::parseDecimal(const QString& text)
{
    const std::string s = exportSheetTrimSpaces(text).toStdString();
    // The form is checked first because from_chars would also accept words such as "inf" and
    // "nan". Passing it also means the text is not empty, so reading its first character below is
    // valid.
    if (!exportSheetIsDecimalForm(s))
        return std::nullopt;
    const char* first = s.data();
    // from_chars takes a leading minus but not a plus, so the plus is stepped over.
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value, std::chars_format::general);
    // A correct form can still be too large for a double: "1e999" is refused here.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> ExportSheetModel::parseTimeText(const QString& text)
{
    const QString trimmed = exportSheetTrimSpaces(text);
    // A plain number is tried first and means seconds, with fractions allowed: "90.5" is 90.5.
    // Text with colons fails that test and is read as whole numbers below.
    if (const std::optional<double> seconds = parseDecimal(trimmed))
        return seconds;
    QList<std::int64_t> numbers;
    for (const QString& piece : trimmed.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        std::int64_t value = 0;
        switch (exportSheetReadInteger(piece.toStdString(), value)) {
        case ExportSheetIntRead::ok:
            numbers.append(value);
            break;
        case ExportSheetIntRead::notANumber:
            break;  // dropped, as "1:x:30" reads 90 s
        case ExportSheetIntRead::overflow:
            return std::nullopt;
        }
    }
    std::int64_t total = 0;
    const auto accumulate = [&total](std::int64_t value, std::int64_t factor) {
        std::int64_t scaled = 0;
        // Both the multiplication and the sum are checked, so huge fields make the text unreadable
        // instead of wrapping into a wrong time.
        return !__builtin_mul_overflow(value, factor, &scaled) && !__builtin_add_overflow(total, scaled, &total);
    };
    // Two numbers are minutes and seconds, three are hours, minutes and seconds: "1:30" gives 90
    // and "1:02:03" gives 3723. Fields are not limited to 59, so "0:90" is also 90. Other counts
    // are refused.
    if (numbers.size() == 2) {
        if (!accumulate(numbers[0], 60) || !accumulate(numbers[1], 1))
            return std::nullopt;
    } else if (numbers.size() == 3) {
        if (!accumulate(numbers[0], 3600) || !accumulate(numbers[1], 60) || !accumulate(numbers[2], 1))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return double(total);
}

void ExportSheetModel::commitTimeText(const QString& text, bool isIn)
{
    if (const std::optional<double> t = parseTimeText(text)) {
        // The typed time is first bounded by the recording, then by the other point. The minimum
        // length is applied last and therefore wins, and the point that was not edited stays where
        // it is.
        if (isIn)
            m_in = std::min(std::max(*t, 0.0), m_out - kMinimumClip);
        else
            m_out = std::max(std::min(*t, m_duration), m_in + kMinimumClip);
    }
    // Runs for unreadable text too, so the field goes back to showing the time still in force.
    rewriteTexts();
    touch();
}

void ExportSheetModel::timeFieldLostFocus(TimeField field)
{
    // The argument refers to the same string that rewriteTexts() replaces at the end of the
    // commit, so commitTimeText() has to finish parsing before that call.
    if (field == TimeField::inTime)
        commitTimeText(m_inText, true);
    else
        commitTimeText(m_outText, false);
}

void ExportSheetModel::commitCueText(const QString& text, bool isIn)
{
    const std::optional<double> number = parseDecimal(text);
    if (!number)
        return;
    for (const CueEvent& cue : lightingCues()) {
        // Takes the first cue in time order whose number is at least the one typed: with cues 1, 2
        // and 5, typing 3 picks 5. If none is high enough, the range stays unchanged.
        if (cue.cueNumber >= *number) {
            const double t = cue.timeInMovie(m_duration);
            if (isIn)
                m_in = std::min(t, m_out - kMinimumClip);
            else
                m_out = std::max(t, m_in + kMinimumClip);
            rewriteTexts();
            touch();
            return;
        }
    }
}

void ExportSheetModel::setInAtPlayhead()
{
    m_in = std::min(m_playhead, m_out - kMinimumClip);
    // When the playhead is too close to the out point or beyond it, the in point goes one minimum
    // clip before the out point, but not below 0.
    if (m_playhead > m_out - kMinimumClip)
        m_in = std::max(m_out - kMinimumClip, 0.0);
    rewriteTexts();
    touch();
}

void ExportSheetModel::setOutAtPlayhead()
{
    m_out = std::max(m_playhead, m_in + kMinimumClip);
    // The recording's end has the last word, even if that leaves less than the minimum clip;
    // canExport() then refuses the range.
    if (m_out > m_duration)
        m_out = m_duration;
    rewriteTexts();
    touch();
}

void ExportSheetModel::setRange(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    const double d = std::max(m_duration, 0.0);
    double hi = std::clamp(std::max(a, b), 0.0, d);
    double lo = std::clamp(std::min(a, b), 0.0, d);
    // A range that is too short grows forwards as far as the recording allows. Near the end that
    // may not be enough, so the start is then moved back, stopping at 0.
    if (hi - lo < kMinimumClip)
        hi = std::min(lo + kMinimumClip, d);
    lo = std::min(lo, std::max(hi - kMinimumClip, 0.0));
    m_in = lo;
    m_out = hi;
    rewriteTexts();
    touch();
}

QList<CueEvent> ExportSheetModel::lightingCues() const
{
    QList<CueEvent> cues;
    if (!m_request.metadata)
        return cues;
    for (const CueEvent& cue : m_request.metadata->cues) {
        if (isLightingSource(cue.source))
            cues.append(cue);
    }
    // The sort is stable, so cues with the same timestamp keep their recorded order and
    // commitCueText() finds the same one each time.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return cues;
}

QList<ExportSheetModel::Section> ExportSheetModel::showSections() const
{
    QList<Section> sections;
    if (m_duration <= 0 || !m_request.metadata)
        return sections;
    const SidecarData& sidecar = *m_request.metadata;
    const std::optional<double> start = sidecar.showStartCue ? sidecar.showStartCue : m_request.projectShowStartCue;
    // The recording's own timing comes before the project's. An empty list counts as no timing and
    // falls back like a missing one; the start and end cues fall back separately.
    const QList<ShowIntervalTiming> intervals = sidecar.timingIntervals && !sidecar.timingIntervals->isEmpty()
                                                    ? *sidecar.timingIntervals
                                                    : m_request.projectIntervals;
    const std::optional<double> end = sidecar.showEndCue ? sidecar.showEndCue : m_request.projectShowEndCue;
    QList<ShowSpan> kept;
    for (const ShowSpan& span : ShowSpan::compute(sidecar.cues, start, intervals, end, std::nullopt, m_duration)) {
        // Empty spans are dropped before the loop below, which looks at the neighbour before each
        // act and would otherwise take its limit from a span without length.
        if (span.start < span.end)
            kept.append(span);
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const ShowSpan& span = kept[i];
        if (span.kind != ShowSpan::Kind::act)
            continue;
        double lowerLimit = 0;
        if (i > 0) {
            const ShowSpan& previous = kept[i - 1];
            // An act's section begins up to 12 seconds early. It may reach back into an interval
            // but not before that interval's start, nor into another kind of span. For an act at
            // 100, an interval from 60 gives 88, one from 95 gives 95, and an act ending at 95
            // also gives 95.
            lowerLimit = previous.kind == ShowSpan::Kind::interval ? previous.start : previous.end;
        }
        // Overlapping spans could put the limit past the act's end: never
        // start a section after its act has ended.
        const double lower = std::min(std::max(span.start - 12.0, lowerLimit), span.end);
        sections.append({span.label, lower, span.end});
    }
    return sections;
}

QList<ExportSheetModel::Band> ExportSheetModel::exportBands() const
{
    QList<Band> bands;
    const QList<Section> sections = showSections();
    // The ids come from the position in the list ("a0", "a1"), so the same id can stand for
    // another act once the sections change.
    for (qsizetype i = 0; i < sections.size(); ++i)
        bands.append({QStringLiteral("a") + QString::number(i), sections[i].lower, sections[i].upper, sections[i].label});
    return bands;
}

QList<ExportSheetModel::Marker> ExportSheetModel::exportMarkers() const
{
    QList<Marker> markers;
    if (!m_request.metadata)
        return markers;
    // The prefixes "c" and "n" keep the ids of cues and notes apart. Cue times are converted with
    // timeInMovie(), while note times below are used as stored.
    for (const CueEvent& cue : m_request.metadata->cues)
        markers.append({QStringLiteral("c") + cue.id.toString(QUuid::WithoutBraces), cue.timeInMovie(m_duration),
                        exportSheetMarkerKind(cue.source)});
    if (m_request.metadata->notes) {
        for (const NoteEvent& note : *m_request.metadata->notes)
            markers.append({QStringLiteral("n") + note.id.toString(QUuid::WithoutBraces), note.videoTimestamp,
                            Marker::Kind::note});
    }
    return markers;
}

QString ExportSheetModel::pointDetailText(double t) const
{
    // A single space stands for "nothing to show", so a caller cannot detect that case by testing
    // for empty text.
    if (!m_request.metadata)
        return QStringLiteral(" ");
    const SidecarData& sidecar = *m_request.metadata;
    QStringList parts;
    if (const std::optional<QString> timecode = sidecar.timecodeText(t, sidecar.frameRate, sidecar.dropFrame))
        parts.append(*timecode);
    // The clock at the point: at a cue the cue's own (as the reports give
    // it: the take's start is kept to the whole second, and the cue's moment
    // added to it would read up to a second early), else the take's clock.
    std::optional<QDateTime> clock;
    for (const CueEvent& cue : sidecar.cues) {
        // Half a millisecond of tolerance lets a point that was set from a cue's time still match
        // that cue. The first match in stored order wins.
        if (cue.wallClockTime.isValid() && std::abs(cue.timeInMovie(m_duration) - t) < 0.0005) {
            clock = cue.wallClockTime;
            break;
        }
    }
    if (!clock)
        clock = sidecar.wallClockDate(t);
    if (clock && clock->isValid())
        parts.append(QLocale().toString(clock->toLocalTime().time(), QLocale::ShortFormat));
    return parts.isEmpty() ? QStringLiteral(" ") : parts.join(QStringLiteral(" · "));
}

std::pair<double, double> ExportSheetModel::zoomWindowForRange() const
{
    // The margin is a quarter of the range but at least 5 seconds. A range of 100 to 200 shows 75
    // to 225, and 100 to 110 shows 95 to 115, cut off at the recording's ends.
    const double pad = std::max((m_out - m_in) * 0.25, 5.0);
    return {std::max(m_in - pad, 0.0), std::min(m_out + pad, m_duration)};
}

void ExportSheetModel::stepPlayhead(double seconds)
{
    // Only the end being moved towards is checked: a step back stops at 0 and a step forward at
    // the duration.
    m_playhead = seconds < 0 ? std::max(m_playhead + seconds, 0.0) : std::min(m_playhead + seconds, m_duration);
    touch();
}

QList<double> ExportSheetModel::stripSampleTimes(double lower, double upper)
{
    // Samples the middle of 14 equal parts, not their edges: a window of 0 to 14 gives 0.5, 1.5
    // and so on to 13.5.
    QList<double> times;
    for (int j = 0; j < 14; ++j)
        times.append(lower + (upper - lower) * (j + 0.5) / 14.0);
    return times;
}

int ExportSheetModel::frameKey(double seconds)
{
    // Times share a key per quarter of a second: 10.1 gives 40 and 10.2 gives 41. The clamp below
    // comes before the cast because converting an out-of-range double to int is undefined.
    const double key = std::round(seconds * 4.0);
    if (!std::isfinite(key))
        return 0;
    return int(std::clamp(key, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

QString ExportSheetModel::stripJobKey() const
{
    // The window enters in whole quarter seconds, cut down, so smaller movements keep the same
    // key: 0 to 60.1 gives "0-240-true". The last part changes once a duration is known.
    return QString::number(qint64(m_window.first * 4)) + QLatin1Char('-') + QString::number(qint64(m_window.second * 4))
           + QLatin1Char('-') + (m_duration > 0 ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- The run -----------------------------------------------------------------------------

QString ExportSheetModel::defaultExportFileName() const
{
    const QString base = QFileInfo(m_request.source.toLocalFile()).completeBaseName();
    QString suffix;
    // The request's own suffix goes first. Otherwise a whole recording "show.mov" becomes
    // "show-online.mp4" or "show-copy.mp4", and a cut gets its two times with the colons removed.
    if (!m_request.nameSuffix.isEmpty())
        suffix = m_request.nameSuffix;
    else if (isWholeRange())
        suffix = mustReencode() ? QStringLiteral("-online") : QStringLiteral("-copy");
    else
        suffix = QLatin1Char('-') + formatClockDuration(m_in).remove(QLatin1Char(':')) + QLatin1Char('-')
                 + formatClockDuration(m_out).remove(QLatin1Char(':'));
    return base + suffix + QStringLiteral(".mp4");
}

OnlineExportSettings ExportSheetModel::exportSettings() const
{
    OnlineExportSettings settings;
    settings.videoBitRate = selectedVideoBitRate();
    // A stored 0 leaves the setting absent, which stands for no limit, instead of passing on a
    // height of zero.
    if (const int height = maxHeight(); height != 0)
        settings.maxHeight = height;
    settings.audioBitRate = 128'000;
    const ExportAudioRouting::SourceTracks tracks = ExportAudioRouting::sourceTracks(
        audioRouting(), m_audioTrackCount, m_audioTrackNames, QList<int>(m_customAudioIndices.cbegin(), m_customAudioIndices.cend()));
    settings.audioTrackIndices = tracks.tracks;
    settings.audioDualMono = tracks.dualMono;
    settings.includeMetadata = m_includeMetadata;
    // A range that counts as whole sets no time range, so the slack of isWholeRange() does not
    // trim the ends. For a cut, an in point of 1.0004 becomes 600 units, exactly 1 second; the
    // length is rounded by itself.
    if (!isWholeRange()) {
        // Media times of timescale 600, as the engine counts them.
        const double start = std::round(m_in * 600.0) / 600.0;
        const double length = std::round((m_out - m_in) * 600.0) / 600.0;
        settings.timeRange = OnlineExportSettings::TimeRange{start, length};
    }
    settings.multiPass = false;
    settings.watermark = currentWatermark();
    return settings;
}

std::optional<SidecarData> ExportSheetModel::exportMetadata() const
{
    // Follows the same switch as includeMetadata in exportSettings(), so the settings and the data
    // handed over agree.
    return m_includeMetadata ? m_request.metadata : std::nullopt;
}

QString ExportSheetModel::exportProgressText() const
{
    return QString::asprintf(mustReencode() ? "Encoding… %.0f%%" : "Exporting… %.0f%%", m_progress * 100.0);
}

std::optional<QString> ExportSheetModel::exportTimeLeftText(double elapsed) const
{
    // Below 3 percent the division would turn small variations into large jumps, so no estimate is
    // given yet.
    if (!m_exporting || m_progress <= 0.03 || !std::isfinite(elapsed))
        return std::nullopt;
    // Assumes the rest goes at the average speed so far: 30 seconds for 25 percent means 120 in
    // total and 90 left, shown as "about 2 min left" because minutes are rounded.
    const double remaining = elapsed / m_progress - elapsed;
    if (!std::isfinite(remaining) || remaining <= 0)
        return std::nullopt;
    if (remaining < 60)
        return QStringLiteral("about ") + QString::number(qint64(remaining)) + QStringLiteral("s left");
    return QStringLiteral("about ") + QString::number(qint64(std::round(remaining / 60.0))) + QStringLiteral(" min left");
}

void ExportSheetModel::beginRun()
{
    // Results of an earlier attempt are cleared before m_exporting is set, so the sheet does not
    // show an old error or picture beside the new run.
    m_error.reset();
    m_progress = 0;
    m_previewFrame = QImage();
    m_exporting = true;
    touch();
}

void ExportSheetModel::setProgress(double fraction)
{
    // Reports that arrive outside a run, such as a late one after runFailed(), are dropped, so
    // they cannot change the state it left.
    if (!m_exporting || !std::isfinite(fraction))
        return;
    m_progress = std::clamp(fraction, 0.0, 1.0);
    touch();
}

void ExportSheetModel::setPreviewFrame(const QImage& frame)
{
    if (!m_exporting)
        return;
    m_previewFrame = frame;
    touch();
}

void ExportSheetModel::runFinished(const QString& destination)
{
    // The run is closed before touch(), so whoever reads the model in response sees the finished
    // state and not a run still going on.
    m_exporting = false;
    m_finished = destination;
    touch();
}

void ExportSheetModel::runFailed(const QString& message)
{
    m_exporting = false;
    m_error = message;
    touch();
}

QString ExportSheetModel::finishedDetailText(std::int64_t bytes, const QString& sound) const
{
    // The length comes from the chosen points, not from the written file, and the watermark note
    // below reflects the sheet's present settings.
    QString text = formatExportSize(bytes) + QStringLiteral(" · ") + formatClockDuration(std::max(m_out - m_in, kMinimumClip));
    if (!sound.isEmpty())
        text += QStringLiteral(" · ") + sound;
    if (currentWatermark())
        text += QStringLiteral(" · watermarked");
    return text;
}

QString ExportSheetModel::writtenSoundText(const QString& path)
{
    // The finished file is opened again, so the text tells what was written and not what was
    // requested, for example "sound: 2 tracks (stereo, mono)".
    const Expected<std::unique_ptr<MovieReader>> reader = MovieReader::open(path);
    if (!reader)
        return QStringLiteral("sound unreadable");
    const QList<MovieTrack> tracks = (*reader)->audioTracks();
    if (tracks.isEmpty())
        return QStringLiteral("no sound");
    QStringList shapes;
    for (const MovieTrack& track : tracks)
        shapes.append(track.channelCount == 1   ? QStringLiteral("mono")
                      : track.channelCount == 2 ? QStringLiteral("stereo")
                                                : QString::number(track.channelCount) + QStringLiteral(" channels"));
    return QStringLiteral("sound: %1 %2 (%3)")
        .arg(tracks.size())
        .arg(tracks.size() == 1 ? QStringLiteral("track") : QStringLiteral("tracks"), shapes.join(QStringLiteral(", ")));
}

std::optional<QString> ExportSheetModel::destinationRefusal(const QString& source, const QString& destination)
{
    const QString refusal = QStringLiteral("The export cannot replace the recording it is made from. Choose another name.");
    const QFileInfo src(source);
    const QFileInfo dst(destination);
    const QString canonicalSource = src.canonicalFilePath();
    // A path that does not exist has an empty canonical form. Without the test for empty, a
    // missing source and a missing destination would look like the same file.
    if (!canonicalSource.isEmpty() && canonicalSource == dst.canonicalFilePath())
        return refusal;
    // The destination file may not exist yet: its folder's canonical path
    // and the name still tell a hard-to-see alias through a symlinked folder.
    const QString folder = QFileInfo(dst.absolutePath()).canonicalFilePath();
    if (!canonicalSource.isEmpty() && !folder.isEmpty() && QDir(folder).filePath(dst.fileName()) == canonicalSource)
        return refusal;
    // Compares device and inode, which also finds a hard link: another name for the same file that
    // the path comparisons above cannot recognise.
    if (ExportPasses::isSameFile(source, destination))
        return refusal;
    return std::nullopt;
}

QString ExportSheetModel::partialPathFor(const QString& destination)
{
    const QFileInfo info(destination);
    // Stays in the destination's folder, with a leading dot to hide it and a random part so that
    // two runs do not collide. The extension is kept at the end: "show.mp4" becomes something like
    // ".show.partial-1a2b3c4d.mp4".
    return info.dir().filePath(QStringLiteral(".") + info.completeBaseName() + QStringLiteral(".partial-")
                               + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + QLatin1Char('.')
                               + (info.suffix().isEmpty() ? QStringLiteral("mp4") : info.suffix()));
}

}  // namespace corvallet
