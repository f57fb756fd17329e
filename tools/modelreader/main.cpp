// Reads one 3-D model from standard input and writes its triangles to
// standard output in the stage model's wire form. The application runs it
// as a child process, so that a model file that upsets the importer ends
// this process and never the application (which may be recording a take).
//
//   ModelReader <extension>     glb, gltf, obj or dae
//
// Exit status 0 with the model on standard output; 2 when the bytes are no
// model of that format; 64 for a bad command line.

#include "stage/StageModel.h"

#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Serves the one model file from memory and opens nothing else: a glTF
// buffer or image named by a path ("/dev/zero", "../secret.bin") is not
// found. Data URIs are decoded by the importer itself.
class SingleFileIOSystem : public Assimp::IOSystem {
public:
    SingleFileIOSystem(std::string name, const std::vector<char>& bytes) : m_name(std::move(name)), m_bytes(bytes) {}

    bool Exists(const char* file) const override { return file && m_name == file; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (!file || m_name != file || (mode && std::strchr(mode, 'w')))
            return nullptr;
        return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t*>(m_bytes.data()), m_bytes.size(), false);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::string m_name;
    const std::vector<char>& m_bytes;
};

void limitResources()
{
    // Two gigabytes of address space and a minute of processor time: a
    // hostile file ends this process, not the machine's memory.
    const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
    setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{60, 60};
    setrlimit(RLIMIT_CPU, &cpu);
}

QColor materialColor(const aiMaterial* material)
{
    aiColor4D color;
    if (material && (aiGetMaterialColor(material, AI_MATKEY_BASE_COLOR, &color) == AI_SUCCESS
                     || aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &color) == AI_SUCCESS)) {
        const auto channel = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; };
        return QColor::fromRgbF(channel(color.r), channel(color.g), channel(color.b), channel(color.a));
    }
    return QColor(200, 200, 200);
}

bool finite(const aiVector3D& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    const std::string extension = argv[1];
    if (extension != "glb" && extension != "gltf" && extension != "obj" && extension != "dae")
        return 64;
    limitResources();

    std::vector<char> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const std::string name = "model." + extension;
    Assimp::Importer importer;
    importer.SetIOHandler(new SingleFileIOSystem(name, bytes));
    const aiScene* scene = importer.ReadFile(
        name, aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_GenSmoothNormals
                  | aiProcess_SortByPType | aiProcess_ValidateDataStructure);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
        return 2;

    corvallet::StageModel model;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* source = scene->mMeshes[m];
        if (!source || !(source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        auto mesh = std::make_shared<corvallet::StageMesh>();
        mesh->color = materialColor(source->mMaterialIndex < scene->mNumMaterials
                                        ? scene->mMaterials[source->mMaterialIndex]
                                        : nullptr);
        bool usable = true;
        for (unsigned v = 0; v < source->mNumVertices && usable; ++v) {
            usable = finite(source->mVertices[v]);
            mesh->positions.emplace_back(source->mVertices[v].x, source->mVertices[v].y, source->mVertices[v].z);
            if (source->mNormals) {
                const aiVector3D& n = source->mNormals[v];
                mesh->normals.push_back(finite(n) ? QVector3D(n.x, n.y, n.z) : QVector3D(0, 0, 1));
            }
        }
        for (unsigned f = 0; f < source->mNumFaces && usable; ++f) {
            const aiFace& face = source->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            for (unsigned i = 0; i < 3; ++i)
                mesh->indices.push_back(face.mIndices[i]);
        }
        if (usable && !mesh->indices.empty())
            model.parts.push_back({std::move(mesh), QMatrix4x4()});
    }
    const QByteArray wire = model.serialize();
    return std::fwrite(wire.constData(), 1, size_t(wire.size()), stdout) == size_t(wire.size()) ? 0 : 1;
}
