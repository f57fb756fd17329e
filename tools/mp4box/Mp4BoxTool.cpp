/*
 * Inspects an ISO base media file, extracts one stored item from it, or writes a copy with
 * top-level `meta` boxes added, replaced or removed. Mp4BoxTool::run parses the arguments into
 * Options and hands them to one of three commands, each of which opens the movie with openMovie
 * and works from its list of top-level boxes. The edit command first plans its output as a list of
 * pieces and creates the file only after the plan has passed its checks. Failures travel up as
 * values holding a message; one that ends a command gives an error line and exit status 1.
 */
#include "Mp4BoxTool.h"

#include "MetaItemBox.h"

#include "mp4/QDLXBoxReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>

namespace corvallet::mp4box {

namespace R = corvallet::QDLXBoxReader;

namespace {

constexpr const char* usage =
    "Usage: MP4Box [-p=<profile>] -info <file>\n"
    "       MP4Box [-p=<profile>] -dump-item <ID> <file>\n"
    "       MP4Box [-p=<profile>] [-set-meta NULL|<4CC>]... [-tmp <dir>]\n"
    "              [-add-item <path>[:name=<name>][:mime=<type>]]... -out <output> <file>";

// Returned in an optional by steps that yield nothing else, where an empty optional means success,
// and in a variant by steps that otherwise yield a value.
struct Failure {
    QString message;
};

// One -add-item argument taken apart. The content type here stays in force when the argument has
// no "mime=" part.
struct ItemSpec {
    QString path;
    QByteArray name;
    QByteArray contentType = "application/octet-stream";
};

// Filled by parseArguments, which also checks the combinations. Once it succeeds, `mode` is not
// none and `input` is not empty, and `output` is set in edit mode and in no other.
struct Options {
    enum class Mode { none, info, dumpItem, edit };
    Mode mode = Mode::none;
    // Can be set together with `handler`: then all old meta boxes go and a new one is written.
    bool removeMeta = false;
    QByteArray handler;  // empty: none set
    QString tmpDir;
    QList<ItemSpec> items;
    QString output;
    QString input;
    std::uint32_t dumpID = 0;
};

// Giving the same mode again is accepted, since -set-meta and each -add-item all ask for edit mode
// in one command line.
std::optional<Failure> setMode(Options& o, Options::Mode mode)
{
    if (o.mode != Options::Mode::none && o.mode != mode)
        return Failure{QStringLiteral("-info, -dump-item and meta editing cannot be combined")};
    o.mode = mode;
    return std::nullopt;
}

// Accepts plain decimal digits for 1 to 4294967295 and nothing around them.
std::optional<std::uint32_t> parseID(const QString& text)
{
    const QByteArray digits = text.toLatin1();
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and is caught
    // only by the test of `end`. 4294967296 is caught through `ec`. Zero is refused because
    // buildMetaBox numbers items from 1.
    if (digits.isEmpty() || ec != std::errc() || end != digits.constData() + digits.size() || value == 0)
        return std::nullopt;
    return value;
}

// "<path>[:name=<name>][:mime=<type>]". A path may itself hold ":"; only a
// segment starting with a known key begins the options.
std::optional<ItemSpec> parseItemSpec(const QString& text, QString& problem)
{
    // Example: "a:b.json:name=x:y:mime=text/plain" splits into five parts. The first two are
    // joined again as the path "a:b.json", the name becomes "x:y" and the content type
    // "text/plain".
    const QStringList parts = text.split(QLatin1Char(':'));
    ItemSpec spec;
    qsizetype i = 0;
    QStringList pathParts;
    for (; i < parts.size(); ++i) {
        // The first segment belongs to the path even when it starts with "name=", so a file with
        // such a name can still be added.
        if (i > 0 && (parts[i].startsWith(QLatin1String("name=")) || parts[i].startsWith(QLatin1String("mime="))))
            break;
        pathParts << parts[i];
    }
    spec.path = pathParts.join(QLatin1Char(':'));
    if (spec.path.isEmpty()) {
        problem = QStringLiteral("-add-item needs a file path");
        return std::nullopt;
    }
    // The default name is the last path component. A path ending in "/" has none, so it is refused
    // below unless a "name=" option follows.
    spec.name = QFileInfo(spec.path).fileName().toUtf8();
    // Options run to the next known key, so a content type may not hold
    // ":name=" but a name may hold other colons.
    for (; i < parts.size(); ++i) {
        QString value = parts[i];
        // Puts back the colons that the split took out of the value. The inner loop advances `i`
        // as well, so the outer loop resumes at the next known key.
        while (i + 1 < parts.size() && !parts[i + 1].startsWith(QLatin1String("name="))
               && !parts[i + 1].startsWith(QLatin1String("mime=")))
            value += QLatin1Char(':') + parts[++i];
        // Both keys are five characters long with their "=", hence mid(5) in either branch. When a
        // key is repeated, the last value wins.
        if (value.startsWith(QLatin1String("name=")))
            spec.name = value.mid(5).toUtf8();
        else
            spec.contentType = value.mid(5).toUtf8();
    }
    // buildMetaBox ends both strings with a zero byte, so a zero inside one would end it early and
    // shift the fields a reader sees after it.
    if (spec.name.isEmpty() || spec.name.contains('\0') || spec.contentType.isEmpty()
        || spec.contentType.contains('\0')) {
        problem = QStringLiteral("-add-item needs a non-empty item name and content type");
        return std::nullopt;
    }
    return spec;
}

// Reads the arguments from left to right, then checks the rules that depend on several of them.
// Options may come in any order, before or after the input file, but repeated -set-meta options
// act in the order given.
std::optional<Failure> parseArguments(const QStringList& args, Options& o)
{
    // Moves `i` on to the value, so the main loop does not see it as an argument of its own. A
    // value may therefore begin with "-".
    const auto needValue = [&](qsizetype& i) -> std::optional<QString> {
        if (i + 1 >= args.size())
            return std::nullopt;
        return args[++i];
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("-p="))) {
            continue;  // configuration profile: this tool has no configuration
        } else if (a == QLatin1String("-info")) {
            if (auto f = setMode(o, Options::Mode::info))
                return f;
        } else if (a == QLatin1String("-dump-item")) {
            if (auto f = setMode(o, Options::Mode::dumpItem))
                return f;
            const auto v = needValue(i);
            const auto id = v ? parseID(*v) : std::nullopt;
            if (!id)
                return Failure{QStringLiteral("-dump-item needs an item ID (a whole number from 1)")};
            o.dumpID = *id;
        } else if (a == QLatin1String("-set-meta")) {
            if (auto f = setMode(o, Options::Mode::edit))
                return f;
            const auto v = needValue(i);
            if (!v)
                return Failure{QStringLiteral("-set-meta needs a handler type or NULL")};
            // NULL forgets a handler given earlier, but a handler given later leaves `removeMeta`
            // set. So "-set-meta NULL -set-meta abcd" clears out every old meta box and writes a
            // new one, while the reverse order only removes.
            if (*v == QLatin1String("NULL") || *v == QLatin1String("0")) {
                o.removeMeta = true;
                o.handler.clear();
            } else {
                const QByteArray type = v->toLatin1();
                bool printable = type.size() == 4 && v->size() == 4;
                // Latin-1 bytes from 0x80 up fail this range test whether `char` is signed
                // (negative, below 0x20) or unsigned (above 0x7e).
                for (char c : type)
                    printable = printable && c >= 0x20 && c < 0x7f;
                if (!printable)
                    return Failure{QStringLiteral("-set-meta: the handler type must be four printable characters, not \"%1\"")
                                       .arg(*v)};
                o.handler = type;
            }
        } else if (a == QLatin1String("-tmp")) {
            const auto v = needValue(i);
            if (!v)
                return Failure{QStringLiteral("-tmp needs a folder")};
            o.tmpDir = *v;
        } else if (a == QLatin1String("-add-item")) {
            if (auto f = setMode(o, Options::Mode::edit))
                return f;
            const auto v = needValue(i);
            if (!v)
                return Failure{QStringLiteral("-add-item needs a file")};
            QString problem;
            const auto spec = parseItemSpec(*v, problem);
            if (!spec)
                return Failure{problem};
            o.items << *spec;
        } else if (a == QLatin1String("-out")) {
            const auto v = needValue(i);
            if (!v || v->isEmpty())
                return Failure{QStringLiteral("-out needs a file")};
            o.output = *v;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return Failure{QStringLiteral("Unknown option %1").arg(a)};
        } else {
            if (!o.input.isEmpty())
                return Failure{QStringLiteral("Only one input file is accepted (got %1 and %2)").arg(o.input, a)};
            o.input = a;
        }
    }
    if (o.mode == Options::Mode::none)
        return Failure{QStringLiteral("Nothing to do")};
    if (o.input.isEmpty())
        return Failure{QStringLiteral("No input file given")};
    if (o.mode == Options::Mode::edit) {
        if (o.output.isEmpty())
            return Failure{QStringLiteral("-out is required: the input file is never rewritten in place")};
        // This also refuses -add-item after a final "-set-meta NULL", because NULL empties the
        // handler and there would be no box to hold the items.
        if (!o.items.isEmpty() && o.handler.isEmpty())
            return Failure{QStringLiteral("-add-item needs a meta handler type set with -set-meta")};
        if (!o.tmpDir.isEmpty() && !QFileInfo(o.tmpDir).isDir())
            return Failure{QStringLiteral("Temporary folder %1 does not exist").arg(o.tmpDir)};
    } else if (!o.output.isEmpty()) {
        return Failure{QStringLiteral("-out is only for meta editing")};
    }
    return std::nullopt;
}

