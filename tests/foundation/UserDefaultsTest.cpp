/*
 * Exercises the settings store through its public calls, against real files in temporary folders.
 * Most cases set values, bring them to disk with synchronize() or by destroying the store, and
 * then open a second store on the same path, so that a value is judged by what the file gives back
 * and not by what memory still holds. Cases about damage write the file before they build the
 * store, because its contents are taken in and put aside by the time the first reads are checked.
 * Cases about failed writes put a plain file where the settings folder belongs and remove it
 * later. Where the store writes on its own, the case polls with waitUntil instead of sleeping for
 * a fixed time.
 */
#include "foundation/UserDefaults.h"

#include "foundation/RegularFile.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUrl>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace UserDefaultsTest_cpp {

using namespace corvallet;

namespace {

// The Corvallet folder itself is not made here, so a store on this path has to create it with its
// first write. Cases that plant a file beforehand must call mkpath first.
QString freshFile()
{
    return test::makeTempDir(QStringLiteral("defaults")) + QStringLiteral("/Corvallet/defaults.json");
}

// A file that cannot be opened reads as empty bytes, so a poll such as contains("launch.count") is
// just false until the first write lands.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds the copies the store puts beside its file, for instance defaults.json.corrupt-1 for
// defaults.json. The result holds bare names, so callers join the folder again before they read
// one.
QStringList asideFiles(const QString& path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
}

}  // namespace

