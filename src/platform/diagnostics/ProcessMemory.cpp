/*
 * Turns the kernel's text in /proc into byte counts and a per-mapping table. Status and smaps text
 * both come in through readProcText, and kilobytesField decodes a single "name: value" line for
 * either. Each public reader that takes a pid only fetches the text and hands it to a partner that
 * works on a string alone, so the parsing can be run on stored text. Nothing is kept between
 * calls. Unreadable input arrives as empty text, which becomes nullopt or an empty table.
 */
#include "platform/diagnostics/ProcessMemory.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace corvallet::ProcessMemory {

namespace {

// A pid of 0 or below selects this process, which is how the default argument of the public
// functions works.
QString procFile(qint64 pid, const char* name)
{
    return pid > 0 ? QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name))
                   : QStringLiteral("/proc/self/%1").arg(QLatin1String(name));
}

// /proc files report a size of 0: read until the end. Capped, as smaps of a
// large process runs to megabytes but never to this.
QString readProcText(const QString& path, qint64 cap = 64 * 1024 * 1024)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes;
    // An empty chunk covers both the end of the file and a read error, so a failure midway leaves
    // the text read so far. Requests are at most 1 MiB and shrink near the cap, so the result
    // never exceeds it.
    while (bytes.size() < cap) {
        const QByteArray chunk = file.read(std::min<qint64>(1 << 20, cap - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return QString::fromLatin1(bytes);
}

// "RssAnon:	  123456 kB" -> bytes; none when the line is not of that form.
std::optional<std::uint64_t> kilobytesField(const QString& line, QStringView name)
{
    // The colon must follow the name directly, so a longer field name that merely starts the same
    // way does not match. The size test comes first because it keeps line[name.size()] within the
    // string.
    if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != u':')
        return std::nullopt;
    const QStringList words = line.mid(name.size() + 1).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = words.first().trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The unit word is not looked at; the number is taken as kB. "RssAnon: 123456 kB" gives
    // 126418944.
    return std::uint64_t(value) * 1024;
}

// The fields of a status file named in `names` ("RssAnon", ...), in bytes;
// a field given twice counts as its last line says.
QHash<QString, std::uint64_t> statusFields(const QString& statusText, std::initializer_list<QStringView> names)
{
    QHash<QString, std::uint64_t> fields;
    for (QString line : statusText.split(u'\n')) {
        // kilobytesField splits at spaces only. With the tab left in, the first word of
        // "RssAnon:\t  123456 kB" would be the tab itself and the number would not be found.
        line.replace(u'\t', u' ');
        for (const QStringView name : names) {
            if (const auto v = kilobytesField(line, name)) {
                fields.insert(name.toString(), *v);
                break;
            }
        }
    }
    return fields;
}

// Whole units, rounded down: 1536 MB reads "1 GB" and 1023 bytes read "1023 B".
QString sizeText(std::uint64_t bytes)
{
    if (bytes >= 1024ull * 1024 * 1024)
        return QStringLiteral("%1 GB").arg(bytes / (1024ull * 1024 * 1024));
    if (bytes >= 1024ull * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024ull * 1024));
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

}  // namespace

std::optional<std::uint64_t> footprintFromStatus(const QString& statusText)
{
    const QHash<QString, std::uint64_t> fields = statusFields(statusText, {u"RssAnon", u"RssShmem", u"VmSwap"});
    // RssAnon decides whether there is an answer at all; a missing RssShmem or VmSwap counts as 0
    // in the sum below.
    if (!fields.contains(QStringLiteral("RssAnon")))
        return std::nullopt;
    return fields.value(QStringLiteral("RssAnon")) + fields.value(QStringLiteral("RssShmem"))
           + fields.value(QStringLiteral("VmSwap"));
}

std::optional<std::uint64_t> footprintBytes(qint64 pid)
{
    const QString text = readProcText(procFile(pid, "status"), 1024 * 1024);
    if (text.isEmpty())
        return std::nullopt;
    return footprintFromStatus(text);
}

