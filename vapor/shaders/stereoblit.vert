#version 120
// One eye's picture laid over a quad drawn in view units, where x runs from
// -1 to 1 across the picture and y from -top to top, top being the picture's
// height over its width. The quad may be larger than the screen space it is
// clipped to; the picture keeps its proportions.

attribute vec2 vertex;
uniform mat3 transform;
uniform vec2 texture_pixel;
uniform vec2 texture_used;
varying vec2 place;

void main() {
    gl_Position = vec4(transform * vec3(vertex, 1.0), 1.0);
    vec2 size = texture_used / texture_pixel;
    float top = size.y / size.x;
    place = vec2(vertex.x * 0.5 + 0.5, vertex.y / top * 0.5 + 0.5) * texture_used;
}