// One value of each kind goes out through one store and comes back through another. The checks
// look at the type as well as the value, since JSON alone would blur 5 and 5.0 and has no form for
// bytes, dates or NaN.
TEST(UserDefaults, KindsSurviveTheFile)
{
    const QString path = freshFile();
    // The time ends in 123 milliseconds, so a file format that kept whole seconds would fail the
    // comparison below.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1714591800123LL, Qt::UTC);
    const QVariantMap nested{{QStringLiteral("flag"), true},
                             {QStringLiteral("list"), QVariantList{QVariant(qint64(1)), QVariant(2.0), QStringLiteral("x")}}};
    // 9007199254740993 is the first whole number a double cannot hold. Passed through a double on
    // its way to or from the file, it would come back as 9007199254740992.
    const qint64 beyondDouble = (qint64(1) << 53) + 1;
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.set(QStringLiteral("corvallet.audio.level"), 5.0));
        EXPECT_TRUE(defaults.set(QStringLiteral("count"), 5));
        EXPECT_TRUE(defaults.set(QStringLiteral("big"), beyondDouble));
        EXPECT_TRUE(defaults.set(QStringLiteral("on"), true));
        EXPECT_TRUE(defaults.set(QStringLiteral("name"), QStringLiteral("Hamlet \"Act 1\"")));
        // The length is given because the first byte is zero, and a constructor that measured the
        // text would stop there with nothing. Eight bytes are the seven spelled out plus the
        // literal's closing zero, so the value has a zero at both ends.
        EXPECT_TRUE(defaults.set(QStringLiteral("blob"), QByteArray("\x00\xff\x10 raw", 8)));
        // The same instant as date, expressed two hours ahead of UTC. The reread below expects an
        // equal instant, but in UTC: the offset itself is not kept.
        EXPECT_TRUE(defaults.set(QStringLiteral("when"), date.toOffsetFromUtc(7200)));
        EXPECT_TRUE(defaults.set(QStringLiteral("nested"), QVariantList{QVariant(nested), QVariant(QVariantList{})}));
        EXPECT_TRUE(defaults.set(QStringLiteral("names"), QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_TRUE(defaults.set(QStringLiteral("odd"), std::nan("")));
        ASSERT_TRUE(defaults.synchronize());
    }

    // Dotted keys stay whole at the top of the file.
    const QJsonObject values = QJsonDocument::fromJson(readAll(path)).object().value(QStringLiteral("values")).toObject();
    EXPECT_TRUE(values.contains(QStringLiteral("corvallet.audio.level")));
    EXPECT_FALSE(values.contains(QStringLiteral("corvallet")));

    // This store has seen none of the set() calls, so what it returns can only come from the file.
    UserDefaults reread(path);
    const auto level = reread.object(QStringLiteral("corvallet.audio.level"));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->typeId(), QMetaType::Double);
    // The value was set as an int and comes back as a 64-bit integer: the width is not preserved,
    // only the fact that it is an integer.
    EXPECT_EQ(reread.object(QStringLiteral("count"))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(reread.integerValue(QStringLiteral("big")), beyondDouble);
    EXPECT_EQ(reread.boolValue(QStringLiteral("on")), true);
    EXPECT_EQ(reread.stringValue(QStringLiteral("name")), QStringLiteral("Hamlet \"Act 1\""));
    EXPECT_EQ(reread.dataValue(QStringLiteral("blob")), QByteArray("\x00\xff\x10 raw", 8));
    EXPECT_EQ(reread.dateValue(QStringLiteral("when")), date);
    EXPECT_EQ(reread.dateValue(QStringLiteral("when"))->timeSpec(), Qt::UTC);
    EXPECT_EQ(reread.stringArrayValue(QStringLiteral("names")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(reread.doubleFor(QStringLiteral("odd"))));

    const auto list = reread.arrayValue(QStringLiteral("nested"));
    ASSERT_TRUE(list);
    // ASSERT and not EXPECT, because the at(0) and at(1) below would run past the end of a shorter
    // list.
    ASSERT_EQ(list->size(), 2);
    const QVariantMap map = list->at(0).toMap();
    EXPECT_EQ(map.value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    const QVariantList inner = map.value(QStringLiteral("list")).toList();
    ASSERT_EQ(inner.size(), 3);
    EXPECT_EQ(inner.at(0).typeId(), QMetaType::LongLong);
    EXPECT_EQ(inner.at(1).typeId(), QMetaType::Double);  // 2.0 stays real inside lists too
    EXPECT_EQ(inner.at(2).toString(), QStringLiteral("x"));
    // An empty list inside a list has to stay a list and not turn into an invalid value.
    EXPECT_EQ(list->at(1).typeId(), QMetaType::QVariantList);
}

// The strict reads return a value only when the stored one converts without loss, and nothing
// otherwise. Each row stores its value under the same key, replacing the one before, and then
// reads it through one typed getter.
TEST(UserDefaults, StrictReadsConvertOnlyExactly)
{
    UserDefaults defaults(freshFile());
    const QString k = QStringLiteral("k");
    using Read = std::function<std::optional<QVariant>(const UserDefaults&)>;
    // These wrappers bring the getters' different optional types to the single signature that Read
    // needs. An empty optional stays empty instead of becoming a QVariant of false or 0, so "no
    // value" and "false" remain distinct in the table.
    const auto asBool = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.boolValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    const auto asInteger = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.integerValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    const auto asDouble = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.doubleValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    const auto asString = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.stringValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    const auto asStrings = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.stringArrayValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    const auto asData = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.dataValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    const auto asMap = [&](const UserDefaults& d) -> std::optional<QVariant> {
        auto v = d.dictionaryValue(k);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    };
    // An empty expected means that the read must refuse the stored value, not that the row expects
    // an invalid QVariant.
    struct Case {
        const char* name;
        QVariant stored;
        Read read;
        std::optional<QVariant> expected;
    };
    const qint64 beyondDouble = (qint64(1) << 53) + 1;
    // The rows come as limits on both sides of a rule: 1 is a Boolean but 2 is not, 1.0 is an
    // integer but 1.5 is not, 5 is a real but 2^53+1 is not, because it would be rounded. Text is
    // not parsed here, even when it spells a number.
    const Case cases[] = {
        {"true as integer", true, asInteger, QVariant(qint64(1))},
        {"false as real", false, asDouble, QVariant(0.0)},
        {"1 as Boolean", 1, asBool, QVariant(true)},
        {"2 is no Boolean", 2, asBool, std::nullopt},
        {"1.0 as integer", 1.0, asInteger, QVariant(qint64(1))},
        {"1.0 as Boolean", 1.0, asBool, QVariant(true)},
        {"1.5 is no integer", 1.5, asInteger, std::nullopt},
        {"1.5 is no Boolean", 1.5, asBool, std::nullopt},
        {"1e300 is no integer", 1e300, asInteger, std::nullopt},
        {"5 as real", 5, asDouble, QVariant(5.0)},
        {"2^53+1 is no real", beyondDouble, asDouble, std::nullopt},
        {"text is no number", QStringLiteral("5"), asInteger, std::nullopt},
        {"text is no Boolean", QStringLiteral("true"), asBool, std::nullopt},
        {"number is no text", 5, asString, std::nullopt},
        {"bytes are no text", QByteArray("x"), asString, std::nullopt},
        {"text is no bytes", QStringLiteral("x"), asData, std::nullopt},
        {"list is no map", QVariantList{}, asMap, std::nullopt},
        {"mixed list is no string list", QVariantList{QStringLiteral("a"), 1}, asStrings, std::nullopt},
        {"empty list is a string list", QVariantList{}, asStrings, QVariant(QStringList{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(defaults.set(k, c.stored));
        const auto got = c.read(defaults);
        // Comparing presence first makes the dereference of expected below valid: once got holds a
        // value, expected does too.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // The type needs its own check because QVariant compares numbers across types: an
            // integer 1 equals a real 1.0, so the value check alone would let a wrong type
            // through.
            EXPECT_EQ(got->typeId(), c.expected->typeId());
            EXPECT_EQ(*got, *c.expected);
        }
    }

    // The key still holds the empty list of the last row, so these reads show a removal and not a
    // key that was never set.
    defaults.removeObject(k);
    EXPECT_FALSE(defaults.boolValue(k));
    EXPECT_FALSE(defaults.object(k));
}

// The lenient reads return a plain value, so a missing key and an unsuitable one both give false
// or 0. Unlike the strict reads, they also round and parse text.
TEST(UserDefaults, LenientReadsDefaultWhenMissingOrWrong)
{
    UserDefaults defaults(freshFile());
    EXPECT_FALSE(defaults.boolFor(QStringLiteral("missing")));
    EXPECT_EQ(defaults.integerFor(QStringLiteral("missing")), 0);
    EXPECT_EQ(defaults.doubleFor(QStringLiteral("missing")), 0.0);

    defaults.set(QStringLiteral("real"), -2.7);
    // The fraction is cut towards zero: -2.7 gives -2, where rounding down would give -3. The
    // strict integerValue refuses such a number altogether.
    EXPECT_EQ(defaults.integerFor(QStringLiteral("real")), -2);
    EXPECT_TRUE(defaults.boolFor(QStringLiteral("real")));
    defaults.set(QStringLiteral("list"), QVariantList{1});
    // A list counts as neither a number nor true, although this one holds a 1.
    EXPECT_EQ(defaults.integerFor(QStringLiteral("list")), 0);
    EXPECT_FALSE(defaults.boolFor(QStringLiteral("list")));
    defaults.set(QStringLiteral("text"), QStringLiteral("YES"));
    // Here text does count as a Boolean; the strict boolValue refuses even "true".
    EXPECT_TRUE(defaults.boolFor(QStringLiteral("text")));
    defaults.set(QStringLiteral("text"), QStringLiteral("abc"));
    EXPECT_EQ(defaults.integerFor(QStringLiteral("text")), 0);
    EXPECT_EQ(defaults.doubleFor(QStringLiteral("text")), 0.0);
    defaults.set(QStringLiteral("text"), QStringLiteral("2.5"));
    EXPECT_EQ(defaults.doubleFor(QStringLiteral("text")), 2.5);
}

// An invalid QVariant is a request to remove and succeeds; a value of a kind or range the store
// cannot keep is refused with false and leaves neither an entry nor an announcement.
TEST(UserDefaults, SettingRemovesAndRefuses)
{
    UserDefaults defaults(freshFile());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.set(QStringLiteral("a"), 1);
    EXPECT_TRUE(defaults.set(QStringLiteral("a"), QVariant()));  // invalid removes
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    EXPECT_FALSE(defaults.set(QStringLiteral("url"), QUrl(QStringLiteral("https://example.org"))));
    // 2^64 - 1 does not fit a signed 64-bit integer, whose largest value is 2^63 - 1.
    EXPECT_FALSE(defaults.set(QStringLiteral("huge"), QVariant(std::numeric_limits<quint64>::max())));
    // A list is refused for what it contains: the list itself is a storable kind, the URL in it is
    // not.
    EXPECT_FALSE(defaults.set(QStringLiteral("deep"), QVariantList{QVariant(QUrl())}));
    // The file writes four-digit years: a date beyond them is refused, not
    // written as an empty date that damages the file.
    EXPECT_FALSE(defaults.set(QStringLiteral("when"), QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc())));
    // The other end of the range, a year before the first. Both dates use the same key, so the one
    // contains() check below covers them.
    EXPECT_FALSE(defaults.set(QStringLiteral("when"), QDateTime(QDate(-1, 12, 31), QTime(23, 0), QTimeZone::utc())));
    EXPECT_FALSE(defaults.contains(QStringLiteral("when")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("url")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("deep")));
    // One announcement for storing 1 and one for removing it. The five refused calls add none, so
    // index 1 is the removal, whose argument is the list of changed keys.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toStringList(), QStringList{QStringLiteral("a")});
}

// Follows the announcements of the calls that touch several keys at once. The counts build on each
// other, so a step added in between shifts the expected count and the spy index of the steps after
// it.
TEST(UserDefaults, ManyValuesAreOneWriteAnnouncedOnceWithTheKeysThatChanged)
{
    const QString path = freshFile();
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("a"), 1);
    defaults.set(QStringLiteral("b"), 2);
    defaults.set(QStringLiteral("gone"), true);
    // Attached after the three set() calls, so the count starts at zero for setValues.
    QSignalSpy spy(&defaults, &UserDefaults::changed);

    // Unchanged, changed, new, removed, absent-and-removed, and a kind the
    // store cannot keep (skipped, the others stored).
    EXPECT_FALSE(defaults.setValues({{QStringLiteral("a"), 1},
                                     {QStringLiteral("b"), 3},
                                     {QStringLiteral("c"), QStringLiteral("x")},
                                     {QStringLiteral("gone"), QVariant()},
                                     {QStringLiteral("never"), QVariant()},
                                     {QStringLiteral("url"), QUrl(QStringLiteral("https://example.org"))}}));
    // One signal for the whole batch, although three keys changed and the call returned false for
    // the URL. The false tells of a refused entry, not of a batch that was dropped.
    ASSERT_EQ(spy.count(), 1);
    QStringList announced = spy.at(0).at(0).toStringList();
    // Sorted because the order of the keys in the announcement is not part of what is checked.
    announced.sort();
    EXPECT_EQ(announced, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("gone")}));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("b")), 3);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("c")), QStringLiteral("x"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("gone")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("url")));

    // Nothing different: no announcement.
    EXPECT_TRUE(defaults.setValues({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 3}}));
    EXPECT_EQ(spy.count(), 1);

    // Registering several defaults and clearing the domain are one announcement each.
    defaults.registerDefaults({{QStringLiteral("r1"), 1}, {QStringLiteral("r2"), 2}});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toStringList().size(), 2);
    defaults.removePersistentDomain();
    ASSERT_EQ(spy.count(), 3);
    // The three keys are a, b and c. The key gone was removed by the batch, and r1 and r2 are
    // registered defaults, which clearing the persistent values does not touch.
    EXPECT_EQ(spy.at(2).at(0).toStringList().size(), 3);

    // What one write stored reaches the file.
    defaults.setValues({{QStringLiteral("d"), 4.5}, {QStringLiteral("e"), false}});
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(path);
    EXPECT_EQ(reread.doubleValue(QStringLiteral("d")), 4.5);
    EXPECT_EQ(reread.boolValue(QStringLiteral("e")), false);
}

