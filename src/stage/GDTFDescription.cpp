#include "stage/GDTFDescription.h"

#include "stage/MVRSceneParser.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace corvallet {

namespace {

// The whole text must be a number in the C locale; anything else is 0.
float gdtfDimension(const QXmlStreamAttributes& attributes, QLatin1String key)
{
    if (!attributes.hasAttribute(key))
        return 0.0f;
    const std::string text = attributes.value(key).toString().toStdString();
    float value = 0.0f;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (status != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0.0f;
    return value;
}

}  // namespace

QMatrix4x4 GDTFDescription::parseMatrix(const QString& text)
{
    const std::vector<float> n = MVRSceneParser::numbersOf(MVRSceneParser::splitNumberTokens(text));
    if (n.size() < 16)
        return QMatrix4x4();
    // QMatrix4x4 takes its values row by row, as GDTF writes them; the fourth
    // row is always (0, 0, 0, 1).
    return QMatrix4x4(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], 0.0f, 0.0f, 0.0f, 1.0f);
}

std::optional<GDTFDescription> GDTFDescription::parse(const QByteArray& xml, const Limits& limits)
{
    GDTFDescription description;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    bool inGeometries = false;
    int elements = 0;
    // One entry per open element below Geometries: the geometry its children
    // hang from (the one it pushed, else its own parent's), or -1 for the
    // body's root. Kept per start tag, so an unpositioned element never closes
    // the node of a positioned one of the same name, and the parent is read
    // off the top without a walk.
    std::vector<int> open;
    const auto currentParent = [&open]() { return open.empty() ? -1 : open.back(); };
    // Every element below Geometries opens an entry: counted and bounded
    // before anything is made for it.
    const auto enter = [&]() {
        ++elements;
        return elements <= limits.maxElements && int(open.size()) < limits.maxDepth;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("Model")) {
                if (inGeometries) {
                    if (!enter())
                        return std::nullopt;
                    open.push_back(currentParent());
                }
                if (attributes.isEmpty() || !attributes.hasAttribute(QLatin1String("Name")))
                    continue;
                const QString model = attributes.value(QLatin1String("Name")).toString();
                const QString file = attributes.value(QLatin1String("File")).toString();
                if (!file.isEmpty())
                    description.modelFile.insert(model, file);
                description.modelSize.insert(model, std::max({gdtfDimension(attributes, QLatin1String("Width")),
                                                               gdtfDimension(attributes, QLatin1String("Height")),
                                                               gdtfDimension(attributes, QLatin1String("Length"))}));
            } else if (name == QLatin1String("Geometries")) {
                inGeometries = true;
                open.clear();
            } else if (inGeometries) {
                if (!enter())
                    return std::nullopt;
                int hangFrom = currentParent();
                if (!attributes.isEmpty() && attributes.hasAttribute(QLatin1String("Position"))) {
                    Geometry geometry;
                    geometry.element = name;
                    geometry.local = parseMatrix(attributes.value(QLatin1String("Position")).toString());
                    geometry.parent = hangFrom;
                    // Parents come before their children: the parent's place
                    // is known, so each element's is one product.
                    geometry.body = hangFrom >= 0 ? description.geometries[size_t(hangFrom)].body * geometry.local
                                                  : geometry.local;
                    hangFrom = int(description.geometries.size());
                    description.geometries.push_back(std::move(geometry));
                    const QString model = attributes.value(QLatin1String("Model")).toString();
                    if (attributes.hasAttribute(QLatin1String("Model")) && description.modelFile.contains(model))
                        description.parts.push_back(Part{hangFrom, model});
                }
                open.push_back(hangFrom);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = reader.qualifiedName().toString();
            if (name == QLatin1String("Geometries")) {
                inGeometries = false;
                open.clear();
            } else if (inGeometries && !open.empty()) {
                open.pop_back();
            }
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return description;
}

QMatrix4x4 GDTFDescription::bodyTransform(int geometry) const
{
    if (geometry < 0 || geometry >= int(geometries.size()))
        return QMatrix4x4();
    return geometries[size_t(geometry)].body;
}

}  // namespace corvallet
