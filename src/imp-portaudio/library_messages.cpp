// ALSA and JACK, which PortAudio and PortMidi open underneath, print their
// own complaints to standard error: every PCM of the system configuration
// that a probe finds missing, a JACK server that is not running, each
// underrun. The game's output belongs in its log, so both libraries'
// message functions are routed there before anything opens them.
//
// Either may call from the audio callback's thread (an underrun is
// recovered there), where nothing may print: a message off the game thread
// goes into the real-time log, which the game thread prints.

#include "brisk/audio/util/realtime_log.h"
#include "brisk/core/errors.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace brisk_portaudio {

namespace {

// One message, whole line included; a longer one is cut.
constexpr size_t kMessageBytes = 256;

void deliver(char* text) {
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';

    if (brisk::onMainThread()) {
        std::fputs(text, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    } else {
        brisk::realtimeLog().line(text);
    }
}

// The same words as ALSA's own handler prints.
void alsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[kMessageBytes];
    int length = std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) ", file, line, function);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof text) {
        va_list arguments;
        va_start(arguments, format);
        const int body = std::vsnprintf(text + length, sizeof text - length, format, arguments);
        va_end(arguments);
        if (body > 0)
            length += body;
    }
    if (error != 0 && static_cast<size_t>(length) < sizeof text)
        std::snprintf(text + length, sizeof text - length, ": %s", snd_strerror(error));
    deliver(text);
}

// JACK's lines say nothing of where they come from.
void jackMessage(const char* message) {
    char text[kMessageBytes];
    std::snprintf(text, sizeof text, "JACK: %s", message);
    deliver(text);
}

const bool routed = [] {
    snd_lib_error_set_handler(alsaMessage);
    jack_set_error_function(jackMessage);
    jack_set_info_function(jackMessage);
    return true;
}();

} // namespace

} // namespace brisk_portaudio
