/*
 * Filters settings by key, codes them as one JSON document, and reads such a document back into
 * values ready to store. An export runs through makeExportDocument and serialize; an import runs
 * through readFile, readDocument and decodeSettings, and is stored by writeImported. Between
 * reading and writing, fitsInStore answers whether the result stays within the store's size, and
 * changedKeys with changeSummary gives the text to confirm. Both directions use the same
 * isTransferableKey, so a key that may not leave may not come in either. The methods are static
 * and share no changing state; failures come back as an Error or an empty optional.
 */
#include "preferences/PreferencesTransfer.h"

#include "account/AccountSettingsKeys.h"
#include "appstate/AppStateSettingsKeys.h"
#include "cloudnotes/CloudNotesSettingsKeys.h"
#include "foundation/RegularFile.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "playback/PlaybackSettingsKeys.h"
#include "preferences/PreferencesTransferSettingsKeys.h"
#include "project/ProjectSettingsKeys.h"
#include "recording/RecordingSettingsKeys.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// The trailing dot is part of the prefix, so a key such as "corvalletOther" does not pass.
const QString kPrefix = QString::fromLatin1(PreferencesTransferSettingsKeys::transferablePrefix);
// Marks an object as a coded value rather than a plain map. encodeValue writes it and decodeValue
// looks for it; with a different spelling on one side, dates and bytes would come back as maps.
const QString kType = QStringLiteral("__type");

// The words of a key: split at dots, underscores and the start of a
// capitalised word ("liveStreamKey" gives live, stream, key; "requirePIN"
// gives require, pin).
QStringList keyWords(const QString& key)
{
    QStringList words;
    QString word;
    // Adds nothing for an empty word, so a leading dot or two separators in a row leave no empty
    // entries between real words.
    auto flush = [&] {
        if (!word.isEmpty())
            words.append(word.toLower());
        word.clear();
    };
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-')) {
            flush();
            continue;
        }
        if (c.isUpper() && !word.isEmpty()) {
            // Two kinds of word start: a capital after a lower-case letter or digit ("camera2Name"
            // gives camera2, name), and the last capital of a run when a lower-case letter follows
            // ("HTTPPort" gives http, port). The capitals of "PIN" meet neither test among
            // themselves and stay one word.
            const bool afterLower = word.back().isLower() || word.back().isDigit();
            const bool beforeLower = i + 1 < key.size() && key.at(i + 1).isLower();
            if (afterLower || (beforeLower && word.back().isUpper()))
                flush();
        }
        word.append(c);
    }
    // The last word has no separator after it. Without this call "requirePIN" would give require
    // alone, and namesSecret would miss its pin.
    flush();
    return words;
}

// Decides from the key's name alone; the value is not looked at. Two passes run: a search anywhere
// in the lower-cased key, then a search by whole words for what would match too much as a
// substring.
bool namesSecret(const QString& key)
{
    // A substring match is deliberately wide: "tokens" and "passwordHint" are held back, and so is
    // an innocent name like "tokenizer".
    const QString lower = key.toLower();
    for (const char* word : {"token", "secret", "password", "credential", "keychain", "passcode", "passphrase",
                             "streamkey"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    // "pin" must be a whole word, because "mapping" and "spinner" contain the same three letters.
    // The words also catch "stream_key" and "stream.key", whose separator hides them from the
    // substring "streamkey".
    const QStringList words = keyWords(key);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("pin"))
            return true;
        if (words[i] == QLatin1String("stream") && i + 1 < words.size() && words[i + 1] == QLatin1String("key"))
            return true;
    }
    return false;
}

