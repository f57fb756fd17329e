#include "stage/StageObject.h"

namespace corvallet {

StageObject StageObject::readJson(const JsonReader& reader)
{
    for (QStringView key : {u"id", u"name", u"typeRaw", u"cx", u"cy", u"cz", u"hx", u"hy", u"hz"}) {
        if (!reader.contains(key)) {
            reader.fail(key, QStringLiteral("required key is missing"));
        }
    }
    StageObject object;
    object.id = reader.uuid(u"id");
    object.name = reader.string(u"name");
    object.typeRaw = reader.string(u"typeRaw");
    object.cx = static_cast<float>(reader.real(u"cx"));
    object.cy = static_cast<float>(reader.real(u"cy"));
    object.cz = static_cast<float>(reader.real(u"cz"));
    object.hx = static_cast<float>(reader.real(u"hx"));
    object.hy = static_cast<float>(reader.real(u"hy"));
    object.hz = static_cast<float>(reader.real(u"hz"));
    object.modelData = reader.optionalData(u"modelData");
    object.modelExt = reader.optionalString(u"modelExt");
    return object;
}

QJsonObject StageObject::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)}, {QStringLiteral("name"), name},
        {QStringLiteral("typeRaw"), typeRaw}, {QStringLiteral("cx"), cx},
        {QStringLiteral("cy"), cy},           {QStringLiteral("cz"), cz},
        {QStringLiteral("hx"), hx},           {QStringLiteral("hy"), hy},
        {QStringLiteral("hz"), hz},
    };
    if (modelData) {
        object.insert(QStringLiteral("modelData"), QString::fromLatin1(modelData->toBase64()));
    }
    if (modelExt) {
        object.insert(QStringLiteral("modelExt"), *modelExt);
    }
    return object;
}

}  // namespace corvallet
