/*
 * Keeps a map from lower-cased extension to codec, filled by each codec's constructor and searched
 * by a path's extension. The map is a function-local static, so codecs built during static
 * initialization find it ready.
 */
#include "brisk/audio/codec.h"

#include <map>

namespace brisk {

namespace {

std::map<std::string, AudioCodec*>& registry() {
    static std::map<std::string, AudioCodec*> codecs;
    return codecs;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

AudioCodec::AudioCodec(const std::string& extensions) {
    std::string item;
    for (const char c : extensions) {
        if (c == ',') {
            // emplace leaves an extension that is already taken with its first codec.
            registry().emplace(item, this);
            item.clear();
        } else {
            item += lower(c);
        }
    }
    registry().emplace(item, this);
}

// "music/Theme.OGG" looks up "ogg".
AudioCodec* AudioCodec::find(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& c : extension)
        c = lower(c);
    const auto found = registry().find(extension);
    return found == registry().end() ? nullptr : found->second;
}

} // namespace brisk