// A read looks at the stored values first and falls back to the registered ones. The case walks
// one key through both layers: registered 25, then stored 40 on top, then 25 again once the stored
// value is removed.
TEST(UserDefaults, RegistrationDomainSitsUnderThePersistentOne)
{
    const QString path = freshFile();
    UserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("corvallet.quality"), QStringLiteral("Medium")},
                               {QStringLiteral("corvallet.bitrate"), 25}});
    // contains() answers for stored values only, so it is false here although the read on the next
    // line finds 25.
    EXPECT_FALSE(defaults.contains(QStringLiteral("corvallet.bitrate")));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("corvallet.bitrate")), 25);

    defaults.set(QStringLiteral("corvallet.bitrate"), 40);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("corvallet.bitrate")), 40);
    // The merged map has one entry for a key present in both layers, and the stored 40 wins over
    // the registered 25. Keys that are only registered appear too.
    const QVariantMap merged = defaults.dictionaryRepresentation();
    EXPECT_EQ(merged.value(QStringLiteral("corvallet.bitrate")).toLongLong(), 40);
    EXPECT_EQ(merged.value(QStringLiteral("corvallet.quality")).toString(), QStringLiteral("Medium"));

    ASSERT_TRUE(defaults.synchronize());
    const QByteArray file = readAll(path);
    EXPECT_FALSE(file.contains("corvallet.quality"));  // registered values are never stored
    EXPECT_TRUE(file.contains("corvallet.bitrate"));

    defaults.removeObject(QStringLiteral("corvallet.bitrate"));
    // Removing uncovers the registered value; it does not leave the key without one.
    EXPECT_EQ(defaults.integerValue(QStringLiteral("corvallet.bitrate")), 25);
    defaults.set(QStringLiteral("other"), true);
    defaults.removePersistentDomain();
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.quality")), QStringLiteral("Medium"));
    ASSERT_TRUE(defaults.synchronize());
    // A new store on the path shows that the clearing reached the file too, and was not just a
    // change in memory.
    EXPECT_TRUE(UserDefaults(path).persistentDomain().isEmpty());
}

