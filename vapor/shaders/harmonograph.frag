#version 120
// The colour the vertex stage worked out along the harmonograph's line.

varying vec4 shade;

void main() {
    gl_FragColor = shade;
}
