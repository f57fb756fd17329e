// The overlay layout preset file on disk: written atomically and read back
// whole, readable by another JSON reader, and a table of malformed documents
// that are refused whole, leaving the library as it was.
#include "overlays/OverlayPresetFile.h"

#include "foundation/RegularFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OverlayPresetFileTest_cpp {

using namespace corvallet;

namespace {

// A file that cannot be opened gives an empty array, the same answer as a file with nothing in it.
QByteArray presetFileReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because a gtest ASSERT leaves its function with a plain return. A failed open
// therefore ends only this helper: the test is marked failed, but its caller goes on.
void presetFileWriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An import as the application runs it: the file read and decoded (on the
// files queue there), then the preset added to the library (on the main
// thread there); a failure leaves the library alone.
Expected<OverlayLayoutPreset> presetFileImport(OverlayLayoutLibrary& library, const QString& path)
{
    // Reading and decoding finish before the library is touched, so a failure at any depth of the
    // document returns here with nothing to undo.
    auto read = OverlayPresetFile::readFileForImport(path);
    if (!read)
        return read.error();
    // The preset may get another name here and gets a new id, so the result is taken from the
    // library afterwards and not from what was read. This relies on the new preset being appended
    // at the end of the list.
    OverlayPresetFile::addImported(library, *read);
    return library.presets.last();
}

// Builds a preset whose two widgets differ on purpose: the first has a colour set, the second
// keeps the default colour and font, so both the written and the left-out form of a field reach
// the file. The ids are new on each call, so two samples are never equal and a test must keep the
// one it wrote.
OverlayLayoutPreset presetFileSample()
{
    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Act One");
    OverlayWidgetConfig name = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
    name.id = QUuid::createUuid();
    name.frame = {0.1, 0.05, 0.4, 0.08};
    name.color = QStringLiteral("#ffcc00");
    OverlayWidgetConfig line = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::numberLine);
    line.id = QUuid::createUuid();
    // A strip across the full width that ends exactly at the lower edge: y 0.9 plus height 0.1 is
    // 1.
    line.frame = {0, 0.9, 1, 0.1};
    line.numberLine.marksPerSide = 6;
    preset.widgets = {name, line};
    return preset;
}

// Follows one preset through the disk: written, read by another program, imported twice, then kept
// intact through writes that must fail. The order matters, since the later steps compare with the
// file and the library that the earlier ones left.
TEST(OverlayPresetFile, WrittenFilesReadBackWholeAndAnyJSONReaderReadsThem)
{
    const QString folder = test::makeTempDir(QStringLiteral("presetfile"));
    const QString path = folder + QStringLiteral("/Act_One.qvlayout");
    const OverlayLayoutPreset preset = presetFileSample();
    ASSERT_TRUE(OverlayPresetFile::writeFile(preset, path));

    QProcess python;
    // json.tool parses the file and prints it again, and exits with a code other than 0 when it is
    // not valid JSON. The test needs python3 on the search path.
    python.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"), path});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Parsed from what Python printed and not from the file, so the values checked below have
    // passed through the other reader.
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(read.value(QStringLiteral("name")).toString(), QStringLiteral("Act One"));
    EXPECT_EQ(read.value(QStringLiteral("widgets")).toArray().size(), 2);
    // Identifiers in upper case; an absent colour or font is left out.
    EXPECT_EQ(read.value(QStringLiteral("id")).toString(), preset.id.toString(QUuid::WithoutBraces).toUpper());
    // The second widget is the number line, the one the sample gave no colour or font.
    const QJsonObject line = read.value(QStringLiteral("widgets")).toArray().at(1).toObject();
    EXPECT_FALSE(line.contains(QStringLiteral("color")));
    EXPECT_FALSE(line.contains(QStringLiteral("fontFamily")));
    EXPECT_EQ(line.value(QStringLiteral("numberLine")).toObject().value(QStringLiteral("marksPerSide")).toInt(), 6);

    // Imported twice: N and N 2, new preset ids, the file's widget ids.
    OverlayLayoutLibrary library = OverlayLayoutLibrary::defaultLibrary();
    const int before = int(library.presets.size());
    // The same file goes in twice, so the second import meets a name already taken by the first
    // and must become "Act One 2".
    auto first = presetFileImport(library, path);
    auto second = presetFileImport(library, path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_EQ(int(library.presets.size()), before + 2);
    EXPECT_EQ(first->name, QStringLiteral("Act One"));
    EXPECT_EQ(second->name, QStringLiteral("Act One 2"));
    EXPECT_NE(first->id, preset.id);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(library.selectedPresetID, second->id);
    // The whole widgets are compared, so the ids, frames and number line settings must survive the
    // file as well as the names checked above.
    EXPECT_EQ(second->widgets, preset.widgets);

    // A number JSON cannot hold refuses the write and keeps the old file.
    OverlayLayoutPreset broken = preset;
    broken.widgets[0].fontScale = std::numeric_limits<double>::infinity();
    // Taken before the writes that must fail; comparing with it afterwards shows that neither one
    // truncated or replaced the file.
    const QByteArray kept = presetFileReadAll(path);
    EXPECT_FALSE(OverlayPresetFile::writeFile(broken, path));
    // The scale is made finite again so that the NaN set next is the only cause for the second
    // refusal. That one sits in the frame of the other widget, which shows that nested values and
    // later widgets are checked too.
    broken.widgets[0].fontScale = 1;
    broken.widgets[1].frame.x = std::nan("");
    EXPECT_FALSE(OverlayPresetFile::writeFile(broken, path));
    EXPECT_EQ(presetFileReadAll(path), kept);
    // A folder standing where the file goes: the write fails, nothing else.
    EXPECT_FALSE(OverlayPresetFile::writeFile(preset, folder));
    // A missing file.
    const int count = int(library.presets.size());
    // The read fails, so the import returns before anything is added and the count stays the same.
    EXPECT_FALSE(presetFileImport(library, folder + QStringLiteral("/missing.qvlayout")));
    EXPECT_EQ(int(library.presets.size()), count);
}

// One row of the table: how to spoil a good document, and what to expect of the refusal. The name
// becomes part of the gtest test name, so it must be unique and made of letters and digits,
// without spaces.
struct MalformedPresetFile {
    const char* name{};
    // Changes a good preset document into the malformed one.
    std::function<QJsonObject(QJsonObject)> damage;
    // When empty, the test asks only that the import fails, whatever the code.
    std::optional<int> code{};  // the error code when the table fixes it
};

// Applies a change to the first widget of a preset document, which must have at least one. Qt's
// JSON getters return copies, so the changed widget is put back into the array and the array back
// into the document; without either step the document would stay good and the row would test
// nothing.
QJsonObject presetFileWithWidget(QJsonObject document, const std::function<void(QJsonObject&)>& change)
{
    QJsonArray widgets = document.value(QStringLiteral("widgets")).toArray();
    QJsonObject widget = widgets.at(0).toObject();
    change(widget);
    widgets[0] = widget;
    document.insert(QStringLiteral("widgets"), widgets);
    return document;
}

// Holds no state of its own; it only ties the table's rows to the test below.
class OverlayPresetFileMalformed : public ::testing::TestWithParam<MalformedPresetFile> {};

TEST_P(OverlayPresetFileMalformed, IsRefusedWholeAndTheLibraryStaysAsItWas)
{
    const QString folder = test::makeTempDir(QStringLiteral("presetbad"));
    const QString path = folder + QStringLiteral("/bad.qvlayout");
    // The starting document is the application's own output for a valid preset, so the damage done
    // by the row is the one thing wrong with it.
    const QJsonObject good = presetFileSample().toJson();
    presetFileWriteAll(path, QJsonDocument(GetParam().damage(good)).toJson());
    OverlayLayoutLibrary library = OverlayLayoutLibrary::defaultLibrary();
    const OverlayLayoutLibrary before = library;
    const auto imported = presetFileImport(library, path);
    // An ASSERT and not an EXPECT, because the error is read next and exists only when the import
    // failed.
    ASSERT_FALSE(imported) << GetParam().name;
    if (GetParam().code) {
        EXPECT_EQ(imported.error().code, *GetParam().code);
    }
    // Compares the whole library and not just the number of presets, so a changed selection or an
    // edited preset would show as well.
    EXPECT_EQ(library, before);
}

// Each row breaks one thing, from a single widget field up to a whole library document, and runs
// as a test of its own under the row's name.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlayPresetFileMalformed,
    ::testing::Values(
        MalformedPresetFile{"unknownKind",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) {
                                    w.insert(QStringLiteral("kind"), QStringLiteral("hologram"));
                                });
                            }},
        MalformedPresetFile{"kindOfWrongType",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) { w.insert(QStringLiteral("kind"), 3); });
                            }},
        MalformedPresetFile{"nullFrame",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) {
                                    // The key stays with a null value, which is a different case
                                    // from a missing key.
                                    w.insert(QStringLiteral("frame"), QJsonValue::Null);
                                });
                            }},
        MalformedPresetFile{"frameMissingWidth",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) {
                                    QJsonObject frame = w.value(QStringLiteral("frame")).toObject();
                                    // Only one of the frame's four numbers goes, so a reader that
                                    // filled the gap with a default would be caught.
                                    frame.remove(QStringLiteral("width"));
                                    w.insert(QStringLiteral("frame"), frame);
                                });
                            }},
        MalformedPresetFile{"fontScaleAsText",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) {
                                    w.insert(QStringLiteral("fontScale"), QStringLiteral("big"));
                                });
                            }},
        MalformedPresetFile{"unknownJustification",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) {
                                    w.insert(QStringLiteral("textJustification"), QStringLiteral("justified"));
                                });
                            }},
        MalformedPresetFile{"unknownNumberLineUnits",
                            [](QJsonObject d) {
                                return presetFileWithWidget(d, [](QJsonObject& w) {
                                    // Replaces the whole number line object, so the unknown unit
                                    // is the only key the reader finds in it.
                                    w.insert(QStringLiteral("numberLine"),
                                             QJsonObject{{QStringLiteral("units"), QStringLiteral("cubits")}});
                                });
                            }},
        MalformedPresetFile{"presetWithoutName",
                            [](QJsonObject d) {
                                d.remove(QStringLiteral("name"));
                                return d;
                            }},
        MalformedPresetFile{"widgetsNotAList",
                            [](QJsonObject d) {
                                d.insert(QStringLiteral("widgets"), QJsonObject());
                                return d;
                            }},
        MalformedPresetFile{"emptyLibrary",
                            [](QJsonObject) {
                                // Ignores the good preset and builds a document in the form of a
                                // whole library, with an empty list. The selected id therefore
                                // names no preset. This is the one row that fixes the error code.
                                return QJsonObject{{QStringLiteral("version"), 1},
                                                   {QStringLiteral("selectedPresetID"),
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                   {QStringLiteral("presets"), QJsonArray()}};
                            },
                            259},
        MalformedPresetFile{"libraryWithABrokenSecondPreset",
                            [](QJsonObject d) {
                                // The first preset is good and is the selected one; only the copy
                                // after it has text where a true or false belongs. A reader that
                                // took presets one by one would import the first, so this row
                                // shows that the document is refused whole.
                                QJsonObject broken = d;
                                broken.insert(QStringLiteral("isDefault"), QStringLiteral("yes"));
                                return QJsonObject{{QStringLiteral("version"), 1},
                                                   {QStringLiteral("selectedPresetID"), d.value(QStringLiteral("id"))},
                                                   {QStringLiteral("presets"), QJsonArray{d, broken}}};
                            }}),
    [](const ::testing::TestParamInfo<MalformedPresetFile>& info) { return std::string(info.param.name); });