// Covers the two ways a change gets to disk without an explicit call: the store's own delayed
// write, and the flush in its destructor.
TEST(UserDefaults, WritesReachTheFileWithoutSynchronize)
{
    const QString path = freshFile();
    {
        UserDefaults defaults(path);
        for (int i = 0; i < 50; ++i)
            defaults.set(QStringLiteral("launch.count"), i);
        // Waits only for the key, not for its last value: an early write may carry any count from
        // 0 to 49. The final 49 is checked after the store has gone.
        EXPECT_TRUE(test::waitUntil([&] { return readAll(path).contains("launch.count"); }));
        // Set just before the scope ends, so the destructor has to write it if the background
        // write has not yet done so.
        defaults.set(QStringLiteral("last"), QStringLiteral("flushed by the destructor"));
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.integerValue(QStringLiteral("launch.count")), 49);
    EXPECT_EQ(reread.stringValue(QStringLiteral("last")), QStringLiteral("flushed by the destructor"));
}

// Work that may outlive the store is told once the changes made before it
// asked are in the file, without holding the store: also when the store goes
// first, after its last write.
TEST(UserDefaults, WhenWrittenTellsOnceTheChangesAreInTheFileAlsoWhenTheStoreGoesFirst)
{
    for (const bool storeGoesFirst : {false, true}) {
        const QString path = freshFile();
        // Held by shared_ptr because the callback may run on another thread and after the store is
        // destroyed; the mutex covers all fields. The callback reads the file itself, so the saved
        // bytes show what was on disk at the moment of the call and not some time later.
        struct Told {
            std::mutex mutex;
            int times = 0;
            QByteArray file;
            bool onMain = true;
        };
        const auto told = std::make_shared<Told>();
        auto defaults = std::make_unique<UserDefaults>(path);
        defaults->set(QStringLiteral("take.mark"), QStringLiteral("gone"));
        defaults->whenWritten([told, path] {
            std::lock_guard lock(told->mutex);
            ++told->times;
            told->file = readAll(path);
            told->onMain = QThread::currentThread() == qApp->thread();
        });
        // Destroys the store while the callback may still be waiting. The callback holds only told
        // and path, so nothing in it refers to the store.
        if (storeGoesFirst)
            defaults.reset();
        const auto times = [&] {
            std::lock_guard lock(told->mutex);
            return told->times;
        };
        ASSERT_TRUE(test::waitUntil([&] { return times() > 0; })) << storeGoesFirst;
        // In the round where the store is still alive, it is destroyed before the count is
        // checked, so a second call made by the destructor would show up as 2. In the other round
        // the pointer is already empty and this does nothing.
        defaults.reset();
        std::lock_guard lock(told->mutex);
        EXPECT_EQ(told->times, 1) << storeGoesFirst;
        EXPECT_TRUE(told->file.contains("take.mark")) << storeGoesFirst;
        // The store's writer tells, unless the store went first.
        if (!storeGoesFirst)
            EXPECT_FALSE(told->onMain);
    }
}

