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
// Four slots, of which the first `used` hold ripples: the loop stops there,
// since the software renderer would otherwise run every slot for every
// pixel. A tone needs one ripple, and four leave room for a page of its
// own.

uniform vec4 color;
uniform vec4 cent[4];
uniform vec4 axis[4];
uniform vec4 rgba[4];
// rate, phase, decay
uniform vec4 ripp[4];
uniform int used;
varying vec2 place;

// A slot left empty is all zeros and would add nothing.
void main() {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (i >= used)
            break;
        vec3 offset = vec3(place, 0.0) - cent[i].xyz;
        float r = length(offset);
        float d = r + dot(offset, axis[i].xyz);
        float rings = 0.5 + 0.5 * sin(ripp[i].x * d - ripp[i].y);
        float fade = ripp[i].z * r;
        sum += rgba[i].rgb * (rgba[i].a * axis[i].w * rings * exp(-fade * fade));
    }
    gl_FragColor = vec4(color.rgb + sum, color.a);
}
