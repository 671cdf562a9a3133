#pragma once
// Decoders that turn a file into an engine value, chosen by the file's
// extension: images, fonts and vector images, each type with a registry of
// its own. A codec is a static object that registers itself before main;
// registration closes with the first lookup of its type, and codecs made
// after that are never found. Main thread only, after static
// initialisation.

#include "brisk/geometry/2d.h"
#include "brisk/graphics/view.h"
#include "brisk/storage/storage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brisk {

namespace codec_detail {

// The items of a comma-separated list, ASCII capitals lowered and every
// other byte kept, spaces and empty items too.
std::vector<std::string> extensions(const std::string& list);
std::string lowered(std::string text);

} // namespace codec_detail

// A picture from a vector file: its bounds, and a View whose own shape set
// holds it. An empty one has dpi 0, zero bounds and no view.
struct VectorImage {
    // Asked of the decoder: 0 asks for 96 and for the picture scaled to span
    // x from -1 to 1, centred.
    uint32_t dpi = 0;
    Rectangle bounds;
    View view{nullptr};
};

template <class T> class Codec {
public:
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Fills out and answers true, or answers false with out as it was.
    virtual bool load(File file, T& out) = 0;
    virtual bool save(File, const T&) { return false; }
    virtual bool canLoad() { return true; }
    virtual bool canSave() { return false; }
    virtual std::string info() { return ""; }
    // Codecs are never unregistered.
    virtual ~Codec() = default;

    // The codec for the text after the last '.' of the file's name, ASCII
    // letters compared without case; null for none or a null file.
    static Codec* find(const File& file) {
        Registry& codecs = registry();
        codecs.closed = true;
        if (file.isNull())
            return nullptr;
        const auto found = codecs.byExtension.find(codec_detail::lowered(file.extension()));
        return found == codecs.byExtension.end() ? nullptr : found->second;
    }

protected:
    // Registers the codec under each item of the comma-separated list,
    // lower-cased and otherwise kept as written (spaces too); an extension
    // already taken keeps its first codec.
    explicit Codec(const std::string& extensions) {
        Registry& codecs = registry();
        if (codecs.closed)
            return;
        for (const std::string& extension : codec_detail::extensions(extensions))
            codecs.byExtension.emplace(extension, this);
    }

private:
    struct Registry {
        std::map<std::string, Codec*> byExtension;
        bool closed = false;
    };

    // One per value type, made by the first codec or lookup of that type.
    static Registry& registry() {
        static Registry codecs;
        return codecs;
    }
};

} // namespace brisk