std::optional<Resident> residentFromStatus(const QString& statusText)
{
    const QHash<QString, std::uint64_t> fields = statusFields(statusText, {u"VmRSS", u"RssFile"});
    if (!fields.contains(QStringLiteral("VmRSS")))
        return std::nullopt;
    const std::uint64_t total = fields.value(QStringLiteral("VmRSS"));
    // Capped at the total, so that fileBytes never exceeds bytes and a caller can subtract the two
    // unsigned values.
    return Resident{total, std::min(fields.value(QStringLiteral("RssFile")), total)};
}

std::optional<Resident> residentBytes(qint64 pid)
{
    const QString text = readProcText(procFile(pid, "status"), 1024 * 1024);
    if (text.isEmpty())
        return std::nullopt;
    return residentFromStatus(text);
}

QString categoryTableFromSmaps(const QString& smapsText)
{
    struct Category {
        QString name;
        std::uint64_t dirty = 0;
        std::uint64_t clean = 0;
        std::uint64_t swapped = 0;
        int regions = 0;
    };
    // Maps a category name to its position in `categories`, which stays in order of first
    // appearance until the sort.
    QHash<QString, int> index;
    std::vector<Category> categories;
    // The category that the detail lines below a mapping's first line belong to. It points into
    // the vector, so a push_back may invalidate it; it is set again right after each one.
    Category* current = nullptr;
    for (QString line : smapsText.split(u'\n')) {
        line.replace(u'\t', u' ');
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        // A mapping's first line: "start-end perms offset dev inode [path]".
        if (words.size() >= 5 && words[0].contains(u'-') && !words[0].endsWith(u':')) {
            // The path is everything from the sixth word on, so names with spaces stay whole. Only
            // the file name is kept of an absolute path: "/usr/lib/libc.so.6" counts under
            // "libc.so.6", together with any other file of that name.
            QString name = words.size() >= 6 ? words.mid(5).join(u' ') : QStringLiteral("anonymous");
            if (name.startsWith(u'/'))
                name = QFileInfo(name).fileName();
            auto found = index.constFind(name);
            if (found == index.constEnd()) {
                found = index.insert(name, int(categories.size()));
                categories.push_back(Category{name});
            }
            current = &categories[std::size_t(*found)];
            ++current->regions;
            continue;
        }
        if (!current)
            continue;
        const QString key = words[0];
        // Whole keys are compared, so related fields such as "SwapPss:" are not added on top of
        // "Swap:".
        if (key == u"Private_Dirty:" || key == u"Shared_Dirty:" || key == u"Private_Clean:" || key == u"Shared_Clean:"
            || key == u"Swap:") {
            // The key loses its colon here because kilobytesField expects to find the colon after
            // the name.
            const auto value = kilobytesField(line.trimmed(), QStringView(key).chopped(1));
            if (!value)
                continue;
            if (key.endsWith(u"Dirty:"))
                current->dirty += *value;
            else if (key.endsWith(u"Clean:"))
                current->clean += *value;
            else
                current->swapped += *value;
        }
    }
    if (categories.empty())
        return {};
    // Ordered by dirty plus swapped, with ties left in order of first appearance. The positions in
    // `index` no longer hold after this.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const Category& a, const Category& b) { return a.dirty + a.swapped > b.dirty + b.swapped; });
    // Pads but never cuts: a text wider than its column pushes the rest of the row to the right.
    // The widths used below match the rules of hyphens.
    auto column = [](const QString& text, int width) { return text.leftJustified(width, u' '); };
    QStringList lines{QStringLiteral("Dirty      Clean      Swapped    Regions Category"),
                      QStringLiteral("---------- ---------- ---------- ------- --------")};
    for (const Category& c : categories) {
        lines.append(column(sizeText(c.dirty), 10) + u' ' + column(sizeText(c.clean), 10) + u' '
                     + column(sizeText(c.swapped), 10) + u' ' + column(QString::number(c.regions), 7) + u' ' + c.name);
    }
    return lines.join(u'\n') + u'\n';
}

QString categoryTable(qint64 pid)
{
    return categoryTableFromSmaps(readProcText(procFile(pid, "smaps")));
}

}  // namespace corvallet::ProcessMemory