// What stays on this computer: an export carries what a person set up
// (devices' choices, ports, links, layouts), never what names this computer,
// its files or its state of the moment.
struct StaysHere {
    const char* key;
    bool prefix;  // every key that begins with `key`
    const char* why;
};
// A key with the right prefix and no secret word travels unless it has a row here, so a new
// setting tied to this computer needs one. Rows with `prefix` set cover families of keys whose
// endings vary.
constexpr StaysHere kStaysOnThisComputer[] = {
    {AccountSettingsKeys::analyticsDeviceID, false, "identifies this computer"},
    {AccountSettingsKeys::crashReporterDeviceID, false, "identifies this computer"},
    {CloudNotesSettingsKeys::writerId, false, "identifies this computer's writes"},
    {CloudNotesSettingsKeys::presenceClientID, false, "identifies this computer to the crew"},
    {LinksSettingsKeys::dmxTallyCid, false, "the sACN sender id: two stations would share one"},
    {CloudNotesSettingsKeys::lastSyncedAtPrefix, true, "this computer's sync state"},
    {ProjectSettingsKeys::lastProjectURL, false, "a file of this computer"},
    {ProjectSettingsKeys::recentProjects, false, "files of this computer"},
    {ProjectSettingsKeys::recentProjectsOpenedAt, false, "files of this computer"},
    {AppStateSettingsKeys::recentsV2, false, "files of this computer"},
    {PlaybackSettingsKeys::resumePositions, false, "files of this computer"},
    {AppStateSettingsKeys::outputFolder, false, "the recording folder of this computer"},
    {AppStateSettingsKeys::outputFolderBookmark, false, "the recording folder of this computer"},
    {AppStateSettingsKeys::autoExportFolderBookmark, false, "a folder of this computer"},
    {AppStateSettingsKeys::scheduledAutoExportFolderBookmark, false, "a folder of this computer"},
    {RecordingSettingsKeys::mirrorFolderBookmark, false, "a folder of this computer"},
    {RecordingSettingsKeys::mirrorFolderDisplay, false, "a folder of this computer"},
    {PreferencesTransferSettingsKeys::launchStatePrefix, true, "this computer's launch state"},
    {RecordingSettingsKeys::recordingInProgressPath, false, "a take under way here: elsewhere it would start a recovery"},
    {RecordingSettingsKeys::recordingInProgressProject, false, "a take under way here"},
    {RecordingSettingsKeys::takesInProgress, false, "takes under way here: elsewhere they would start a recovery"},
    {AccountSettingsKeys::crashReporterLastPromptToken, false, "this computer's crash report state"},
    {AccountSettingsKeys::crashReporterUploadedReports, false, "this computer's crash report state"},
    {AccountSettingsKeys::autoReportLastSentDayPrefix, true, "this computer's report state"},
    {NotesServerSettingsKeys::hostAddress, false, "an address of this computer: elsewhere the server binds none"},
    {StageDisplaySettingsKeys::hostAddress, false, "an address of this computer: elsewhere the server binds none"},
};

bool identifiesMachine(const QString& key)
{
    for (const StaysHere& entry : kStaysOnThisComputer) {
        const QLatin1String name(entry.key);
        // Without `prefix` the whole key must match, case included; a longer key that merely
        // begins with the same text still travels.
        if (entry.prefix ? key.startsWith(name) : key == name)
            return true;
    }
    return false;
}

// Bool counts as a number so that a stored true and an imported 1 can be compared by value. Kinds
// not listed here are compared by valuesEqual as text.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// A number as a Boolean, integer or real, only where the value is exact.
std::optional<bool> asBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (!isNumber(v))
        return std::nullopt;
    // Just 0 and 1 have a Boolean reading. With 5 and true this gives none for the 5, and the
    // integer comparison then finds 5 and 1 different.
    const double d = v.toDouble();
    if (d == 0.0 || d == 1.0)
        return d == 1.0;
    return std::nullopt;
}

