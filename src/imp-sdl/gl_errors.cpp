/*
 * Empties OpenGL's error queue and prints the codes it found as decimal numbers, joined by commas.
 */
#include "imp-sdl/gl.h"

#include <iostream>

namespace brisk {

std::vector<GLenum> drainGLErrors() {
    std::vector<GLenum> codes;
    // A lost context repeats its error forever; no real queue is this long.
    for (GLenum code = glGetError(); code != GL_NO_ERROR && codes.size() < 64; code = glGetError())
        codes.push_back(code);
    return codes;
}

std::string joinGLErrors(const std::vector<GLenum>& codes) {
    std::string text;
    for (const GLenum code : codes) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(code);
    }
    return text;
}

void report_gl_errors(const char* step) {
    const std::vector<GLenum> codes = drainGLErrors();
    // An empty queue prints nothing, so report_gl_errors can follow every step without adding
    // noise.
    if (codes.empty())
        return;
    if (step)
        std::cout << "glErrors during " << step << ": ";
    else
        std::cout << "glErrors: ";
    std::cout << joinGLErrors(codes) << std::endl;
}

} // namespace brisk
