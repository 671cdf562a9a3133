#version 120
// The ripples' square, whose own units are those the page places ripples
// in: the pattern stays put however the view is moved.

attribute vec2 vertex;
uniform mat3 transform;
varying vec2 place;

void main() {
    gl_Position = vec4(transform * vec3(vertex, 1.0), 1.0);
    place = vertex;
}
