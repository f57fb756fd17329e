#include "tracking/PSNBinding.h"

namespace corvallet {

PSNBinding PSNBinding::readJson(const JsonReader& reader)
{
    PSNBinding binding;
    binding.id = reader.optionalUuid(u"id").value_or(QUuid::createUuid());
    if (!reader.contains(u"psnTrackerID")) {
        reader.fail(u"psnTrackerID", QStringLiteral("required key is missing"));
    }
    binding.psnTrackerID = reader.integer64(u"psnTrackerID");
    if (!reader.contains(u"mvrObjectUUID")) {
        reader.fail(u"mvrObjectUUID", QStringLiteral("required key is missing"));
    }
    binding.mvrObjectUUID = reader.string(u"mvrObjectUUID");
    binding.psnTrackerName = reader.string(u"psnTrackerName");
    binding.relative = reader.boolean(u"relative", true);
    binding.cornerIndex = reader.optionalInt(u"cornerIndex");
    return binding;
}

QJsonObject PSNBinding::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("psnTrackerID"), static_cast<double>(psnTrackerID)},
        {QStringLiteral("psnTrackerName"), psnTrackerName},
        {QStringLiteral("mvrObjectUUID"), mvrObjectUUID},
        {QStringLiteral("relative"), relative},
    };
    if (cornerIndex) {
        object.insert(QStringLiteral("cornerIndex"), *cornerIndex);
    }
    return object;
}

}  // namespace corvallet