TEST(OverlayPresetFile, NotJSONAtAllIsRefused)
{
    const QString folder = test::makeTempDir(QStringLiteral("presetnotjson"));
    const QString path = folder + QStringLiteral("/notes.qvlayout");
    // The object breaks off after its first key, so it fails as JSON before any field can be
    // looked at.
    presetFileWriteAll(path, QByteArray("{\"id\": "));
    OverlayLayoutLibrary library = OverlayLayoutLibrary::defaultLibrary();
    const OverlayLayoutLibrary before = library;
    EXPECT_FALSE(presetFileImport(library, path));
    EXPECT_EQ(library, before);
}

// Runs `refused` in a child process with bounded memory (1 GiB of address
// space) and a generous alarm, so a reader that reads an endless device or
// waits on a pipe ends the child, not the machine. Exits 0 when `refused`
// answers true.
[[noreturn]] void presetFileBoundedChild(const std::function<bool()>& refused)
{
    // The soft and hard limits are the same, 1 << 30 or 1,073,741,824 bytes, and a larger
    // allocation fails. If the alarm goes off, its signal ends the child, which does not count as
    // an exit with 0, so the test fails and does not hang.
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(120);
    ::_exit(refused() ? 0 : 1);
}

// One path that must be refused: `make` creates the entry in the given folder and returns its
// path, and `code` is the exact error code expected.
struct PresetFileNotALayout {
    const char* name;
    std::function<QString(const QString& folder)> make;
    int code;
};

