/*
 * Holds settings as typed values in two maps, stored ones and registered fallbacks, and saves the
 * stored ones to one JSON file from a writer thread. Values pass through normalized() into a few
 * kinds, which encode() tags for the file and decode() restores when the constructor loads it.
 * Changes to stored values are made under m_mutex, schedule a write and emit changed() after
 * unlocking; the writer waits out a delay, then writePending() takes a snapshot and writes it.
 * m_fileMutex keeps writes one at a time and is taken before m_mutex, never while holding it.
 */
#include "UserDefaults.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/Json.h"
#include "foundation/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <limits>

Q_LOGGING_CATEGORY(lcDefaults, "corvallet.defaults")

namespace corvallet {

namespace {

constexpr int kFileVersion = 1;

// Kind tags of the file format: each value is an object with exactly one of
// these members.
const QString kBool = QStringLiteral("bool");
const QString kInteger = QStringLiteral("integer");
const QString kReal = QStringLiteral("real");
const QString kString = QStringLiteral("string");
const QString kData = QStringLiteral("data");
const QString kDate = QStringLiteral("date");
const QString kArray = QStringLiteral("array");
const QString kDict = QStringLiteral("dict");

// --- normalising what callers hand in -------------------------------------

std::optional<QVariant> normalized(const QVariant& value)
{
    // Reduces the many variant types to the eight that encode() and the typed reads know: Bool,
    // LongLong, Double, QString, QByteArray, QDateTime, QVariantList and QVariantMap. A new kind
    // must be added here, in encode() and in decode() together. An empty result means the value is
    // refused.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        return QVariant(static_cast<qint64>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // Integers are kept as signed 64-bit; a larger unsigned value is refused, since the cast
        // below would turn it negative.
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(static_cast<qint64>(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        // The file writes four-digit years only: a date outside 1-9999 would
        // come back empty and the file would be set aside as damaged.
        const int year = date.toUTC().date().year();
        // The year is taken in UTC because that is what gets written: half past midnight on the
        // first day of year 10000 at UTC+1 is still 9999 in UTC and is accepted.
        if (year < 1 || year > 9999)
            return std::nullopt;
        return QVariant(date.toUTC());
    }
    case QMetaType::QStringList: {
        // Stored as a plain list, as encode() has no case for QStringList; stringArrayValue()
        // turns it back into strings.
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(QVariant(s));
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            // One element that cannot be stored refuses the whole list, at any depth, so a caller
            // never gets back a list with holes. An invalid variant inside counts as such an
            // element.
            auto n = normalized(element);
            if (!n)
                return std::nullopt;
            list.append(*n);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.typeId() == QMetaType::QVariantMap
            ? value.toMap()
            : [&] {
                  QVariantMap m;
                  const QVariantHash hash = value.toHash();
                  for (auto it = hash.begin(); it != hash.end(); ++it)
                      m.insert(it.key(), it.value());
                  return m;
              }();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto n = normalized(it.value());
            if (!n)
                return std::nullopt;
            map.insert(it.key(), *n);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// --- the file format -------------------------------------------------------

QJsonObject encode(const QVariant& value)
{
    // Wraps the value in an object whose single member names its kind. JSON has one number type,
    // so without the tag a real 3.0 and an integer 3 would read back alike.
    QJsonObject tagged;
    switch (value.typeId()) {
    case QMetaType::Bool:
        tagged.insert(kBool, value.toBool());
        break;
    case QMetaType::LongLong:
        tagged.insert(kInteger, value.toLongLong());
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        // JSON numbers cannot express NaN or the infinities, so these three go out as texts under
        // the real tag, and decode() accepts exactly the same three.
        if (std::isnan(d))
            tagged.insert(kReal, QStringLiteral("nan"));
        else if (std::isinf(d))
            tagged.insert(kReal, d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        else
            tagged.insert(kReal, d);
        break;
    }
    case QMetaType::QString:
        tagged.insert(kString, value.toString());
        break;
    case QMetaType::QByteArray:
        // Raw bytes are not valid JSON text in general; Base64 keeps them as plain ASCII.
        tagged.insert(kData, QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        tagged.insert(kDate, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encode(element));
        tagged.insert(kArray, array);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject members;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            members.insert(it.key(), encode(it.value()));
        tagged.insert(kDict, members);
        break;
    }
    default:
        break;  // normalised values never get here
    }
    return tagged;
}

std::optional<QVariant> decode(const QJsonValue& json)
{
    // The reverse of encode(), and strict: the tag must be known and its value of the matching
    // JSON type, else the result is empty. A failure inside an array or dictionary fails the whole
    // entry, which load() then counts as damaged.
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject tagged = json.toObject();
    if (tagged.size() != 1)
        return std::nullopt;
    const QString kind = tagged.begin().key();
    const QJsonValue v = tagged.begin().value();
    if (kind == kBool && v.isBool())
        return QVariant(v.toBool());
    if (kind == kInteger && v.isDouble()) {
        // toInteger() returns its argument when the number is not a whole 64-bit integer, so two
        // different defaults reveal that case: 2.5 gives 0 and then 1 and is refused, while a
        // stored 0 gives 0 both times.
        const qint64 a = v.toInteger(0);
        if (a != v.toInteger(1))
            return std::nullopt;
        return QVariant(a);
    }
    if (kind == kReal) {
        if (v.isDouble())
            return QVariant(v.toDouble());
        // Empty for a JSON value that is not a string, so such an entry matches none of the three
        // names and is refused.
        const QString text = v.toString();
        if (text == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (text == QLatin1String("inf"))
            return QVariant(std::numeric_limits<double>::infinity());
        if (text == QLatin1String("-inf"))
            return QVariant(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (kind == kString && v.isString())
        return QVariant(v.toString());
    if (kind == kData && v.isString()) {
        // Strict decoding: by default Qt skips characters outside the Base64 alphabet, and a
        // damaged text would come back as different bytes instead of being refused.
        auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            return std::nullopt;
        return QVariant(*bytes);
    }
    if (kind == kDate && v.isString()) {
        auto date = parseIsoDate(v.toString());
        if (!date)
            return std::nullopt;
        return QVariant(*date);
    }
    if (kind == kArray && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : v.toArray()) {
            auto decoded = decode(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (kind == kDict && v.isObject()) {
        QVariantMap map;
        const QJsonObject members = v.toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

QString asideSuffix()
{
    // UTC time down to the millisecond keeps the names of successive copies apart, which matters
    // because QFile::rename() and QFile::copy() fail when the target exists.
    return QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

// --- conversions among Boolean, integer and real ---------------------------

bool isNumberKind(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::Bool || t == QMetaType::LongLong || t == QMetaType::Double;
}

std::optional<qint64> exactIntegerOfReal(double d)
{
    // The limits differ on purpose: -2^63 is a valid qint64, while 2^63 is one above the largest.
    // Testing before the cast matters, as converting an out-of-range double is undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> exactReal(qint64 i)
{
    // Doubles hold every integer only up to 2^53, so the value is converted there and back:
    // 9007199254740993 becomes 9007199254740992 and is refused.
    const double d = static_cast<double>(i);
    // 2^63 rounds up out of range; compare through the checked conversion.
    auto back = exactIntegerOfReal(d);
    if (!back || *back != i)
        return std::nullopt;
    return d;
}

std::optional<double> parseCNumber(const QString& text)
{
    bool ok = false;
    // The C locale keeps the reading the same whatever the user's language: the decimal sign is a
    // point. Infinite and NaN results are refused along with unreadable text.
    const double d = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

qint64 truncatedInteger(double d)
{
    if (std::isnan(d))
        return 0;
    // The literal is not representable as a double and rounds to 2^63, so this catches precisely
    // the values too large for the cast below. Elsewhere the fraction is dropped towards zero: 2.9
    // gives 2 and -2.9 gives -2.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(d));
}

}  // namespace

// ---------------------------------------------------------------------------

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(QFileInfo(filePath).absoluteFilePath())
{
    // Made now so it outlives a store destroyed at exit (the standard one),
    // whose destructor may still log.
    (void)lcDefaults();
    // Loaded before the writer thread starts, which is why load() fills m_persistent without
    // taking m_mutex. Keep this order.
    load();
    m_writer = std::thread([this] { writerLoop(); });
}

UserDefaults::~UserDefaults()
{
    {
        // Set under the mutex so the writer cannot test its condition, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    // The writer leaves without a last write, so whatever is unsaved is written here on the
    // destroying thread, and callbacks still queued are told.
    writeAndTell();
}

void UserDefaults::writeAndTell()
{
    const bool written = writePending();
    std::vector<std::function<void(bool)>> after;
    {
        // Swapped out under the lock, so a callback is told once even if the writer thread is
        // still running, as it may be when the standard store is written at exit. The calls
        // themselves are made unlocked and may use the store.
        std::lock_guard lock(m_mutex);
        after.swap(m_afterWrite);
    }
    for (const std::function<void(bool)>& then : after)
        if (then)
            then(written);
}

QString UserDefaults::standardFilePath()
{
    return AppPaths::config() + QStringLiteral("/Corvallet/defaults.json");
}

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: work on other threads (a queue that ends on its own
    // thread, a process-wide helper holding the store) may still read and
    // change it while exit tears the process down. What is pending is
    // written as the process exits, where the destructor would have.
    static UserDefaults* instance = [] {
        // Function-local static initialisation makes concurrent first calls wait for one instance,
        // and the exit handler is registered once with it.
        auto* made = new UserDefaults(standardFilePath());
        std::atexit([] { standard().writeAndTell(); });
        return made;
    }();
    return *instance;
}

void UserDefaults::load()
{
    // No file yet is a normal start with nothing stored, so it is not logged.
    if (!QFileInfo::exists(m_filePath))
        return;
    const Expected<QByteArray> read = readRegularFile(m_filePath, RegularFileKind::settings);
    if (!read) {
        qCWarning(lcDefaults) << "cannot read" << m_filePath << read.error().message;
        // A file too large to read is moved aside, not overwritten by the
        // next save with the few values set from now on.
        if (isRegularFileError(read.error(), RegularFileError::tooLarge)) {
            const QString aside = m_filePath + asideSuffix();
            if (QFile::rename(m_filePath, aside))
                qCWarning(lcDefaults) << "defaults file" << m_filePath << "is too large to read; kept as" << aside;
        }
        return;
    }
    const QByteArray& bytes = *read;

    // Renaming takes the damaged file out of the way when nothing in it is usable; copying leaves
    // it in place when the other entries were still loaded from it.
    const auto setAside = [&](bool keepOriginal) {
        const QString aside = m_filePath + asideSuffix();
        const bool done = keepOriginal ? QFile::copy(m_filePath, aside) : QFile::rename(m_filePath, aside);
        if (done)
            qCWarning(lcDefaults) << "defaults file" << m_filePath << "is damaged; kept as" << aside;
        else
            qCWarning(lcDefaults) << "defaults file" << m_filePath << "is damaged and could not be kept aside";
    };

    auto root = parseJsonObject(bytes);
    const QJsonValue values = root ? root->value(QStringLiteral("values")) : QJsonValue();
    // Without a readable root or its values object there is nothing to keep, so the store starts
    // empty.
    if (!root || !values.isObject()) {
        setAside(false);
        return;
    }
    bool damagedEntries = false;
    const QJsonObject entries = values.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Entries are judged one by one, so a single bad one costs only itself.
        if (auto value = decode(it.value()))
            m_persistent.insert(it.key(), *value);
        else
            damagedEntries = true;
    }
    // Keep a copy of the whole file before the next write drops the entries
    // that could not be read.
    if (damagedEntries)
        setAside(true);
}

// --- reads ------------------------------------------------------------------

std::optional<QVariant> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    // A stored value hides a registered one under the same key; removing it makes the registered
    // one visible again. The other single-value reads go through here and so follow the same
    // order.
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.constEnd())
        return it.value();
    it = m_registration.constFind(key);
    if (it != m_registration.constEnd())
        return it.value();
    return std::nullopt;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    // Asks only about stored values: a key known just from registerDefaults() gives false here
    // although object() finds it.
    return m_persistent.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || !isNumberKind(*v))
        return std::nullopt;
    // The ...Value reads convert between number kinds only when nothing is lost, and give nothing
    // otherwise. An integer 2 is no Boolean here, while boolFor() reads it as true.
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool();
    case QMetaType::LongLong: {
        const qint64 i = v->toLongLong();
        if (i == 0 || i == 1)
            return i == 1;
        return std::nullopt;
    }
    default: {
        const double d = v->toDouble();
        if (d == 0.0 || d == 1.0)
            return d == 1.0;
        return std::nullopt;
    }
    }
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || !isNumberKind(*v))
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v->toLongLong();
    default:
        // A real counts only if it is whole and in range: 3.0 gives 3, 3.5 gives nothing, while
        // integerFor() would give 3 for both.
        return exactIntegerOfReal(v->toDouble());
    }
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || !isNumberKind(*v))
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        // An integer that a double cannot hold exactly gives nothing here; doubleFor() returns the
        // nearest double instead.
        return exactReal(v->toLongLong());
    default:
        return v->toDouble();
    }
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v->toByteArray();
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v->toDateTime();
}

std::optional<QVariantList> UserDefaults::arrayValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v->toList();
}

std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

std::optional<QStringList> UserDefaults::stringArrayValue(const QString& key) const
{
    const auto list = arrayValue(key);
    if (!list)
        return std::nullopt;
    QStringList out;
    out.reserve(list->size());
    for (const QVariant& element : *list) {
        // One element of another kind makes the whole read empty, rather than a shorter list.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

bool UserDefaults::boolFor(const QString& key) const
{
    const auto v = object(key);
    if (!v)
        return false;
    // The ...For reads always give an answer: they convert loosely, also from text, and fall back
    // to false or zero for a missing key or a kind that does not convert.
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool();
    case QMetaType::LongLong:
        return v->toLongLong() != 0;
    case QMetaType::Double:
        return v->toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = v->toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // Other texts count as true only when they read as a number other than zero: "2" is true,
        // "0" and "on" are false.
        const auto number = parseCNumber(text);
        return number && *number != 0.0;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integerFor(const QString& key) const
{
    const auto v = object(key);
    if (!v)
        return 0;
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v->toLongLong();
    case QMetaType::Double:
        return truncatedInteger(v->toDouble());
    case QMetaType::QString: {
        bool ok = false;
        // Tried as an integer first so that large values keep all their digits: "9007199254740993"
        // would lose its last one through a double. A text such as "3.9" fails here and is
        // truncated to 3 below.
        const qint64 i = QLocale::c().toLongLong(v->toString().trimmed(), &ok);
        if (ok)
            return i;
        const auto number = parseCNumber(v->toString());
        return number ? truncatedInteger(*number) : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleFor(const QString& key) const
{
    const auto v = object(key);
    if (!v)
        return 0.0;
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(v->toLongLong());
    case QMetaType::Double:
        return v->toDouble();
    case QMetaType::QString:
        return parseCNumber(v->toString()).value_or(0.0);
    default:
        return 0.0;
    }
}

// --- writes -----------------------------------------------------------------

bool UserDefaults::set(const QString& key, const QVariant& value)
{
    // An invalid variant means removal, as in setValues(), and counts as success even if the key
    // was not stored.
    if (!value.isValid()) {
        removeObject(key);
        return true;
    }
    const auto stored = normalized(value);
    if (!stored) {
        qCWarning(lcDefaults) << "cannot store a value of type" << value.typeName() << "for" << key;
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_persistent.insert(key, *stored);
        scheduleWriteLocked();
    }
    // Emitted after the lock is released, since a directly connected slot may read the store and
    // m_mutex is not recursive. Unlike setValues(), this also announces and rewrites a value equal
    // to the stored one.
    emit changed(QStringList{key});
    return true;
}

bool UserDefaults::setValues(const QVariantMap& values)
{
    bool allStored = true;
    QVariantMap stored;
    QStringList removed;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.value().isValid()) {
            removed.append(it.key());
            continue;
        }
        // Conversion happens before locking, and a refused value is skipped with its stored
        // predecessor left as it was; the others are still applied, and the result is false.
        const auto value = normalized(it.value());
        if (!value) {
            qCWarning(lcDefaults) << "cannot store a value of type" << it.value().typeName() << "for" << it.key();
            allStored = false;
            continue;
        }
        stored.insert(it.key(), *value);
    }
    QStringList touched;
    {
        // All changes go in under one lock, so a reader or a snapshot sees the batch whole or not
        // at all, and one signal names the keys that really changed.
        std::lock_guard lock(m_mutex);
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const auto previous = m_persistent.constFind(it.key());
            if (previous != m_persistent.constEnd() && previous.value() == it.value())
                continue;
            m_persistent.insert(it.key(), it.value());
            touched.append(it.key());
        }
        for (const QString& key : std::as_const(removed)) {
            if (m_persistent.remove(key) > 0)
                touched.append(key);
        }
        if (!touched.isEmpty())
            scheduleWriteLocked();
    }
    if (!touched.isEmpty())
        emit changed(touched);
    return allStored;
}

void UserDefaults::removeObject(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        // A key with only a registered value has nothing to remove, so there is neither a write
        // nor a signal.
        if (m_persistent.remove(key) == 0)
            return;
        scheduleWriteLocked();
    }
    emit changed(QStringList{key});
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList affected;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            // Registered values are normalised like stored ones so the typed reads work on both,
            // but they are never written to the file and so must be registered again in each run.
            const auto value = normalized(it.value());
            if (!value) {
                qCWarning(lcDefaults) << "cannot register a value of type" << it.value().typeName() << "for"
                                      << it.key();
                continue;
            }
            const auto previous = m_registration.constFind(it.key());
            const bool differs = previous == m_registration.constEnd() || previous.value() != *value;
            m_registration.insert(it.key(), *value);
            // Announced only when what object() returns has changed: a stored value under the same
            // key hides the new one.
            if (differs && !m_persistent.contains(it.key()))
                affected.append(it.key());
        }
    }
    if (!affected.isEmpty())
        emit changed(affected);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    // Starts from the registered values and lays the stored ones over them, the same precedence as
    // object().
    QVariantMap merged = m_registration;
    for (auto it = m_persistent.begin(); it != m_persistent.end(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

void UserDefaults::removePersistentDomain()
{
    QStringList removed;
    {
        std::lock_guard lock(m_mutex);
        // The keys are collected before clearing, as the signal needs them afterwards. Registered
        // values stay and show through again.
        removed = m_persistent.keys();
        m_persistent.clear();
        scheduleWriteLocked();
    }
    if (!removed.isEmpty())
        emit changed(removed);
}

bool UserDefaults::synchronize()
{
    // Writes on the calling thread without waiting for the delay. If another write is under way
    // this waits for it, and if that one failed the data is dirty again and is retried here.
    // Queued callbacks are left to the writer.
    return writePending();
}

void UserDefaults::whenWritten(std::function<void()> then)
{
    // The result is dropped, so the callback also runs after a failed write. An empty function is
    // passed on as empty because a wrapper around it would pass the writer's test and throw when
    // called.
    whenKept(then ? std::function<void(bool)>([then = std::move(then)](bool) { then(); }) : std::function<void(bool)>());
}

void UserDefaults::whenKept(std::function<void(bool written)> then)
{
    {
        // Queued and flagged under one lock, so the writer sees both. The callback normally runs
        // on the writer thread, and it is told true when there was nothing left to write.
        std::lock_guard lock(m_mutex);
        m_afterWrite.push_back(std::move(then));
        m_writeNow = true;
    }
    m_wake.notify_all();
}

// --- the writer -------------------------------------------------------------

void UserDefaults::scheduleWriteLocked()
{
    // The caller must hold m_mutex. The due time is set by the first change and not moved by later
    // ones, so a steady stream of changes cannot put off the save for ever.
    m_dirty = true;
    if (m_writeScheduled)
        return;  // the pending write will carry this change too
    m_writeScheduled = true;
    m_writeDue = std::chrono::steady_clock::now() + kWriteDelay;
    m_wake.notify_all();
}

void UserDefaults::writerLoop()
{
    pthread_setname_np(pthread_self(), "defaults-write");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_writeScheduled || m_writeNow; });
        if (m_stopping)
            return;  // the destructor writes what is left, and tells
        // Waits out the rest of the delay unless a write is wanted now. A timeout makes
        // wait_until() return false and falls through to the write; waking early leaves the loop
        // only when stopping.
        if (!m_writeNow && m_wake.wait_until(lock, m_writeDue, [this] { return m_stopping || m_writeNow; })
            && m_stopping)
            return;
        // Both flags are cleared before the snapshot is taken, so a change or request that arrives
        // during the write sets them again and gets another round.
        m_writeScheduled = false;
        m_writeNow = false;
        // Asked for before this write's snapshot: told once it is done.
        std::vector<std::function<void(bool)>> after;
        after.swap(m_afterWrite);
        // Unlocked for the file work and the callbacks: readers and setters do not wait on the
        // disk, and a callback may call back into the store.
        lock.unlock();
        const bool written = writePending();
        for (const std::function<void(bool)>& then : after)
            if (then)
                then(written);
        lock.lock();
    }
}

bool UserDefaults::writePending()
{
    // Held from snapshot to finished write, so an older snapshot cannot land on top of a newer
    // one. It also guards m_lastWriteError.
    std::lock_guard fileLock(m_fileMutex);
    QVariantMap snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return true;
        // Cleared together with taking the snapshot; a change made while the file is being written
        // marks the store dirty again and is not lost.
        m_dirty = false;
        snapshot = m_persistent;
    }

    QJsonObject values;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        values.insert(it.key(), encode(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("version"), kFileVersion);
    root.insert(QStringLiteral("values"), values);

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const auto written = writeFileAtomically(m_filePath, jsonPrettySorted(root));
    if (written) {
        // Forgetting the error after a success lets the same failure be logged again if it
        // returns, while a failure that repeats in between is logged once.
        m_lastWriteError.clear();
        return true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_dirty = true;  // tried again at the next change, synchronize() or exit
    }
    if (written.error().message != m_lastWriteError) {
        m_lastWriteError = written.error().message;
        qCWarning(lcDefaults) << "cannot save defaults:" << m_lastWriteError;
    }
    return false;
}

}  // namespace corvallet