// Gives an empty string for a walk that reached the end of the file cleanly; info relies on that
// to decide whether to print a warning.
QString describe(const R::TopLevelWalk& walk, qint64 fileLength)
{
    using Stop = R::TopLevelWalk::Stop;
    const QString at = QString::number(walk.stoppedAt);
    switch (walk.stop) {
    case Stop::endOfFile:
        return {};
    case Stop::trailingBytes:
        // With a file of 1005 bytes and a walk that stopped at 1000, this reports 5 stray bytes.
        return QStringLiteral("%1 stray bytes after the last box at offset %2")
            .arg(QString::number(fileLength - walk.stoppedAt), at);
    case Stop::invalidHeader:
        return QStringLiteral("invalid box size at offset %1").arg(at);
    case Stop::overlong:
        return QStringLiteral("the box at offset %1 runs past the end of the file (%2 bytes): the file is truncated")
            .arg(at, QString::number(fileLength));
    case Stop::tooManyBoxes:
        return QStringLiteral("more than %1 top-level boxes; stopped at offset %2")
            .arg(QString::number(R::maxTopLevelBoxes), at);
    }
    return {};
}

// Call this before anything else is done with the file, since errorString tells of the latest
// error only.
QString fileFailure(const QFileDevice& f, const QString& what)
{
    // One arg call with all three strings replaces the markers in a single pass, so a "%3" inside
    // a file name is left as it is.
    return QStringLiteral("%1 %2: %3").arg(what, f.fileName(), f.errorString());
}

