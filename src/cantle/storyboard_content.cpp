// Writes the storyboard previewer's own content into a "cantle/" folder: the
// pictures, whose proportions the previewer shows, the list that pairs each
// region with its picture and sound, and the timeline whose regions fade
// them in and out. The sounds are made beside it by sox.
//
//   cantle-storyboard <cantle folder>
//
// Dawn holds the first 20 s and hands over to Noon, which holds until 300 s,
// when Dusk takes over; Trance lies over all of it but only at an
// entrainment from 0.9 up.

#include "brisk/storage/storage.h"
#include "vapor/timeline.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Scene {
    const char* region;
    const char* stem;
    int width;
    int height;
    // The picture's colour, which the previewer does not show.
    uint8_t red, green, blue;
};

const Scene scenes[] = {
    {"Dawn", "dawn", 256, 256, 250, 170, 90},
    {"Noon", "noon", 128, 256, 250, 240, 200},
    {"Dusk", "dusk", 256, 128, 120, 60, 140},
    {"Trance", "trance", 192, 256, 60, 200, 210},
};

vapor::Timeline::Range range(uint32_t axis, float bot, float lo, float hi, float top) {
    vapor::Timeline::Range r;
    r.axis = axis;
    r.bot = bot;
    r.lo = lo;
    r.hi = hi;
    r.top = top;
    return r;
}

// A vertical gradient of the scene's colour.
bool writePicture(const std::filesystem::path& file, const Scene& scene) {
    std::vector<uint8_t> rgb(size_t(scene.width) * size_t(scene.height) * 3);
    for (int y = 0; y < scene.height; ++y) {
        const float shade = 0.4f + 0.6f * float(y) / float(scene.height);
        for (int x = 0; x < scene.width; ++x) {
            uint8_t* pixel = &rgb[(size_t(y) * size_t(scene.width) + size_t(x)) * 3];
            pixel[0] = uint8_t(float(scene.red) * shade);
            pixel[1] = uint8_t(float(scene.green) * shade);
            pixel[2] = uint8_t(float(scene.blue) * shade);
        }
    }
    return stbi_write_png(file.c_str(), scene.width, scene.height, 3, rgb.data(), scene.width * 3) != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: cantle-storyboard <cantle folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "visual");

    std::ofstream list(folder / "storyboard.txt");
    for (const Scene& scene : scenes) {
        const std::string stem = scene.stem;
        if (!writePicture(folder / "visual" / (stem + ".png"), scene)) {
            std::cerr << "cantle-storyboard: cannot write the picture " << stem << ".png\n";
            return 1;
        }
        list << scene.region << ' ' << stem << ".png " << stem << ".ogg\n";
    }
    list.close();
    if (!list) {
        std::cerr << "cantle-storyboard: cannot write storyboard.txt\n";
        return 1;
    }

    const brisk::Ref<vapor::Timeline> timeline(new vapor::Timeline);
    const auto add = [&](const char* label, std::vector<vapor::Timeline::Range> bounds) {
        vapor::Timeline::Region region(label);
        region.bounds = std::move(bounds);
        timeline->add(region);
    };
    add("Dawn", {range(0, -10, -5, 20, 25)});
    add("Noon", {range(0, 20, 25, 300, 320)});
    add("Dusk", {range(0, 300, 320, 3600, 3700)});
    add("Trance", {range(0, -10, -5, 3600, 3700), range(1, 0.6f, 0.9f, 2, 3)});

    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    storage.file((folder / "storyboard.tl").string()).openWrite() << timeline.get();
    return 0;
}
