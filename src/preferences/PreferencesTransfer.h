#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace corvallet {

class UserDefaults;

// Carries the machine-wide settings from one computer to another as one JSON
// document ("Corvallet Settings.json"): which keys travel, how their values
// are coded so bytes and dates survive JSON, how a document is read back and
// what an import would change. Works on values alone; the general tab runs
// the panels and alerts around it.
//
// Document: {"exported": UTC time, "format": "corvallet.preferences",
// "settings": {key: coded value}, "version": 1}, pretty-printed with sorted
// members. Bytes are {"__type": "data", "base64": ...}, dates
// {"__type": "date", "iso8601": ...} (whole seconds).
class PreferencesTransfer {
public:
    enum class TransferError { invalidFile, invalidValue, noSettings };
    static QString message(TransferError error);
    static Error toError(TransferError error);
    static inline const QString errorDomain = QStringLiteral("PreferencesTransfer");

    // "corvallet." keys travel, except those naming a token, secret, password,
    // credential or keychain item, a PIN, passcode, passphrase or stream key,
    // and those that identify this machine (its analytics device, its cloud
    // writer and presence, its per-show sync marks, the addresses its servers
    // bind).
    static bool isTransferableKey(const QString& key);

    // None when the value cannot be coded (a real that is not finite, a kind
    // JSON has no form for).
    static std::optional<QJsonValue> encodeValue(const QVariant& value);
    static QJsonObject encodeSettings(const QVariantMap& settings);
    // The value in the form the settings store keeps it; none for a tagged
    // object that is not valid data or a valid date, or another tag. A JSON
    // null (which the store cannot hold) is refused the same way.
    static std::optional<QVariant> decodeValue(const QJsonValue& value);
    // Fails with `invalidValue` at the first value that cannot be read.
    static Expected<QVariantMap> decodeSettings(const QJsonObject& settings);

    // The document from a snapshot of the merged settings.
    static QJsonObject makeExportDocument(const QVariantMap& settings, const QDateTime& now);
    static QJsonObject makeExportDocument(const UserDefaults& defaults);
    static QByteArray serialize(const QJsonObject& document);

    // An import read and checked: the transferable settings of a document.
    // Files larger than this are refused before they are read: no larger
    // file fits in the settings store (its file is read up to 64 MB).
    static constexpr qint64 kMaxImportBytes = qint64(64) * 1024 * 1024;
    static Expected<QVariantMap> readDocument(const QByteArray& bytes);
    // Reads the file (any thread) and then the document.
    static Expected<QVariantMap> readFile(const QString& path);

    // Whether the store's file, with `kept` written over the `current`
    // values, stays within the size the store reads back at launch (coded as
    // an export codes them). A larger store would not be read at the next
    // launch and every setting would be lost, so such an import is refused.
    static qint64 storeBytesAfterImport(const QVariantMap& current, const QVariantMap& kept);
    static bool fitsInStore(const QVariantMap& current, const QVariantMap& kept);
    static QString storeTooLargeMessage();

    // Equality of a stored and an imported value the way the platform's
    // settings compare them: 1 and true, 2.0 and 2, 3 and "3" are equal.
    static bool valuesEqual(const std::optional<QVariant>& a, const std::optional<QVariant>& b);
    // The kept keys whose value differs from the store's, sorted.
    static QStringList changedKeys(const UserDefaults& defaults, const QVariantMap& kept);

    // The confirmation's text: the first 20 keys (shown escaped and cut, so
    // a key cannot forge lines), then how many more.
    static QString changeSummary(const QStringList& changed);
    static QString importedMessage(qsizetype count);
    // A key as a summary line shows it: control characters escaped, cut to
    // 120 characters.
    static QString displayKey(const QString& key);

    // Writes every kept entry as one write of the store, announced once with
    // the keys that changed, so each view rebuilds once; the store's writer
    // thread saves them in one file write and nothing here waits for the disk.
    static void writeImported(UserDefaults& defaults, const QVariantMap& kept);

    // The whole-second UTC form the document uses.
    static QString isoDate(const QDateTime& moment);
};

}  // namespace corvallet
