/*
 * Draws the scene in four vertex and fragment pairs: lit meshes, depth alone, sprite quads and a
 * full-screen sky. The lit and depth pairs find an instance's record in one float texture by the
 * same arithmetic, so a change of record size or row width must reach every shader that defines
 * Record. Lighting and fog work on linear colours, and the lit shader encodes them with a 1/2.2
 * power as its last step; the sprite and sky shaders write their colours as given. Attribute
 * locations are fixed in the sources, so the vertex arrays have to follow them.
 */
#pragma once
// GLSL 3.30 core sources of the renderer (private).

namespace cagebreak::shaders {

// Instances live in a float texture of 1024 texels a row, eight texels each (render::Instance): a batch draws
// `uPieces` of them per copy from `uFirst`, and a vertex takes the one of its piece. The
// vertex shader reads only the pose (three rows of the model matrix) and hands the
// record on: on a software rasteriser vertices are shaded on one thread, fragments on all.
inline constexpr const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in uint aPiece;
uniform highp sampler2D uInstances;
vec4 Record(int i) { return texelFetch(uInstances, ivec2(i & 1023, i >> 10), 0); }
uniform int uFirst;
uniform int uPieces;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec3 vLocal;
out vec3 vLocalNormal;
out vec4 vVertexColor;
flat out int vRecord;
out vec4 vLight;
void main() {
    int t = (uFirst + gl_InstanceID * uPieces + int(aPiece)) * 8;
    vec4 r0 = Record(t);
    vec4 r1 = Record(t + 1);
    vec4 r2 = Record(t + 2);
    vec4 p = vec4(aPos, 1.0);
    vec4 w = vec4(dot(r0, p), dot(r1, p), dot(r2, p), 1.0);
    vWorld = w.xyz;
    vLocal = aPos;
    vLocalNormal = aNormal;
    // Normals by the cofactor matrix: the inverse transpose up to a scale, which the
    // fragment's normalize removes (the sign kept for mirroring poses).
    vec3 c0 = vec3(r0.x, r1.x, r2.x);
    vec3 c1 = vec3(r0.y, r1.y, r2.y);
    vec3 c2 = vec3(r0.z, r1.z, r2.z);
    mat3 cof = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
    vNormal = cof * aNormal * sign(dot(c0, cof[0]));
    vVertexColor = aColor;
    vRecord = t;
    vLight = uLightViewProj * w;
    gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec3 vLocal;
in vec3 vLocalNormal;
in vec4 vVertexColor;
flat in int vRecord;
in vec4 vLight;
out vec4 fragColor;
uniform highp sampler2D uInstances;
vec4 Record(int i) { return texelFetch(uInstances, ivec2(i & 1023, i >> 10), 0); }
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uShadowStrength;
uniform vec3 uSky;
uniform vec3 uGround;
uniform float uAmbient;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform sampler2DShadow uShadowMap;
uniform int uShadows;
uniform int uShadowRadius;
uniform float uShadowTexel;

vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
float hash(vec3 p) {
    p = fract(p * 0.3183099 + 0.1);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}
float valueNoise(vec3 x) {
    vec3 i = floor(x);
    vec3 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(hash(i), hash(i + vec3(1, 0, 0)), f.x), mix(hash(i + vec3(0, 1, 0)), hash(i + vec3(1, 1, 0)), f.x), f.y),
               mix(mix(hash(i + vec3(0, 0, 1)), hash(i + vec3(1, 0, 1)), f.x), mix(hash(i + vec3(0, 1, 1)), hash(i + vec3(1, 1, 1)), f.x), f.y),
               f.z);
}
float fbm(vec3 p) {
    float a = 0.5;
    float s = 0.0;
    for (int i = 0; i < 4; ++i) {
        s += a * valueNoise(p);
        p *= 2.03;
        a *= 0.5;
    }
    return s;
}
vec2 planar(vec3 p, vec3 n) {
    vec3 a = abs(n);
    if (a.y >= a.x && a.y >= a.z) return p.xz;
    if (a.x >= a.z) return p.zy;
    return p.xy;
}
float patternMask(int kind, vec3 p, vec3 n, float scale) {
    vec2 uv = planar(p, n) * scale;
    if (kind == 1) {
        vec2 d = abs(fract(uv - 0.5) - 0.5);
        vec2 w = fwidth(uv);
        vec2 line = 1.0 - smoothstep(vec2(0.025) , vec2(0.025) + w * 1.5, d);
        return max(line.x, line.y);
    }
    if (kind == 2) return mod(floor(uv.x) + floor(uv.y), 2.0);
    if (kind == 3) return smoothstep(0.25, 0.75, fbm(p * scale));
    if (kind == 4) return step(0.5, fract(uv.x));
    return 0.0;
}
float shadowFactor(vec3 n, vec3 l) {
    if (uShadows == 0) return 1.0;
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float ndl = clamp(dot(n, l), 0.0, 1.0);
    float bias = 0.0008 + 0.0025 * (1.0 - ndl);
    float sum = 0.0;
    float count = 0.0;
    for (int x = -uShadowRadius; x <= uShadowRadius; ++x) {
        for (int y = -uShadowRadius; y <= uShadowRadius; ++y) {
            sum += texture(uShadowMap, vec3(p.xy + vec2(x, y) * uShadowTexel, p.z - bias));
            count += 1.0;
        }
    }
    return sum / count;
}
void main() {
    // The material of the instance (render::Instance): colour, emissive, pattern, params.
    vec4 tint = vVertexColor * Record(vRecord + 3);
    vec4 emissive = Record(vRecord + 4);
    vec4 pattern = Record(vRecord + 5);
    vec4 params = Record(vRecord + 6);
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 base = toLinear(tint.rgb);
    int kind = int(params.x + 0.5);
    if (kind > 0) {
        bool local = params.w > 0.5;
        float m = patternMask(kind, local ? vLocal : vWorld, local ? vLocalNormal : n, emissive.w);
        base = mix(base, toLinear(pattern.rgb), m * pattern.a);
    }
    vec3 color;
    if (params.z > 0.5) {
        color = base;
    } else {
        vec3 l = -uSunDir;
        float ndl = max(dot(n, l), 0.0);
        float sh = mix(1.0, shadowFactor(n, l), uShadowStrength);
        vec3 hemi = mix(toLinear(uGround), toLinear(uSky), n.y * 0.5 + 0.5) * uAmbient;
        vec3 v = normalize(uCamPos - vWorld);
        vec3 h = normalize(l + v);
        float smoothness = params.y;
        float shininess = mix(6.0, 160.0, smoothness * smoothness);
        float specular = pow(max(dot(n, h), 0.0), shininess) * (0.03 + 0.6 * smoothness) * ndl * sh;
        float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.12;
        color = base * (hemi + uSunColor * ndl * sh) + uSunColor * specular + base * rim * toLinear(uSky);
    }
    color += toLinear(emissive.rgb);
    float fog = 1.0 - exp(-length(uCamPos - vWorld) * uFogDensity);
    color = mix(color, toLinear(uFogColor), fog);
    fragColor = vec4(pow(color, vec3(1.0 / 2.2)), tint.a);
}
)";