// Told whether the changes are in the file: false while its folder cannot
// take them (here a file stands where the folder should be), then true once
// it can, the change made before the failure carried by the next write; also
// when the store goes first.
TEST(UserDefaults, WhenKeptSaysAFailedWriteAndTheNextThatLands)
{
    for (const bool storeGoesFirst : {false, true}) {
        const QDir home(test::makeTempDir(QStringLiteral("defaults-kept")));
        const QString blocked = home.filePath(QStringLiteral("settings"));
        {
            // The braces close the file once it exists. A plain file named settings makes it
            // impossible to create a folder of that name, so the write of settings/defaults.json
            // must fail.
            QFile stand(blocked);
            ASSERT_TRUE(stand.open(QIODevice::WriteOnly));
        }
        const QString path = blocked + QStringLiteral("/defaults.json");
        auto defaults = std::make_unique<UserDefaults>(path);
        const auto told = std::make_shared<std::vector<bool>>();
        const auto mutex = std::make_shared<std::mutex>();
        // Captures the shared pointers by value, so the list and its mutex last as long as any
        // pending callback. The same function is registered twice, and the list records the
        // answers in order.
        const auto tell = [told, mutex](bool written) {
            std::lock_guard lock(*mutex);
            told->push_back(written);
        };
        // Returns a copy taken under the lock, so the comparisons below work on a fixed list while
        // the writer may still be adding to the original.
        const auto toldSoFar = [&] {
            std::lock_guard lock(*mutex);
            return *told;
        };
        defaults->set(QStringLiteral("note.deleted"), QStringLiteral("gone"));
        defaults->whenKept(tell);
        // The failure has to be reported before the obstacle is removed. Otherwise the first write
        // might succeed, and the list would start with true.
        ASSERT_TRUE(test::waitUntil([&] { return !toldSoFar().empty(); })) << storeGoesFirst;
        EXPECT_EQ(toldSoFar(), std::vector<bool>{false}) << "a write that failed was told kept";
        ASSERT_TRUE(QFile::remove(blocked));
        // Nothing is set between the two requests, so the second answer can be true only if the
        // change from before the failure was kept and written again.
        defaults->whenKept(tell);
        if (storeGoesFirst)
            defaults.reset();
        ASSERT_TRUE(test::waitUntil([&] { return toldSoFar().size() == 2; })) << storeGoesFirst;
        EXPECT_EQ(toldSoFar(), (std::vector<bool>{false, true})) << storeGoesFirst;
        EXPECT_TRUE(readAll(path).contains("note.deleted")) << storeGoesFirst;
    }
}

