#version 120
// The eye's picture tinted by the material colour, which the anaglyph modes
// set to red, magenta or cyan.

uniform sampler2D texture;
uniform vec4 color;
varying vec2 place;

void main() {
    gl_FragColor = texture2D(texture, place) * color;
}
