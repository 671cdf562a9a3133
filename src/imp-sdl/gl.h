#pragma once
// OpenGL as the renderer reaches it: GLEW's entry points, and the error
// report that GL steps end with. Main thread only, with the renderer's
// context current.

#include <GL/glew.h>

#include <string>
#include <vector>

namespace brisk {

// Drains OpenGL's error queue and returns the codes found.
std::vector<GLenum> drainGLErrors();

// The codes as "1280, 1282".
std::string joinGLErrors(const std::vector<GLenum>& codes);

// Drains the error queue and prints "glErrors during <step>: <codes>" (or
// "glErrors: <codes>" without a step) when there were any. A report only:
// nothing stops.
void report_gl_errors(const char* step = nullptr);

} // namespace brisk
