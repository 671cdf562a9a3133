#version 120
// The ripples' square, whose own units are those the page places ripples
// in: the pattern stays put however the view is moved.
//
// Of each ripple's term, what is affine in the place is worked out here at
// the corners and interpolated, which is exact for it: the offset from the
// centre in the plane, and the rings' argument in turns less what the
// plain distance adds (the skew along the axis and the phase, a quarter
// turn back, so that the fragment stage takes a cosine). USED is defined
// as in the fragment stage.

#ifndef USED
#define USED 4
#endif

attribute vec2 vertex;
uniform mat3 transform;
uniform vec4 cent[4];
uniform vec4 axis[4];
uniform vec4 ripp[4];
varying vec2 place;
#if USED > 0
varying vec3 term[USED];
#endif

void main() {
    gl_Position = vec4(transform * vec3(vertex, 1.0), 1.0);
    place = vertex;
#if USED > 0
    for (int i = 0; i < USED; ++i) {
        vec3 offset = vec3(vertex, 0.0) - cent[i].xyz;
        float turns = (ripp[i].x * dot(offset, axis[i].xyz) - ripp[i].y) * 0.15915494 - 0.25;
        term[i] = vec3(offset.xy, turns);
    }
#endif
}
