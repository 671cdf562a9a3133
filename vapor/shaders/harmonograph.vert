#version 120
// The harmonograph's line: each vertex carries only the curve parameter t in
// its x. Its place is spatialDecay^t times the sum of the harmonics
// sin(frequency t + phase) decay^t (x, y, z), seen from in front of the
// screen, nearer the larger its z (centerZ moves the whole figure). Its
// colour is the material's times the harmonics' colours, each weighted by
// its envelope and by one plus its width, and it fades by colorDecay^t.
// Every element of every array is read, so the driver keeps their length:
// it is the most harmonics the patch draws at once.
//
// USED, the number of slots that hold harmonics, is defined before this
// text when the program is built for fewer of them: the software renderer
// runs every turn of the unrolled loop for every vertex, whatever the test
// for a cleared slot would skip, and a tone's figure has two harmonics.

#ifndef USED
#define USED 16
#endif

attribute vec2 vertex;
uniform mat3 transform;
uniform vec4 color;
uniform float perspective;
uniform float spatialDecay;
uniform float colorDecay;
uniform float centerZ;
uniform vec4 axis[16];
uniform vec4 rgba[16];
uniform vec4 harm[16];
varying vec4 shade;

// decay^t as the export reckons it for a positive decay; a decay of 0 dies at
// once, and a negative one swings by its size.
float envelope(float decay, float t) {
    return pow(max(abs(decay), 1e-30), t);
}

void main() {
    float t = vertex.x;
    vec3 place = vec3(0.0);
    vec4 mixed = vec4(0.0);
    float weights = 0.0;
    for (int i = 0; i < USED; ++i) {
        // The same for every vertex: the cleared slots cost nothing.
        if (axis[i].xyz == vec3(0.0) && rgba[i] == vec4(0.0))
            continue;
        float d = envelope(harm[i].z, t);
        place += sin(harm[i].x * t + harm[i].y) * d * axis[i].xyz;
        float weight = length(axis[i].xyz) * d * (1.0 + max(harm[i].w, 0.0));
        mixed += rgba[i] * weight;
        weights += weight;
    }
    place *= envelope(spatialDecay, t);

    float depth = 1.0 - (place.z + centerZ) * perspective;
    vec2 seen = place.xy / max(depth, 0.05);
    gl_Position = vec4(transform * vec3(seen, 1.0), 1.0);

    shade = color * (weights > 0.0 ? mixed / weights : vec4(1.0));
    shade.a *= envelope(colorDecay, t);
}