std::optional<qint64> asInteger(const QVariant& v)
{
    if (!isNumber(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // The bound lies a little under 2^63 (about 9.223e18), so the cast below stays in the
        // range of qint64. A fraction gives none: 2.0 becomes 2, while 2.5 is left to asDouble.
        if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    return v.toLongLong();
}

std::optional<double> asDouble(const QVariant& v)
{
    if (!isNumber(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return v.toDouble();
    const qint64 i = v.toLongLong();
    const double d = double(i);
    // Converting back shows whether the double kept the integer: 9007199254740993 (2^53 + 1)
    // rounds to 9007199254740992 and gives none. The bound is tested first because a value near
    // the top of the range can round up to 2^63, which does not fit the cast back.
    if (d >= 9.2e18 || qint64(d) != i)
        return std::nullopt;
    return d;
}

// The text valuesEqual falls back on when two values share no closer kind. It makes 3 equal to
// "3", and true, written as 1, equal to "1".
QString description(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // 17 significant digits are enough to keep any two different doubles apart.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 17);
    // Dates are compared in this form, so two moments within the same second count as equal. A
    // stored date with milliseconds therefore equals its own exported copy.
    if (v.typeId() == QMetaType::QDateTime)
        return PreferencesTransfer::isoDate(v.toDateTime());
    // Reached when a list or map meets a value of another kind, since valuesEqual compares two
    // lists or two maps by itself.
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList
        || v.typeId() == QMetaType::QVariantMap)
        return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
    return v.toString();
}

// Both kinds count as a list: an exported QStringList is decoded as a QVariantList, and the two
// must still compare equal.
bool isList(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // Checked before Qt parses the text, because Qt::ISODate also accepts looser forms, such as a
    // date alone or a time without an offset, which would be read as local time. Fractions of a
    // second do not match either.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    // The offset can carry "0001-01-01T00:00:00+01:00" out of the years the
    // settings file can write back; such a date is refused, not stored.
    const QDateTime utc = moment.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc;
}

// Takes one spelling for each byte sequence. "QQ==" is the byte 0x41; "QR==" carries the same byte
// plus a stray bit, encodes back as "QQ==" and is refused.
std::optional<QByteArray> parseBase64(const QString& text)
{
    const QByteArray encoded = text.toLatin1();
    // toLatin1 cannot represent characters beyond Latin-1 and replaces them, so comparing with the
    // original text finds them. Encoded text comes in groups of four characters, padding included.
    if (QString::fromLatin1(encoded) != text || encoded.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // The standard form only: padding where it belongs, nothing else.
    if (decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return decoded.decoded;
}

}  // namespace

QString PreferencesTransfer::message(TransferError error)
{
    switch (error) {
    case TransferError::invalidFile:
        return QStringLiteral("This is not a valid Corvallet settings export.");
    case TransferError::invalidValue:
        return QStringLiteral("The settings export contains an unsupported value.");
    case TransferError::noSettings:
        return QStringLiteral("No Corvallet settings were found in this file.");
    }
    return {};
}

// The code is the enumerator's position, so inserting or reordering enumerators changes the codes
// callers see.
Error PreferencesTransfer::toError(TransferError error)
{
    return Error{errorDomain, int(error), message(error)};
}

// Prefix, secret words and machine-bound keys are all judged by name. The import asks the same
// question again, so a document edited by hand cannot bring in a key that an export would leave
// out.
bool PreferencesTransfer::isTransferableKey(const QString& key)
{
    return key.startsWith(kPrefix) && !namesSecret(key) && !identifiesMachine(key);
}

QString PreferencesTransfer::isoDate(const QDateTime& moment)
{
    // Converted to UTC first, which the literal Z then states. Milliseconds are cut, not rounded:
    // 12:00:00.900 becomes 12:00:00Z.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// Chooses the form by the value's stored type and calls itself for lists and maps, so bytes and
// dates are tagged at any depth.
std::optional<QJsonValue> PreferencesTransfer::encodeValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QJsonObject{{kType, QStringLiteral("data")},
                           {QStringLiteral("base64"), QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        if (!moment.isValid())
            return std::nullopt;
        return QJsonObject{{kType, QStringLiteral("date")}, {QStringLiteral("iso8601"), isoDate(moment)}};
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        // An element without a JSON form is left out and the rest move up: a list of 1, NaN and 2
        // is coded as [1,2]. Map members are left out in the same way, key included.
        for (const QVariant& element : value.toList()) {
            if (auto coded = encodeValue(element))
                array.append(*coded);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (auto coded = encodeValue(it.value()))
                object.insert(it.key(), *coded);
        }
        return object;
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    // These integer kinds all fit in qint64, so they share one path and do not pass through a
    // double, which would round values above 2^53.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no spelling for infinity or NaN.
        if (!std::isfinite(d))
            return std::nullopt;
        return QJsonValue(d);
    }
    default:
        return std::nullopt;
    }
}

// A setting whose value cannot be coded is dropped with its key; the others are still exported.
QJsonObject PreferencesTransfer::encodeSettings(const QVariantMap& settings)
{
    QJsonObject coded;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (auto value = encodeValue(it.value()))
            coded.insert(it.key(), *value);
    }
    return coded;
}

// The counterpart of encodeValue, but strict: one unreadable element or member refuses the whole
// value around it, so an import does not store a list or map with parts missing.
std::optional<QVariant> PreferencesTransfer::decodeValue(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue type = object.value(kType);
        // A string under the tag makes this a coded value. With any other kind there, or no tag,
        // the object is an ordinary map and the tag, if present, is just another member.
        if (type.isString()) {
            if (type.toString() == QLatin1String("data")) {
                const QJsonValue payload = object.value(QStringLiteral("base64"));
                if (!payload.isString())
                    return std::nullopt;
                if (auto bytes = parseBase64(payload.toString()))
                    return QVariant(*bytes);
                return std::nullopt;
            }
            if (type.toString() == QLatin1String("date")) {
                const QJsonValue payload = object.value(QStringLiteral("iso8601"));
                if (!payload.isString())
                    return std::nullopt;
                if (auto moment = parseDate(payload.toString()))
                    return QVariant(*moment);
                return std::nullopt;
            }
            // An unknown tag is refused rather than stored as a map.
            return std::nullopt;
        }
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto member = decodeValue(it.value());
            if (!member)
                return std::nullopt;
            map.insert(it.key(), *member);
        }
        return QVariant(map);
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) {
            auto decoded = decodeValue(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    // The settings store holds no null: refused rather than read as a
    // removal of the key.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (value.isBool())
        return QVariant(value.toBool());
    if (value.isString())
        return QVariant(value.toString());
    // Whole numbers come back as integers, others as reals.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int)
        return QVariant(number.toLongLong());
    return QVariant(value.toDouble());
}

Expected<QVariantMap> PreferencesTransfer::decodeSettings(const QJsonObject& settings)
{
    QVariantMap decoded;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        auto value = decodeValue(it.value());
        if (!value)
            return toError(TransferError::invalidValue);
        decoded.insert(it.key(), *value);
    }
    return decoded;
}

QJsonObject PreferencesTransfer::makeExportDocument(const QVariantMap& settings, const QDateTime& now)
{
    // Filtered before coding, so the value of a key that stays here does not reach the JSON at
    // all.
    QVariantMap kept;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (isTransferableKey(it.key()))
            kept.insert(it.key(), it.value());
    }
    return QJsonObject{{QStringLiteral("format"), QString::fromLatin1(PreferencesTransferSettingsKeys::exportFormat)},
                       {QStringLiteral("version"), 1},
                       {QStringLiteral("exported"), isoDate(now)},
                       {QStringLiteral("settings"), encodeSettings(kept)}};
}

QJsonObject PreferencesTransfer::makeExportDocument(const UserDefaults& defaults)
{
    return makeExportDocument(defaults.dictionaryRepresentation(), QDateTime::currentDateTimeUtc());
}

QByteArray PreferencesTransfer::serialize(const QJsonObject& document)
{
    // QJsonObject keeps its members sorted by key.
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Checks in order: JSON syntax, the document's shape, every value, and last the keys. The order
// decides which error a file with several problems reports.
Expected<QVariantMap> PreferencesTransfer::readDocument(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Syntax errors keep Qt's own code under the "JSON" domain, apart from the codes of
    // TransferError.
    if (parseError.error != QJsonParseError::NoError)
        return Error{QStringLiteral("JSON"), int(parseError.error),
                     QStringLiteral("The file is not JSON (%1 at byte %2).").arg(parseError.errorString()).arg(parseError.offset)};
    if (!document.isObject() || !document.object().value(QStringLiteral("settings")).isObject())
        return toError(TransferError::invalidFile);
    // All values are decoded before the keys are filtered, so an unreadable value fails the import
    // even under a key that would have been dropped.
    auto decoded = decodeSettings(document.object().value(QStringLiteral("settings")).toObject());
    if (!decoded)
        return decoded.error();
    QVariantMap kept;
    for (auto it = decoded.value().begin(); it != decoded.value().end(); ++it) {
        if (isTransferableKey(it.key()))
            kept.insert(it.key(), it.value());
    }
    // Covers both an empty "settings" object and one in which no key may travel, so a successful
    // result holds at least one entry.
    if (kept.isEmpty())
        return toError(TransferError::noSettings);
    return kept;
}

Expected<QVariantMap> PreferencesTransfer::readFile(const QString& path)
{
    // A regular file only: a pipe or a device named like an export would
    // hold the reading queue for ever.
    const Expected<QByteArray> bytes = readRegularFile(path, kMaxImportBytes, "settings export");
    if (!bytes) {
        // Too large gets its own text with the limit in MB: the shift by 20 divides by 1024 *
        // 1024, giving 64. Other failures pass on the reader's code and message under the "File"
        // domain.
        if (isRegularFileError(bytes.error(), RegularFileError::tooLarge))
            return Error{QStringLiteral("File"), 0,
                         QStringLiteral("The file is larger than a settings export can be (%1 MB).").arg(kMaxImportBytes >> 20)};
        return Error{QStringLiteral("File"), bytes.error().code, bytes.error().message};
    }
    return readDocument(bytes.value());
}

qint64 PreferencesTransfer::storeBytesAfterImport(const QVariantMap& current, const QVariantMap& kept)
{
    // Imported values replace stored ones key by key, so a setting present in both is counted
    // once, with its new size. A map is replaced whole, not merged member by member.
    QVariantMap merged = current;
    for (auto it = kept.begin(); it != kept.end(); ++it)
        merged.insert(it.key(), it.value());
    return QJsonDocument(encodeSettings(merged)).toJson(QJsonDocument::Compact).size();
}

bool PreferencesTransfer::fitsInStore(const QVariantMap& current, const QVariantMap& kept)
{
    // A size exactly at the cap still fits.
    return storeBytesAfterImport(current, kept) <= regularFileCap(RegularFileKind::settings).maxBytes;
}

QString PreferencesTransfer::storeTooLargeMessage()
{
    return QStringLiteral("With these settings this computer's settings file would be larger than %1 MB, more than it "
                          "can read back. Nothing was imported.")
        .arg(regularFileCap(RegularFileKind::settings).maxBytes >> 20);
}

bool PreferencesTransfer::valuesEqual(const std::optional<QVariant>& a, const std::optional<QVariant>& b)
{
    // Two absent values are equal; an absent and a present one differ.
    if (!a || !b)
        return !a && !b;
    const QVariant& x = *a;
    const QVariant& y = *b;
    if (isString(x) && isString(y))
        return x.toString() == y.toString();
    if (auto bx = asBool(x), by = asBool(y); bx && by)
        return *bx == *by;
    // Integers come before reals so that large ones are compared exactly, without rounding to a
    // double.
    if (auto ix = asInteger(x), iy = asInteger(y); ix && iy)
        return *ix == *iy;
    if (auto dx = asDouble(x), dy = asDouble(y); dx && dy)
        return *dx == *dy;
    if (x.typeId() == QMetaType::QByteArray && y.typeId() == QMetaType::QByteArray)
        return x.toByteArray() == y.toByteArray();
    if (isList(x) && isList(y)) {
        const QVariantList lx = x.toList();
        const QVariantList ly = y.toList();
        if (lx.size() != ly.size())
            return false;
        // Elements are compared by the same rules, so lists holding 1 and true are equal. Order
        // counts.
        for (qsizetype i = 0; i < lx.size(); ++i) {
            if (!valuesEqual(lx[i], ly[i]))
                return false;
        }
        return true;
    }
    if (x.typeId() == QMetaType::QVariantMap && y.typeId() == QMetaType::QVariantMap) {
        const QVariantMap mx = x.toMap();
        const QVariantMap my = y.toMap();
        // Map keys are sorted, so equal key lists mean the same members, and each lookup below
        // finds its key.
        if (mx.keys() != my.keys())
            return false;
        for (auto it = mx.begin(); it != mx.end(); ++it) {
            if (!valuesEqual(it.value(), my.value(it.key())))
                return false;
        }
        return true;
    }
    return description(x) == description(y);
}

QStringList PreferencesTransfer::changedKeys(const UserDefaults& defaults, const QVariantMap& kept)
{
    QStringList changed;
    // QVariantMap iterates in key order (code-point order for these keys).
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (!valuesEqual(defaults.object(it.key()), it.value()))
            changed.append(it.key());
    }
    return changed;
}

QString PreferencesTransfer::displayKey(const QString& key)
{
    constexpr qsizetype kLimit = 120;
    QString shown;
    for (const QChar c : key) {
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    // Measured after escaping, since escapes lengthen the text: a longer result keeps 119
    // characters and the ellipsis makes 120.
    if (shown.size() > kLimit)
        shown = shown.left(kLimit - 1) + QChar(0x2026);
    return shown;
}

QString PreferencesTransfer::changeSummary(const QStringList& changed)
{
    QStringList lines;
    // With 23 changed keys, 20 are listed and the line below says that 3 more follow.
    for (qsizetype i = 0; i < std::min<qsizetype>(changed.size(), 20); ++i)
        lines.append(displayKey(changed[i]));
    QString text = QStringLiteral("These settings will change:\n\n") + lines.join(QLatin1Char('\n'));
    if (changed.size() > 20)
        text += QStringLiteral("\n\u2026and %1 more").arg(changed.size() - 20);
    text += QStringLiteral("\n\nSome changes may require restarting Corvallet.");
    return text;
}

QString PreferencesTransfer::importedMessage(qsizetype count)
{
    return QStringLiteral("Imported %1 Corvallet settings. Restart Corvallet if audio devices, ports or network "
                          "addresses changed.")
        .arg(count);
}

// Makes no check of its own: keys and values were checked by readDocument, and the size has to be
// tested with fitsInStore beforehand.
void PreferencesTransfer::writeImported(UserDefaults& defaults, const QVariantMap& kept)
{
    // One write, one announcement: every view follows the import once.
    defaults.setValues(kept);
}

}  // namespace corvallet
