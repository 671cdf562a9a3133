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
// before this text when the program is built for fewer of them: the
// software renderer runs every term of an unrolled loop for every pixel,
// whatever a uniform count would skip, and a tone draws with one slot.

#ifndef USED
#define USED 4
#endif

uniform vec4 color;
uniform vec4 cent[4];
uniform vec4 axis[4];
uniform vec4 rgba[4];
// rate, phase, decay
uniform vec4 ripp[4];
varying vec2 place;

// sin x within 4e-6: x in turns, folded onto the quarter turn either side
// of 0, then the sine's series to the ninth power. The renderer's own sine
// takes about twice the work for a precision the colours cannot show.
float wave(float x) {
    float v = x * 0.15915494;
    v -= floor(v + 0.5);
    v = abs(v) > 0.25 ? sign(v) * 0.5 - v : v;
    float z = v * v;
    return v * (6.2831853 + z * (-41.341702 + z * (81.605249 + z * (-76.705860 + z * 42.058694))));
}

void main() {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < USED; ++i) {
        vec3 offset = vec3(place, 0.0) - cent[i].xyz;
        float r = length(offset);
        float d = r + dot(offset, axis[i].xyz);
        float rings = 0.5 + 0.5 * wave(ripp[i].x * d - ripp[i].y);
        float fade = ripp[i].z * r;
        sum += rgba[i].rgb * (rgba[i].a * axis[i].w * rings * exp(-fade * fade));
    }
    gl_FragColor = vec4(color.rgb + sum, color.a);
}