// A four-character code that reads as one: the first box of an ISO base
// media file always has one.
bool isPrintableType(const QString& type)
{
    if (type.size() != 4)
        return false;
    for (QChar c : type) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// Keeps the file open beside its walk, because the boxes hold only offsets and their contents are
// read later through this handle.
struct OpenedMovie {
    std::unique_ptr<QFile> file;
    R::TopLevelWalk walk;
};

// A damaged tail is no failure here: the walk is returned with its stop reason and each command
// decides. info prints a warning, edit refuses the file, and dumpItem goes on with the boxes that
// were found.
std::variant<OpenedMovie, Failure> openMovie(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (QFileInfo(path).isDir())
        return Failure{QStringLiteral("%1 is a folder, not a file").arg(path)};
    if (!file->open(QIODevice::ReadOnly))
        return Failure{fileFailure(*file, QStringLiteral("Cannot open"))};
    auto walk = R::walkTopLevel(*file);
    if (!walk)
        return Failure{walk.error().message};
    if (walk->boxes.isEmpty() || !isPrintableType(walk->boxes.first().type))
        return Failure{QStringLiteral("%1 is not an ISO base media file (%2)")
                           .arg(path, walk->boxes.isEmpty() ? describe(*walk, file->size()) : QStringLiteral("no box at its start"))};
    return OpenedMovie{std::move(file), std::move(*walk)};
}

// `bytes` holds the box with its own header, and `firstChild` and the offsets of child boxes count
// from the start of `bytes`, not of the file. `handler` stays empty when no complete `hdlr` is
// found.
struct LoadedMeta {
    R::Box box;
    QByteArray bytes;
    qint64 firstChild = 0;
    QByteArray handler;
};

// The whole `meta` box and its handler; a box too large or cut short gives
// a failure.
std::variant<LoadedMeta, Failure> loadMeta(QFile& file, const R::Box& box)
{
    const qint64 length = box.end - box.start;
    // The length comes from the file itself, so it is bounded before read() allocates a buffer of
    // that size.
    if (length > R::maxMetaBoxBytes)
        return Failure{QStringLiteral("The meta box at offset %1 is too large (%2 bytes)")
                           .arg(QString::number(box.start), QString::number(length))};
    if (!file.seek(box.start))
        return Failure{fileFailure(file, QStringLiteral("Cannot seek in"))};
    // The 4 skipped bytes are the version and flags of `meta`. With an 8-byte header the first
    // child is at 12, with a 16-byte header at 20.
    LoadedMeta meta{box, file.read(length), box.content - box.start + 4, {}};
    if (meta.bytes.size() != length)
        return Failure{fileFailure(file, QStringLiteral("Cannot read"))};
    for (const R::Box& child : R::boxes(meta.bytes, meta.firstChild, meta.bytes.size())) {
        if (child.type == QLatin1String("hdlr")) {
            // In `hdlr`, 4 bytes of version and flags and 4 more bytes come before the handler
            // type, so it takes up bytes 8 to 11 of the content. Only the first `hdlr` is
            // considered, even when it is too short.
            if (meta.bytes.size() >= child.content + 12)
                meta.handler = meta.bytes.mid(child.content + 8, 4);
            break;
        }
    }
    return meta;
}

// Text from the file shown on one line of output: other programs read these
// lines, so a name must not be able to start a line of its own.
QString printable(const QByteArray& bytes)
{
    // Bytes that are not valid UTF-8 become replacement characters here. The loop then turns
    // control characters and line separators into "?", so a name holding a line feed between "a"
    // and "b" prints as "a?b".
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char('?');
    }
    return text;
}