// Four threads write 100 keys each, with no key shared, so the file must end up with 400 entries.
// A write that replaced another thread's change with an older state would lower that count.
TEST(UserDefaults, ConcurrentWritersLoseNothing)
{
    const QString path = freshFile();
    {
        UserDefaults defaults(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 100; ++i) {
                    const QString key = QStringLiteral("t%1.k%2").arg(t).arg(i);
                    defaults.set(key, i);
                    (void)defaults.integerValue(key);
                    // True for i = 0, 25, 50 and 75, so each thread forces four writes while the
                    // others are still changing values.
                    if (i % 25 == 0)
                        defaults.synchronize();
                }
            });
        }
        // The threads hold a reference to defaults, so they must all be joined before the scope
        // ends and destroys it.
        for (auto& thread : threads)
            thread.join();
    }
    const QVariantMap stored = UserDefaults(path).persistentDomain();
    EXPECT_EQ(stored.size(), 400);
    EXPECT_EQ(stored.value(QStringLiteral("t3.k99")).toLongLong(), 99);
}

// A file that cannot be parsed is moved out of the way whole, and the store starts empty and stays
// usable.
TEST(UserDefaults, DamagedFileIsKeptAside)
{
    const QString path = freshFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray garbage = "{\"values\": {\"a\": {\"integer\": 1}";  // cut short
    {
        // The braces matter: closing the file puts the bytes on disk before the store reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty());
        const QStringList aside = asideFiles(path);
        ASSERT_EQ(aside.size(), 1);
        // Compared byte for byte, so the copy is the original content and not a cleaned or
        // rewritten form.
        EXPECT_EQ(readAll(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()), garbage);
        defaults.set(QStringLiteral("fresh"), 1);
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("fresh")), 1);
}

