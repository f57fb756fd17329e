// A settings export chosen for import: read as the import reads it, compared
// with a store's settings and, when it is accepted, written into a private
// store (which must read it back).
#include "FuzzSupport.h"

#include "foundation/UserDefaults.h"
#include "preferences/PreferencesTransfer.h"

using namespace corvallet;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static UserDefaults* defaults = new UserDefaults(fuzzsupport::privatePath(QStringLiteral("import.json")));
    const Expected<QVariantMap> kept = PreferencesTransfer::readDocument(fuzzsupport::bytesOf(data, size));
    if (!kept)
        return 0;
    const QStringList changed = PreferencesTransfer::changedKeys(*defaults, *kept);
    (void)PreferencesTransfer::changeSummary(changed);
    PreferencesTransfer::writeImported(*defaults, *kept);
    (void)PreferencesTransfer::serialize(PreferencesTransfer::makeExportDocument(*defaults));
    defaults->removePersistentDomain();
    return 0;
}