// Must place vertices just as kLitVertex does, or the depths would not match the lit surface. With
// uFirst 125, uPieces 2, copy 2 and piece 1 the record is 125 + 2 * 2 + 1 = 130, its first texel
// 1040, found in row 1 at column 16. Since 1024 is a multiple of eight, a record never runs over
// into the next row. For the shadow lookup to agree, the map has to be drawn with the matrix that
// the lit shader later gets as uLightViewProj.
inline constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 4) in uint aPiece;
uniform highp sampler2D uInstances;
vec4 Record(int i) { return texelFetch(uInstances, ivec2(i & 1023, i >> 10), 0); }
uniform int uFirst;
uniform int uPieces;
uniform mat4 uViewProj;
void main() {
    int t = (uFirst + gl_InstanceID * uPieces + int(aPiece)) * 8;
    vec4 p = vec4(aPos, 1.0);
    vec4 w = vec4(dot(Record(t), p), dot(Record(t + 1), p),
                  dot(Record(t + 2), p), 1.0);
    gl_Position = uViewProj * w;
}
)";

// The empty main leaves the rasteriser's own depth as the whole result. Nothing is discarded here,
// so a mesh's alpha has no effect and it covers its full outline.
inline constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// Corners are expected in -0.5 to 0.5, which gives the fragment shader a vUv of -1 to 1 and makes
// iPosSize.w the full width. iParams holds the shape, the angle in radians, a flag above 0.5 that
// lays the quad flat in the world's xz plane instead of facing the camera, and the height as a
// share of the width. The stretch comes before the turn, so a long sprite keeps its proportions:
// size 2 and ratio 0.5 put corner (0.5, 0.5) at (1, 0.5), and a quarter turn moves it to (-0.5,
// 1).
inline constexpr const char* kSpriteVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iPosSize;
layout(location = 2) in vec4 iColor;
layout(location = 3) in vec4 iParams;
uniform mat4 uViewProj;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
out vec2 vUv;
out vec4 vColor;
flat out int vShape;
void main() {
    float c = cos(iParams.y);
    float s = sin(iParams.y);
    vec2 k = vec2(aCorner.x * iPosSize.w, aCorner.y * iPosSize.w * iParams.w);
    k = vec2(c * k.x - s * k.y, s * k.x + c * k.y);
    vec3 p = iPosSize.xyz + (iParams.z > 0.5 ? vec3(k.x, 0.0, k.y) : uCamRight * k.x + uCamUp * k.y);
    gl_Position = uViewProj * vec4(p, 1.0);
    vUv = aCorner * 2.0;
    vColor = iColor;
    vShape = int(iParams.x + 0.5);
}
)";