// Prints a summary of the file, then each top-level meta box with its items. Only a file that
// cannot be opened as a movie gives status 1; a damaged tail or an unreadable meta box is reported
// in the output and the status stays 0.
int info(const Options& o, QTextStream& out, QTextStream& err)
{
    auto opened = openMovie(o.input);
    if (auto* f = std::get_if<Failure>(&opened)) {
        err << "Error: " << f->message << "\n";
        return 1;
    }
    OpenedMovie& movie = std::get<OpenedMovie>(opened);
    const qint64 fileLength = movie.file->size();
    int fragments = 0;
    bool hasMoov = false;
    bool hasMfra = false;
    QList<R::Box> metas;
    for (const R::Box& b : movie.walk.boxes) {
        // Adds 1 for a `moof` box and 0 for any other, as the comparison converts to int.
        fragments += b.type == QLatin1String("moof");
        hasMoov = hasMoov || b.type == QLatin1String("moov");
        hasMfra = hasMfra || b.type == QLatin1String("mfra");
        if (b.type == QLatin1String("meta"))
            metas << b;
    }
    out << "* Movie Info *\n";
    out << "\tFile: " << printable(o.input.toUtf8()) << "\n";
    out << "\tFile size: " << fileLength << " bytes\n";
    out << "\tTop-level boxes: " << movie.walk.boxes.size() << "\n";
    out << "\tMovie box: " << (hasMoov ? "yes" : "no") << "\n";
    out << "\tFragmented: " << (fragments > 0 ? "yes" : "no") << " (" << fragments << " movie fragments"
        << (hasMfra ? ", random access index" : "") << ")\n";
    if (const QString damage = describe(movie.walk, fileLength); !damage.isEmpty())
        out << "\tWarning: " << damage << "\n";
    if (metas.isEmpty()) {
        out << "No meta box\n";
        return 0;
    }
    for (const R::Box& box : metas) {
        auto loaded = loadMeta(*movie.file, box);
        if (auto* f = std::get_if<Failure>(&loaded)) {
            out << "Meta box at offset " << box.start << ": " << f->message << "\n";
            continue;
        }
        const LoadedMeta& meta = std::get<LoadedMeta>(loaded);
        const QList<R::Box> children = R::boxes(meta.bytes, meta.firstChild, meta.bytes.size());
        QList<R::ItemInfo> infos;
        QList<R::IlocEntry> locations;
        for (const R::Box& child : children) {
            // The isEmpty tests let the first box that yields entries win; a later `iinf` or
            // `iloc` is parsed only while the earlier ones gave nothing.
            if (child.type == QLatin1String("iinf") && infos.isEmpty())
                infos = R::itemInfos(meta.bytes, child.content, child.end);
            else if (child.type == QLatin1String("iloc") && locations.isEmpty())
                locations = R::parseIloc(meta.bytes, child.content, child.end);
        }
        out << "Meta handler \"" << printable(meta.handler) << "\" at offset " << box.start << ", " << (box.end - box.start)
            << " bytes, " << infos.size() << " items\n";
        qsizetype number = 0;
        for (const R::ItemInfo& item : infos) {
            std::uint64_t size = 0;
            QString storage = QStringLiteral("no location");
            // Joins the two lists by item ID and stops at the first match. The size is the sum
            // over the extents, so extents of 100 and 50 bytes show as 150. An item without a
            // match keeps size 0 and "no location".
            for (const R::IlocEntry& e : locations) {
                if (e.itemID != item.itemID)
                    continue;
                for (const auto& extent : e.extents)
                    size += extent.second;
                storage = e.method == 1 ? QStringLiteral("in idat") : QStringLiteral("by file offset");
                break;
            }
            out << "\tItem #" << ++number << " - ID " << item.itemID << " - type " << printable(item.itemType.toUtf8())
                << " - name \"" << printable(item.name) << "\"";
            if (item.itemType == QLatin1String("mime"))
                out << " - mimetype " << printable(item.contentType);
            out << " - size " << QString::number(size) << " bytes - " << storage << "\n";
        }
    }
    return 0;
}

