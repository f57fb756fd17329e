/*
 * Stores secrets in one JSON document, services holding accounts, each with its text or a null
 * that marks a removal. Reads and changes both begin with load, which sorts the file's condition
 * into four states: a read answers only from a good file, while a change decides from the state
 * whether it may write. A change edits the loaded copy and then replaces the whole file, so two
 * overlapping changes would lose one of them.
 */
#include "platform/secrets/SecretFile.h"

#include "foundation/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace corvallet {

namespace {

// Far beyond any set of PINs and tokens; a bigger file is not ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// Missing and unreadable are kept apart because a change may create a missing file but must leave
// an unreadable one alone; a corrupt one is moved aside first.
enum class LoadState { missing, ok, unreadable, corrupt };

struct Loaded {
    LoadState state = LoadState::missing;
    QJsonObject services;  // service -> { account -> secret text, or null: removed }
};

Loaded load(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {LoadState::missing, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {LoadState::unreadable, {}};
    // Checked before readAll, so an oversized file is not pulled into memory; exactly 4194304
    // bytes still passes.
    if (file.size() > kMaxFileBytes)
        return {LoadState::corrupt, {}};
    const QByteArray bytes = file.readAll();
    // A read that broke off can leave truncated text, which would count as corrupt and get the
    // file set aside; this check reports it as unreadable instead.
    if (file.error() != QFileDevice::NoError)
        return {LoadState::unreadable, {}};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {LoadState::corrupt, {}};
    const QJsonValue services = document.object().value(QStringLiteral("services"));
    if (services.isUndefined())
        return {LoadState::ok, {}};
    if (!services.isObject())
        return {LoadState::corrupt, {}};
    return {LoadState::ok, services.toObject()};
}

// The folder exists and only its owner may list or enter it.
bool makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // A folder at 0755 has group and other bits (0055), so it is cut to 0700; one already at 0700
    // is left untouched.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    return ::chmod(native.constData(), info.st_mode & S_IRWXU) == 0;
}

// Replaces the file through a temporary made 0600 from the start, in a
// folder only this user may enter, so the secret is never readable by others.
bool writePrivately(const QString& path, const QByteArray& bytes)
{
    return makePrivateFolder(QFileInfo(path).absolutePath()) && writePrivateFileAtomically(path, bytes);
}

}  // namespace

SecretFile::SecretFile(QString path)
    : m_path(std::move(path))
{
}

SecretFile::Entry SecretFile::read(const QString& service, const QString& account) const
{
    const Loaded loaded = load(m_path);
    if (loaded.state != LoadState::ok)
        return {};
    // A missing service turns into an empty object and a missing account into an undefined value,
    // which is neither string nor null and so ends as none.
    const QJsonValue value = loaded.services.value(service).toObject().value(account);
    if (value.isString())
        return {Kind::value, value.toString()};
    if (value.isNull())
        return {Kind::removed, QString()};
    return {};
}

bool SecretFile::put(const QString& service, const QString& account, const QString& secret)
{
    return change(Change::put, service, account, secret);
}

bool SecretFile::markRemoved(const QString& service, const QString& account)
{
    return change(Change::markRemoved, service, account, QString());
}

bool SecretFile::erase(const QString& service, const QString& account)
{
    return change(Change::erase, service, account, QString());
}

bool SecretFile::change(Change change, const QString& service, const QString& account, const QString& secret)
{
    Loaded loaded = load(m_path);
    if (loaded.state == LoadState::unreadable)
        return false;  // never replace what could not be read
    if (loaded.state == LoadState::corrupt) {
        const QString aside = m_path + QStringLiteral(".corrupt-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // QFile::rename does not overwrite, so an existing file of that name makes the change fail
        // and leaves the corrupt one where it is.
        if (!QFile::rename(m_path, aside))
            return false;
        loaded = {LoadState::missing, {}};
    }
    QJsonObject accounts = loaded.services.value(service).toObject();
    switch (change) {
    case Change::put:
        if (accounts.value(account) == QJsonValue(secret))
            return true;
        accounts.insert(account, secret);
        break;
    case Change::markRemoved:
        if (accounts.contains(account) && accounts.value(account).isNull())
            return true;
        accounts.insert(account, QJsonValue(QJsonValue::Null));
        break;
    case Change::erase:
        if (!accounts.contains(account))
            return true;
        accounts.remove(account);
        break;
    }
    // Taking pin, the last account, out of app drops app as well; otherwise services would hold an
    // empty object and not count as empty below.
    if (accounts.isEmpty())
        loaded.services.remove(service);
    else
        loaded.services.insert(service, accounts);
    if (loaded.services.isEmpty()) {
        // Nothing left to keep: no file at all.
        if (loaded.state == LoadState::missing)
            return true;
        return bool(removeFileDurably(m_path));
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), 1);
    root.insert(QStringLiteral("services"), loaded.services);
    return writePrivately(m_path, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

}  // namespace corvallet
