#pragma once
// Text read off the screen as a person reads it: a region of a screenshot
// is made dark on light, its contrast stretched, enlarged, kept as a PNG
// artifact and handed to tesseract (Debian's tesseract-ocr with its English
// data), run as a subprocess on that file. What tesseract wrote comes back
// line by line.

#include "support/xvfb.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace testing_support {

// The region in grey, dark text on a light ground whatever the screen's
// colours, enlarged `times` over with bilinear interpolation: tesseract reads
// letters best some twenty pixels tall.
inline std::vector<uint8_t> forReading(const Screenshot& shot, const Region& region, uint32_t times) {
    std::vector<float> light(size_t{region.width} * region.height);
    for (uint32_t y = 0; y < region.height; ++y) {
        for (uint32_t x = 0; x < region.width; ++x) {
            const uint32_t sx = region.x + x;
            const uint32_t sy = region.y + y;
            light[size_t{y} * region.width + x] = 0.299f * static_cast<float>(shot.red(sx, sy)) +
                                                  0.587f * static_cast<float>(shot.green(sx, sy)) +
                                                  0.114f * static_cast<float>(shot.blue(sx, sy));
        }
    }
    const auto [darkest, brightest] = std::minmax_element(light.begin(), light.end());
    const float low = light.empty() ? 0 : *darkest;
    const float range = light.empty() ? 1 : std::max(*brightest - low, 1.0f);

    const uint32_t width = region.width * times;
    const uint32_t height = region.height * times;
    std::vector<uint8_t> grey(size_t{width} * height);
    const auto at = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, static_cast<int32_t>(region.width) - 1);
        y = std::clamp(y, 0, static_cast<int32_t>(region.height) - 1);
        return light[static_cast<size_t>(y) * region.width + static_cast<size_t>(x)];
    };
    for (uint32_t y = 0; y < height; ++y) {
        const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(times) - 0.5f;
        const int32_t y0 = static_cast<int32_t>(std::floor(fy));
        const float wy = fy - static_cast<float>(y0);
        for (uint32_t x = 0; x < width; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(times) - 0.5f;
            const int32_t x0 = static_cast<int32_t>(std::floor(fx));
            const float wx = fx - static_cast<float>(x0);
            const float top = at(x0, y0) * (1 - wx) + at(x0 + 1, y0) * wx;
            const float bottom = at(x0, y0 + 1) * (1 - wx) + at(x0 + 1, y0 + 1) * wx;
            const float value = (top * (1 - wy) + bottom * wy - low) / range;
            grey[size_t{y} * width + x] =
                static_cast<uint8_t>(std::lround(255.0f * (1 - std::clamp(value, 0.0f, 1.0f))));
        }
    }
    return grey;
}

// Tesseract's lines for the region, read as one block of text; the image it
// read is kept as the artifact `name`.
inline std::vector<std::string> readText(const Screenshot& shot, const Region& region, uint32_t times,
                                         const std::string& name) {
    const std::vector<uint8_t> grey = forReading(shot, region, times);
    const std::filesystem::path image = artifact(name);
    const int width = static_cast<int>(region.width * times);
    const int height = static_cast<int>(region.height * times);
    if (stbi_write_png(image.c_str(), width, height, 1, grey.data(), width) == 0)
        return {};

    // One thread: the machine runs other tests beside this one.
    const std::string command =
        "OMP_THREAD_LIMIT=1 tesseract '" + image.string() + "' stdout -l eng --psm 6 2>/dev/null";
    FILE* reader = popen(command.c_str(), "r");
    if (!reader)
        return {};
    std::string text;
    char buffer[512];
    for (size_t got = fread(buffer, 1, sizeof buffer, reader); got > 0; got = fread(buffer, 1, sizeof buffer, reader))
        text.append(buffer, got);
    const int status = pclose(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tesseract did not run on " << image;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace testing_support