TEST(OverlayPresetFile, DevicesPipesFoldersAndHugeFilesAreRefusedUnread)
{
    // In this style gtest starts the test program anew for each death test instead of only
    // forking, so threads already running in the parent cannot leave a lock held in the child. The
    // table is built again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<PresetFileNotALayout> cases{
        {"a link to /dev/zero", [](const QString& folder) {
             QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.qvlayout"));
             return folder + QStringLiteral("/zero.qvlayout");
         }, 6},
        {"a pipe nobody writes to", [](const QString& folder) {
             ::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.qvlayout")).constData(), 0600);
             // Opening a pipe for reading normally blocks until a writer comes, and none does
             // here; the child's alarm bounds that wait.
             return folder + QStringLiteral("/pipe.qvlayout");
         }, 6},
        {"a folder", [](const QString& folder) {
             QDir(folder).mkdir(QStringLiteral("folder.qvlayout"));
             return folder + QStringLiteral("/folder.qvlayout");
         }, 6},
        {"a file over the cap", [](const QString& folder) {
             QFile file(folder + QStringLiteral("/huge.qvlayout"));
             file.open(QIODevice::WriteOnly);
             // The size comes from the cap itself plus one byte, so the case stays just over the
             // limit if the cap is changed.
             file.resize(regularFileCap(RegularFileKind::overlayLayout).maxBytes + 1);  // sparse
             return file.fileName();
         }, 5},
    };
    for (const PresetFileNotALayout& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(presetFileBoundedChild([&c] {
                        // The folder and the entry are made inside the child, under its memory and
                        // time limits, just before the import.
                        const QString path = c.make(test::makeTempDir(QStringLiteral("presetdevice")));
                        OverlayLayoutLibrary library = OverlayLayoutLibrary::defaultLibrary();
                        const OverlayLayoutLibrary before = library;
                        const Expected<OverlayLayoutPreset> read = presetFileImport(library, path);
                        // The failure is tested first because the error can be read only then. The
                        // child exits with 0 only if the code matches and the library is unchanged
                        // as well.
                        return !read && read.error().code == c.code && library == before;
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

}  // namespace OverlayPresetFileTest_cpp