inline constexpr const char* kSpriteFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
flat in int vShape;
out vec4 fragColor;
// Signed distance to the edge (negative inside) of 0 a triangle, 1 a square, 2 a diamond,
// each filling the unit quad about as much as the disc does.
float edgeDistance(int kind, vec2 p) {
    if (kind == 0) {
        // Circumradius 1.12 about an incentre set a little low, so the tip reaches the top.
        vec2 q = p - vec2(0.0, -0.12);
        return max(-q.y, 0.866 * abs(q.x) + 0.5 * q.y) - 0.56;
    }
    if (kind == 1) {
        return max(abs(p.x), abs(p.y)) - 0.82;
    }
    return (abs(p.x) + abs(p.y) - 1.0) * 0.7071;
}
void main() {
    float r = length(vUv);
    float a = 0.0;
    vec3 tint = vec3(1.0);
    if (vShape == 0) {
        float g = max(1.0 - r, 0.0);
        a = g * g;
    } else if (vShape == 1) {
        a = 1.0 - smoothstep(0.9, 1.0, r);
    } else if (vShape == 2) {
        a = smoothstep(0.6, 0.68, r) * (1.0 - smoothstep(0.9, 1.0, r)) + 0.18 * (1.0 - smoothstep(0.0, 0.68, r));
    } else if (vShape == 3) {
        float core = pow(max(1.0 - r, 0.0), 3.0);
        float rays = max(0.0, 1.0 - abs(vUv.x) * 7.0) * max(0.0, 1.0 - abs(vUv.y)) +
                     max(0.0, 1.0 - abs(vUv.y) * 7.0) * max(0.0, 1.0 - abs(vUv.x));
        a = clamp(core * 1.5 + rays, 0.0, 1.0);
        tint = mix(vec3(1.0), vec3(1.0, 1.0, 0.9) * 1.3, core);
    } else if (vShape == 4) {
        a = 1.0;
        tint = vec3(0.8 + 0.2 * (vUv.x * 0.5 + 0.5));
    } else if (vShape == 5) {
        a = (1.0 - smoothstep(0.2, 1.0, r)) * 0.7;
    } else if (vShape == 6) {
        vec2 q = vec2(vUv.x * (1.25 + 0.55 * vUv.y), vUv.y * 0.85 + 0.15);
        float d = length(q);
        a = 1.0 - smoothstep(0.45, 1.0, d);
        tint = mix(vec3(1.0, 1.0, 0.75) * 1.4, vec3(1.0), smoothstep(0.0, 0.7, d));
    } else if (vShape >= 8 && vShape <= 13) {
        int kind = (vShape == 8 || vShape == 11) ? 0 : ((vShape == 10 || vShape == 12) ? 1 : 2);
        float d = edgeDistance(kind, vUv);
        // About a pixel of soft edge at any size: small minimap marks stay smooth.
        float w = max(fwidth(d), 0.02);
        if (vShape <= 10) {
            a = 1.0 - smoothstep(-w, w, d);
        } else {
            float inside = smoothstep(-0.36 - w, -0.36 + w, d);
            a = inside * (1.0 - smoothstep(-2.0 * w, 0.0, d)) + 0.18 * (1.0 - inside);
        }
    } else {
        a = max(0.0, 1.0 - abs(vUv.x) * 3.0) * (1.0 - smoothstep(0.3, 1.0, abs(vUv.y)));
    }
    fragColor = vec4(min(vColor.rgb * tint, vec3(1.0)), vColor.a * a);
}
)";

// Makes one triangle from gl_VertexID alone, with corners (-1, -1), (3, -1) and (-1, 3), which
// covers the whole view without a vertex buffer or a diagonal seam; the draw must issue three
// vertices. Its depth is 0, the middle of the clip range and not the far plane, so depth testing
// alone cannot put the sky behind the scene.
inline constexpr const char* kSkyVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Takes the pixel's point on the far plane back to world space and subtracts the camera, so
// uInvViewProj and uCamPos must belong to the same view. Above the horizon the power 0.55 leaves
// the horizon colour quickly; below it the ground colour is complete at a height of -0.25, and
// -0.1 gives a blend of 0.4. uSunDir is the way the light travels, hence the minus sign. The power
// 900 draws the small bright disc and the power 12 the wide glow around it.
inline constexpr const char* kSkyFragment = R"(#version 330 core
in vec2 vNdc;
out vec4 fragColor;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uSky;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
void main() {
    vec4 w = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(w.xyz / w.w - uCamPos);
    float t = dir.y;
    vec3 c = t >= 0.0 ? mix(uHorizon, uSky, pow(t, 0.55)) : mix(uHorizon, uGround, min(-t * 4.0, 1.0));
    float sun = max(dot(dir, -uSunDir), 0.0);
    c += uSunColor * (pow(sun, 900.0) * 1.5 + pow(sun, 12.0) * 0.18);
    fragColor = vec4(min(c, vec3(1.0)), 1.0);
}
)";

} // namespace cagebreak::shaders