// A file past the size the store reads is kept aside whole; the store starts
// empty and its next save does not write over it.
TEST(UserDefaults, AFileTooLargeToReadIsKeptAside)
{
    const QString path = freshFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // One byte past the limit, taken from the same cap table the store's kind of file has there,
    // so the case follows if the limit is changed.
    const qint64 size = regularFileCap(RegularFileKind::settings).maxBytes + 1;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize() gives the file its length without writing any content. Below, the copy is
        // therefore checked by its size instead of being read.
        ASSERT_TRUE(file.resize(size));
    }
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty());
        const QStringList aside = asideFiles(path);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()).size(), size);
        defaults.set(QStringLiteral("fresh"), 1);
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("fresh")), 1);
    // Still one copy after the file has been saved and opened again: the new small file is read
    // normally and is not put aside in turn.
    EXPECT_EQ(asideFiles(path).size(), 1);
}

// Damage inside single entries costs only those entries, while a copy of the whole file is still
// kept.
TEST(UserDefaults, DamagedEntriesKeepTheRestAndACopy)
{
    const QString path = freshFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Each value is wrapped in an object whose key names its kind. Here good is well formed, bad
    // has text where its kind needs a number, and odd names a kind that is not known.
    const QByteArray content =
        R"({"version":1,"values":{"good":{"real":5},"bad":{"integer":"five"},"odd":{"unknown":1}}})";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("good")), 5.0);
    // The file says 5 without a fraction, yet the value is a Double: the kind written beside it
    // decides the type, not the look of the number.
    EXPECT_EQ(defaults.object(QStringLiteral("good"))->typeId(), QMetaType::Double);
    EXPECT_FALSE(defaults.contains(QStringLiteral("bad")));
    const QStringList aside = asideFiles(path);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()), content);
}

TEST(UserDefaults, FailedWriteKeepsChangesPending)
{
    const QString folder = test::makeTempDir(QStringLiteral("blocked"));
    const QString path = folder + QStringLiteral("/Corvallet/defaults.json");
    {
        // The braces create and close the file; it stays on disk, so the folder of the same name
        // cannot be made.
        QFile blocker(folder + QStringLiteral("/Corvallet"));  // a file where the folder belongs
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("kept"), 7);
    EXPECT_FALSE(defaults.synchronize());
    // A failed write does not undo the change in memory, so reads go on returning 7.
    EXPECT_EQ(defaults.integerValue(QStringLiteral("kept")), 7);

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Corvallet")));
    // No new set() comes before this call. It writes the 7 only because the failed attempt left
    // the change marked as unwritten.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("kept")), 7);
}

TEST(UserDefaults, StandardLivesInTheConfigFolder)
{
    // The expected path is built from XDG_CONFIG_HOME with no fallback, so the test program has to
    // run with that variable set.
    EXPECT_EQ(UserDefaults::standardFilePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvallet/defaults.json"));
}

}  // namespace UserDefaultsTest_cpp
