#pragma once

#include "stage/MVRArchive.h"
#include "stage/MVRScene.h"
#include "stage/StageFileProvider.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// The show's imported scene, read off the main thread: MVR bytes (or the file
// a bookmark names) are read, parsed and opened as an archive on a worker and
// handed back on the main thread. Only the newest request lands: an older
// parse that ends late is dropped. A failed parse keeps what was shown.
//
// The archive serves the geometry files and fixture types of the scene
// (`provider`), from any thread, each request as a load of its own.
class MVRSceneSource : public QObject {
    Q_OBJECT

public:
    using Provider = StageFileProvider;

    // The reading work itself (worker thread): the scene and the archive, or
    // the failure's text.
    struct Parsed {
        std::optional<MVRScene> scene;
        std::shared_ptr<const MVRArchive> archive;
        QByteArray bytes;
        QString key;
        QString error;

        static Parsed failure(QString text)
        {
            Parsed parsed;
            parsed.error = std::move(text);
            return parsed;
        }
    };
    static Parsed parse(const QByteArray& bytes);
    // Reads the file at `path` (a regular file within the MVR cap of
    // foundation/RegularFile.h) and parses it; a file that cannot be read
    // whole gives `unreadableText` as the failure.
    static Parsed parseFile(const QString& path, const QString& unreadableText);
    // parseFile on a worker; `done` runs on the main thread unless `context`
    // is gone by then.
    static void parseFileInBackground(QString path, QString unreadableText, QObject* context,
                                      std::function<void(Parsed)> done);

    explicit MVRSceneSource(QObject* parent = nullptr);
    ~MVRSceneSource() override;

    // Parses `bytes` on a worker.
    void loadBytes(QByteArray bytes);
    // Resolves the bookmark and reads its file on a worker, then as
    // loadBytes. A bookmark that does not resolve or a file that cannot be
    // read changes nothing.
    void loadBookmark(QByteArray bookmark);
    // No scene any more (another project without one); a load under way is
    // dropped.
    void clear();
    // A scene parsed elsewhere (an import) becomes the one shown; loads
    // under way are dropped.
    void adopt(Parsed parsed);
    // True when the scene shown came from this very buffer (a copy of the
    // same bytes shares it), so storing those bytes again needs no parse.
    bool holds(const QByteArray& bytes) const;

    const std::optional<MVRScene>& scene() const { return m_scene; }
    std::shared_ptr<const MVRArchive> archive() const { return m_archive; }
    // Names the bytes the scene came from (a digest), so caches of the files
    // of one archive never answer for another's.
    const QString& archiveKey() const { return m_key; }
    // The bytes of a scene read through a bookmark (empty otherwise).
    const QByteArray& bookmarkBytes() const { return m_bookmarkBytes; }
    bool isLoading() const { return m_pending > 0; }
    // The text of the last failed parse or read (empty after a success).
    const QString& lastError() const { return m_lastError; }

    // The files of the archive by name (whole name or last component), for
    // the scene's loaders; empty without an archive. Holds the archive
    // itself, so it stays valid after the scene changes.
    Provider provider() const;


signals:
    // The scene or the archive changed.
    void sceneChanged();
    // A load ended (after a change or a failure).
    void loadFinished();

private:
    // `folder`: where the work reads (its queue); empty: nothing on disk.
    void start(const QString& folder, std::function<Parsed()> work, bool fromBookmark);
    // The parsed scene becomes the one shown (what a load's success and an
    // adoption both do).
    void take(Parsed parsed, bool fromBookmark);

    std::optional<MVRScene> m_scene;
    std::shared_ptr<const MVRArchive> m_archive;
    QString m_key;
    QByteArray m_bytes;
    QByteArray m_bookmarkBytes;
    QString m_lastError;
    quint64 m_generation = 0;
    int m_pending = 0;
};

}  // namespace corvallet