// A file name that stays inside the working folder and is not hidden.
bool isSafeFileName(const QByteArray& name)
{
    // Refusing a leading dot covers "." and ".." as well as hidden files, and refusing both
    // slashes keeps the name to a single path component.
    if (name.isEmpty() || name.size() > 255 || name.startsWith('.') || name.contains('/') || name.contains('\\'))
        return false;
    for (char c : name) {
        if (std::uint8_t(c) < 0x20 || c == 0x7f)
            return false;
    }
    // Bytes that are not valid UTF-8 change when decoded and encoded again. Such a name is
    // refused, because the file would be created under a different one.
    return QString::fromUtf8(name).toUtf8() == name;
}

// Writes the item's bytes to a file in the current folder, named after the item if isSafeFileName
// accepts its name and "item_<ID>" if not.
int dumpItem(const Options& o, QTextStream& out, QTextStream& err)
{
    auto opened = openMovie(o.input);
    if (auto* f = std::get_if<Failure>(&opened)) {
        err << "Error: " << f->message << "\n";
        return 1;
    }
    OpenedMovie& movie = std::get<OpenedMovie>(opened);
    // The item-bearing meta box: the one with the handler the application
    // writes, else the first one, as the native reader chooses.
    std::optional<LoadedMeta> chosen;
    for (const R::Box& box : movie.walk.boxes) {
        if (box.type != QLatin1String("meta"))
            continue;
        auto loaded = loadMeta(*movie.file, box);
        // Unlike in info, a meta box that cannot be loaded ends the command, even if a later box
        // would have been the one to use.
        if (auto* f = std::get_if<Failure>(&loaded)) {
            err << "Error: " << f->message << "\n";
            return 1;
        }
        LoadedMeta& meta = std::get<LoadedMeta>(loaded);
        const bool ours = meta.handler == R::handlerType;
        // The first box is held as the fallback. A box with the wanted handler replaces it and
        // ends the search. `meta` is moved from here, which is why `ours` is worked out
        // beforehand.
        if (!chosen || ours)
            chosen = std::move(meta);
        if (ours)
            break;
    }
    if (!chosen) {
        err << "Error: No meta box found in " << printable(o.input.toUtf8()) << "\n";
        return 1;
    }
    // The result has two layers: the outer one holds an error from reading, the inner one is empty
    // when no item was found. Both must be tested before the bytes are used.
    auto bytes = R::extractItemWithID(chosen->bytes, chosen->firstChild, o.dumpID, *movie.file);
    if (!bytes) {
        err << "Error: " << bytes.error().message << "\n";
        return 1;
    }
    if (!*bytes) {
        err << "Error: Item not found: no readable item with ID " << o.dumpID << "\n";
        return 1;
    }
    // This default stands when the item has no entry in the first `iinf` box or its name is not
    // accepted.
    QByteArray name = "item_" + QByteArray::number(o.dumpID);
    for (const R::Box& child : R::boxes(chosen->bytes, chosen->firstChild, chosen->bytes.size())) {
        if (child.type != QLatin1String("iinf"))
            continue;
        for (const R::ItemInfo& info : R::itemInfos(chosen->bytes, child.content, child.end)) {
            if (info.itemID == o.dumpID && isSafeFileName(info.name))
                name = info.name;
        }
        break;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an existing file of that name as it was, while success replaces it.
    QSaveFile target(QDir::current().filePath(QString::fromUtf8(name)));
    if (!target.open(QIODevice::WriteOnly) || target.write(**bytes) != (*bytes)->size() || !target.commit()) {
        err << "Error: " << fileFailure(target, QStringLiteral("Cannot write")) << "\n";
        return 1;
    }
    out << "Dumped item " << o.dumpID << " (" << (*bytes)->size() << " bytes) to " << printable(name) << "\n";
    return 0;
}

// One piece of the rewritten file: bytes of the input, or bytes given here.
struct Piece {
    // writePieces tests the fields in a fixed order: a literal that is not null wins, then
    // `zeros`, and otherwise `from` and `length` name a range of the input.
    qint64 from = 0;
    qint64 length = 0;
    QByteArray literal;
    bool zeros = false;  // `length` zero bytes
};

// Writes the pieces one after another at the output's current position. Only the input is seeked,
// so the order of the list is the order of the new file.
std::optional<Failure> writePieces(QFile& input, const QList<Piece>& pieces, QFile& output)
{
    // Bounds the memory used however large the movie is: a piece of 10 MiB is copied as 4, 4 and 2
    // MiB.
    constexpr qint64 chunk = 4 * 1024 * 1024;
    QByteArray buffer;
    for (const Piece& piece : pieces) {
        if (!piece.literal.isNull()) {
            if (output.write(piece.literal) != piece.literal.size())
                return Failure{fileFailure(output, QStringLiteral("Cannot write"))};
            continue;
        }
        if (piece.zeros) {
            // One block of zeros serves all rounds. A length of 0 gives an empty block and no
            // round at all, as for a `free` box that is nothing but its header.
            const QByteArray zero(std::min(chunk, piece.length), '\0');
            for (qint64 left = piece.length; left > 0;) {
                const qint64 n = std::min<qint64>(left, zero.size());
                if (output.write(zero.constData(), n) != n)
                    return Failure{fileFailure(output, QStringLiteral("Cannot write"))};
                left -= n;
            }
            continue;
        }
        if (!input.seek(piece.from))
            return Failure{fileFailure(input, QStringLiteral("Cannot seek in"))};
        for (qint64 left = piece.length; left > 0;) {
            buffer.resize(std::min(left, chunk));
            const qint64 n = input.read(buffer.data(), buffer.size());
            // A short read means the input changed under us: stop rather
            // than write a file whose boxes no longer add up.
            if (n != buffer.size())
                return Failure{QStringLiteral("%1 changed or could not be read while it was copied").arg(input.fileName())};
            if (output.write(buffer) != n)
                return Failure{fileFailure(output, QStringLiteral("Cannot write"))};
            left -= n;
        }
    }
    return std::nullopt;
}

// Compares the files themselves, not the spelling of the paths, so links to one file are
// recognised. An output that does not exist yet ends up as "not the same".
bool sameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdString()),
                                                  std::filesystem::path(b.toStdString()), ec);
    return !ec && same;
}

