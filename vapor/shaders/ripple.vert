#version 120
// The ripples' square, whose own units are those the page places ripples
// in: the pattern stays put however the view is moved.
//
// Everything of a ripple that does not depend on the place, and all that
// is affine in it, is worked out here at the corners, and the fragment
// stage reads no uniform: Mesa's software renderer fetches a uniform that
// stage reads anew for every eight pixels, a component at a time and lane
// by lane, which cost more than all of a ripple's arithmetic. What does
// not depend on the place is the same at every corner, and where the
// driver has EXT_gpu_shader4 it is taken once per triangle ("flat"). The
// square's place is affine in the screen (w is 1), so the place and the
// rings' argument need no division by w ("noperspective").
//
// place (plain, for any fragment stage that works from the place itself);
// per slot, term: the offset from the centre in the plane and the rings'
// argument in turns less what the plain distance adds (the skew along the
// axis and the phase, a quarter turn back, so that the fragment stage
// takes a cosine); scale: the rings' turns per unit of distance, the
// fade's exponent per square unit, and the square of the centre's lift;
// weight: the colour times the ripple's alpha and value. USED is defined as
// in the fragment stage.

#ifdef GL_EXT_gpu_shader4
#extension GL_EXT_gpu_shader4 : enable
#define CONSTANT flat
#define AFFINE noperspective
#else
#define CONSTANT
#define AFFINE
#endif

#ifndef USED
#define USED 4
#endif

attribute vec2 vertex;
uniform mat3 transform;
uniform vec4 color;
uniform vec4 cent[4];
uniform vec4 axis[4];
uniform vec4 rgba[4];
// rate, phase, decay
uniform vec4 ripp[4];
varying vec2 place;
CONSTANT varying vec4 base;
#if USED > 0
AFFINE varying vec3 term[USED];
CONSTANT varying vec3 scale[USED];
CONSTANT varying vec3 weight[USED];
#endif

void main() {
    gl_Position = vec4(transform * vec3(vertex, 1.0), 1.0);
    place = vertex;
    base = color;
#if USED > 0
    for (int i = 0; i < USED; ++i) {
        vec3 offset = vec3(vertex, 0.0) - cent[i].xyz;
        float turns = (ripp[i].x * dot(offset, axis[i].xyz) - ripp[i].y) * 0.15915494 - 0.25;
        term[i] = vec3(offset.xy, turns);
        scale[i] = vec3(ripp[i].x * 0.15915494, ripp[i].z * ripp[i].z * -1.4426950, cent[i].z * cent[i].z);
        weight[i] = rgba[i].rgb * (rgba[i].a * axis[i].w);
    }
#endif
}
