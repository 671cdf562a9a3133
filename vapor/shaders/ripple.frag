#version 120
// The material's colour plus one term per ripple: rings of the ripple's
// colour around its centre cent.xyz (a centre lifted off the plane, z other
// than 0, softens its middle), their distance skewed along axis.xyz, so
// that the rings bunch up on the side the axis points to. Along the
// distance d the rings go as 0.5 + 0.5 sin(rate d - phase) and fade as
// exp(-(decay r)^2), r being the plain distance, so that a ripple shows
// plainly near its centre and is gone a little further out; the term is
// weighted by the ripple's own value (axis.w) and its alpha.
//
// Four slots. USED, the number of slots that hold ripples, is defined
// before this text and the vertex stage's when the program is built for
// fewer of them: the software renderer runs every term of an unrolled loop
// for every pixel, whatever a uniform count would skip, and a tone draws
// with one slot.
//
// The uniforms are read only by the vertex stage, which hands on what each
// pixel needs (see there). Per pixel only what is not affine in the place
// is left: the distance, the rings and the fade. The rings are
// 0.5 + 0.5 sin(2 pi v) written as cos(pi (v - 1/4))^2, the quarter turn
// taken off in the vertex stage: the cosine of a half turn either side of
// 0 is a series in the square alone, within 2e-7, with no fold of the
// sine's quarters. The fade is exp2 of the square distance, without its
// root.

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

CONSTANT varying vec4 base;
#if USED > 0
AFFINE varying vec3 term[USED];
CONSTANT varying vec3 scale[USED];
CONSTANT varying vec3 weight[USED];
#endif

// cos(pi u) for u within half a turn of 0.
float halfTurn(float u) {
    float z = u * u;
    return 0.99999995 + z * (-4.9347929 + z * (4.0584119 + z * (-1.3318802 + z * 0.2196968)));
}

void main() {
    vec3 sum = vec3(0.0);
#if USED > 0
    for (int i = 0; i < USED; ++i) {
        float square = dot(term[i].xy, term[i].xy) + scale[i].z;
        float v = scale[i].x * sqrt(square) + term[i].z;
        float c = halfTurn(v - floor(v + 0.5));
        float fade = exp2(square * scale[i].y);
        sum += weight[i] * (c * c * fade);
    }
#endif
    gl_FragColor = vec4(base.rgb + sum, base.a);
}