// Where the new `meta` box goes.
//
// It is appended after the last top-level box: after the last fragment of a
// fragmented take, after `mdat` or `moov` of a plain movie. Nothing before it
// moves, so chunk offsets in `moov`, data offsets in `moof`/`traf` and the
// fragment offsets in `mfra` all stay true. The one exception is a trailing
// `mfra`, which readers find from the end of the file through the size in its
// last four bytes: the box goes right before it, which again moves nothing
// that any offset points at. Meta boxes replaced by the new one are dropped
// when they lie just before that place (the usual case: an earlier run of
// this tool) and otherwise turned into `free` boxes of the same size, so no
// offset moves for them either.
//
// The native reader looks at the first million top-level boxes and finds the
// box there; a file with more boxes than that is refused rather than given an
// item nobody would read. After writing, the item is read back through the
// native reader before the command reports success.
int edit(const Options& o, QTextStream& out, QTextStream& err)
{
    const auto fail = [&](const QString& message) {
        err << "Error: " << message << "\n";
        return 1;
    };
    // This must come before the output is opened, because opening it truncates it and would empty
    // the input.
    if (sameFile(o.input, o.output))
        return fail(QStringLiteral("-out names the input file itself; it must be a new file"));
    auto opened = openMovie(o.input);
    if (auto* f = std::get_if<Failure>(&opened))
        return fail(f->message);
    OpenedMovie& movie = std::get<OpenedMovie>(opened);
    QFile& input = *movie.file;
    const qint64 fileLength = input.size();
    const R::TopLevelWalk& walk = movie.walk;
    // The new file is put together from the box list alone, so the boxes must cover the input to
    // its last byte; bytes after the point where the walk stopped would be missing from the
    // output.
    if (walk.stop != R::TopLevelWalk::Stop::endOfFile)
        return fail(QStringLiteral("%1 is damaged: %2").arg(o.input, describe(walk, fileLength)));
    const QList<R::Box>& boxes = walk.boxes;
    bool hasMoov = false;
    for (const R::Box& b : boxes)
        hasMoov = hasMoov || b.type == QLatin1String("moov");
    if (!hasMoov)
        return fail(QStringLiteral("%1 has no movie box (moov): not an MP4 movie").arg(o.input));

    // The items, each read whole and bounded as the readers bound them.
    QList<MetaItem> items;
    for (const ItemSpec& spec : o.items) {
        QFile f(spec.path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(fileFailure(f, QStringLiteral("Cannot open item file")));
        if (std::uint64_t(f.size()) >= R::maxItemBytes)
            return fail(QStringLiteral("Item file %1 is too large (%2 bytes)").arg(spec.path, QString::number(f.size())));
        MetaItem item{spec.name, spec.contentType, f.readAll()};
        if (f.error() != QFileDevice::NoError)
            return fail(fileFailure(f, QStringLiteral("Cannot read item file")));
        items << item;
    }
    // Item IDs and the item count are written in 16 bits. With 65536 items the count and the last
    // ID would both wrap to 0.
    if (items.size() > 0xFFFF)
        return fail(QStringLiteral("Too many items"));
    // An empty `meta` stands for "write no new box" from here on, as after a plain "-set-meta
    // NULL".
    const QByteArray meta = o.handler.isEmpty() ? QByteArray() : buildMetaBox(o.handler, items);
    // loadMeta applies the same limit, so a box that passes here is not too large to be loaded
    // again.
    if (meta.size() > R::maxMetaBoxBytes)
        return fail(QStringLiteral("The items are too large for one meta box (%1 bytes)").arg(QString::number(meta.size())));

    // Which old meta boxes go: all of them after "-set-meta NULL", else those
    // with the handler being written anew.
    QList<bool> replaced(boxes.size(), false);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (boxes[i].type != QLatin1String("meta"))
            continue;
        if (o.removeMeta) {
            replaced[i] = true;
        } else if (!o.handler.isEmpty()) {
            // A meta box that cannot be loaded has no known handler, so it does not count as a
            // match and is copied unchanged.
            auto loaded = loadMeta(input, boxes[i]);
            replaced[i] = std::holds_alternative<LoadedMeta>(loaded) && std::get<LoadedMeta>(loaded).handler == o.handler;
        }
    }
    // An index into the old boxes: the new box goes before the box at `insertAt`, or at the end
    // when this equals the number of boxes.
    qsizetype insertAt = boxes.size();
    if (!boxes.isEmpty() && boxes.last().type == QLatin1String("mfra"))
        insertAt = boxes.size() - 1;
    // Example: with ftyp, moov, mdat, an old meta and mfra, `insertAt` is 4 and `dropFrom` becomes
    // 3. The old meta is left out and the new one takes its place. Were the old meta at index 1,
    // the walk back would stop at mdat and that meta would become a `free` box.
    qsizetype dropFrom = insertAt;
    while (dropFrom > 0 && replaced[dropFrom - 1])
        --dropFrom;

    QList<Piece> pieces;
    // Counts the boxes that end up ahead of the new one, `free` boxes included and dropped ones
    // not. It is thus the zero-based position of the new box.
    qsizetype keptBefore = 0;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const R::Box& b = boxes[i];
        if (i == insertAt && !meta.isEmpty())
            pieces << Piece{0, 0, meta, false};
        if (replaced[i] && i >= dropFrom && i < insertAt)
            continue;
        keptBefore += i < insertAt ? 1 : 0;
        if (replaced[i]) {
            // Keeping the header form of the old box keeps the total length: a box of 108 bytes
            // with a short header becomes 8 header bytes and 100 zeros.
            const bool large = b.content - b.start == 16;
            const QByteArray header = freeBoxHeader(b.end - b.start, large);
            pieces << Piece{0, 0, header, false} << Piece{0, b.end - b.start - header.size(), {}, true};
            continue;
        }
        // A last box whose size field is 0 ("to the end of the file") would
        // swallow whatever follows it: give it its real size in the same four
        // bytes, which moves nothing.
        if (i == boxes.size() - 1 && b.content - b.start == 8) {
            if (!input.seek(b.start))
                return fail(fileFailure(input, QStringLiteral("Cannot seek in")));
            const QByteArray sizeField = input.read(4);
            // The size is filled in only when the new box really follows this one. Otherwise the
            // box still ends the file and a size field of 0 stays true.
            if (sizeField == QByteArray(4, '\0') && !meta.isEmpty() && insertAt == boxes.size()) {
                const qint64 length = b.end - b.start;
                // A larger length would need the 64-bit size form, whose 8 extra header bytes
                // would move the contents and break the offsets that point into them.
                if (length > 0xFFFFFFFFLL)
                    return fail(QStringLiteral("The last box (%1) runs to the end of the file and is too large to be given "
                                               "a size in place")
                                    .arg(b.type));
                QByteArray explicitSize(4, '\0');
                for (int k = 0; k < 4; ++k)
                    explicitSize[k] = char((quint64(length) >> (24 - 8 * k)) & 0xff);
                // Four new bytes plus the input from its fifth byte on add up to the old length,
                // so the type and contents keep their place.
                pieces << Piece{0, 0, explicitSize, false} << Piece{b.start + 4, length - 4, {}, false};
                continue;
            }
        }
        pieces << Piece{b.start, b.end - b.start, {}, false};
    }
    // The loop ends before it reaches an `insertAt` equal to the number of boxes, so the appended
    // case is handled here.
    if (insertAt == boxes.size() && !meta.isEmpty())
        pieces << Piece{0, 0, meta, false};
    // Readers look at R::maxTopLevelBoxes boxes, so the new box's zero-based position must be
    // below that number. The check comes before the output is created.
    if (!meta.isEmpty() && keptBefore >= R::maxTopLevelBoxes)
        return fail(QStringLiteral("%1 has %2 top-level boxes; a meta box after them would not be found by readers")
                        .arg(o.input, QString::number(boxes.size())));

    // Written straight to the named output, which the caller owns and
    // removes when anything fails (a temporary of our own would be left
    // behind in the movie's folder if we were stopped at a time limit). It
    // is synced before success is reported: the caller puts it in the
    // movie's place next.
    QFile output(o.output);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(fileFailure(output, QStringLiteral("Cannot create")));
    std::optional<Failure> failure = writePieces(input, pieces, output);
    // flush hands Qt's own buffer to the system, and only then can fsync push all of it to the
    // disk. The order matters, since fsync knows nothing of data still held in the QFile.
    if (!failure && (!output.flush() || ::fsync(output.handle()) != 0))
        failure = Failure{fileFailure(output, QStringLiteral("Cannot write"))};
    output.close();
    if (failure) {
        // Takes away the partial file, which would otherwise sit under the requested name. The
        // message was built before close, while the error was still that of the failed step.
        QFile::remove(o.output);
        return fail(failure->message);
    }

    // Read the new file back the way the application will.
    if (o.handler == R::handlerType) {
        // Only items with the name the native reader looks for can be checked this way. Two items
        // of that name with different bytes cannot both match the one result, so such a command
        // fails.
        for (const MetaItem& item : items) {
            if (item.name != R::cueItemName)
                continue;
            const auto back = R::readCueJSON(o.output);
            // Three cases count as failure: the reader reports an error, it finds no item, or the
            // bytes differ from those that were meant to be written.
            if (!back || !*back || **back != item.data) {
                QFile::remove(o.output);
                return fail(QStringLiteral("The rewritten file did not read back the item that was written"));
            }
        }
    }
    out << "Saving " << printable(o.output.toUtf8()) << ": ";
    if (meta.isEmpty())
        out << "meta removed\n";
    else
        out << "meta \"" << printable(o.handler) << "\" with " << items.size() << " items (" << meta.size()
            << " bytes) " << (insertAt == boxes.size() ? "after the last box" : "before the mfra box") << "\n";
    return 0;
}

}  // namespace

// `arguments` must not include the program name, which would be taken as the input file. A help
// option is honoured wherever it stands in the list, before anything is parsed.
int Mp4BoxTool::run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.contains(QLatin1String("-h")) || arguments.contains(QLatin1String("-help"))) {
        out << usage << "\n";
        return 0;
    }
    Options options;
    if (auto f = parseArguments(arguments, options)) {
        err << "Error: " << f->message << "\n" << usage << "\n";
        return 1;
    }
    switch (options.mode) {
    case Options::Mode::info:
        return info(options, out, err);
    case Options::Mode::dumpItem:
        return dumpItem(options, out, err);
    case Options::Mode::edit:
        return edit(options, out, err);
    // parseArguments refuses a command line that selects no mode, so this case is here to complete
    // the switch.
    case Options::Mode::none:
        break;
    }
    return 1;
}

}  // namespace corvallet::mp4box
