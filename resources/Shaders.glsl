// Orvane's GPU programs: the swarm (cones and spheres, one instanced draw per
// mesh) and the star field (points).
//
// GLSL 4.30 core, compiled at run time once per stage; the stage is named by
// ORVANE_VERTEX or ORVANE_FRAGMENT, defined before this text. The records are
// read from shader storage blocks (std430) whose bindings are the buffer
// slots of the draws, and mirror render/Records.h byte for byte: every
// member is a vec4 (16 bytes) except the four trailing floats of Uniforms.
// The slots' numbers come from render/BufferSlots.h, defined before this
// text as the ORVANE_SLOT_ macros:
//
//   stars:  StarVertex[] at ORVANE_SLOT_STAR_VERTICES, Uniforms at ORVANE_SLOT_STAR_UNIFORMS
//   swarm:  MeshVertex[] at ORVANE_SLOT_MESH_VERTICES, AgentInstance[] at
//           ORVANE_SLOT_AGENT_INSTANCES, Uniforms at ORVANE_SLOT_SWARM_UNIFORMS
//
// The values that the CPU also uses, to work out where on screen a frame can
// draw, come from render/ShaderDefines.h the same way, as float constants:
// ORVANE_STAR_POINT_SIZE, ORVANE_LEAST_TURNED_VELOCITY, ORVANE_LEAST_ASPECT.

struct MeshVertex {        // 32 bytes
    vec4 position;         // x, y, z, unused
    vec4 normal;           // x, y, z, unused
};

struct StarVertex {        // 32 bytes
    vec4 position;         // x, y, z in space; w only colours the swarm, not stars
    vec4 color;            // r, g, b, a
};

struct Uniforms {          // 80 bytes
    vec4 cameraPosition;   // w = 1
    vec4 cameraBackward;   // camera +Z; the camera looks along -cameraBackward
    vec4 cameraRight;
    vec4 cameraUp;
    float aspect;          // offset 64
    float focalLength;     // offset 68
    float nearPlane;       // offset 72
    float farPlane;        // offset 76
};

struct AgentInstance {     // 64 bytes
    vec4 position;         // w = 1
    vec4 velocity;         // w = 0
    vec4 color;            // r, g, b, 1
    vec4 params;           // x: scale (1), y: 0 cone, 1 sphere
};

#ifdef ORVANE_VERTEX

layout(std430, binding = ORVANE_SLOT_STAR_VERTICES) readonly buffer StarVertices {
    StarVertex stars[];
};
layout(std430, binding = ORVANE_SLOT_STAR_UNIFORMS) readonly buffer StarUniforms {
    Uniforms starUniforms;
};

layout(std430, binding = ORVANE_SLOT_MESH_VERTICES) readonly buffer MeshVertices {
    MeshVertex meshVertices[];
};
layout(std430, binding = ORVANE_SLOT_AGENT_INSTANCES) readonly buffer AgentInstances {
    AgentInstance instances[];
};
layout(std430, binding = ORVANE_SLOT_SWARM_UNIFORMS) readonly buffer SwarmUniforms {
    Uniforms swarmUniforms;
};

out vec4 vStarColor;
out vec4 vColor;
out vec3 vNormal;      // camera space
out vec3 vViewPoint;   // camera space

// A world point in camera coordinates: x right, y up, z backward (towards the
// viewer), so everything in front of the camera has z < 0.
vec3 toCamera(Uniforms u, vec3 p) {
    vec3 d = p - u.cameraPosition.xyz;
    return vec3(dot(d, u.cameraRight.xyz), dot(d, u.cameraUp.xyz), dot(d, u.cameraBackward.xyz));
}

vec3 directionToCamera(Uniforms u, vec3 v) {
    return vec3(dot(v, u.cameraRight.xyz), dot(v, u.cameraUp.xyz), dot(v, u.cameraBackward.xyz));
}

// Perspective projection to clip space: the vertical field of view is set by
// focalLength, the horizontal one by aspect as well, and depth maps
// nearPlane..farPlane onto -1..1 after the divide by w = -z.
vec4 project(Uniforms u, vec3 c) {
    float n = u.nearPlane;
    float f = u.farPlane;
    float a = max(u.aspect, ORVANE_LEAST_ASPECT);
    return vec4(c.x * u.focalLength / a,
                c.y * u.focalLength,
                c.z * (f + n) / (n - f) + 2.0 * f * n / (n - f),
                -c.z);
}

void starVertex() {
    StarVertex s = stars[gl_VertexID];
    gl_Position = project(starUniforms, toCamera(starUniforms, s.position.xyz));
    gl_PointSize = ORVANE_STAR_POINT_SIZE;
    vStarColor = s.color;
    vColor = vec4(0.0);
    vNormal = vec3(0.0, 0.0, 1.0);
    vViewPoint = vec3(0.0);
}

// Columns of the rotation that takes the model's +y axis onto `direction`.
// A velocity too short to have a direction leaves the model as it is.
mat3 alongDirection(vec3 direction) {
    float len = length(direction);
    if (!(len > ORVANE_LEAST_TURNED_VELOCITY)) return mat3(1.0);
    vec3 forward = direction / len;
    vec3 helper = abs(forward.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0);
    vec3 right = normalize(cross(forward, helper));
    vec3 back = cross(right, forward);
    return mat3(right, forward, back);
}

void swarmVertex() {
    MeshVertex m = meshVertices[gl_VertexID];
    AgentInstance a = instances[gl_InstanceID];
    Uniforms u = swarmUniforms;

    mat3 turn = a.params.y < 0.5 ? alongDirection(a.velocity.xyz) : mat3(1.0);
    vec3 world = a.position.xyz + turn * (m.position.xyz * a.params.x);
    vec3 normal = turn * m.normal.xyz;

    vec3 c = toCamera(u, world);
    gl_Position = project(u, c);
    gl_PointSize = 1.0;
    vColor = a.color;
    vNormal = directionToCamera(u, normal);
    vViewPoint = c;
    vStarColor = vec4(0.0);
}

#endif // ORVANE_VERTEX

#ifdef ORVANE_FRAGMENT

in vec4 vStarColor;
in vec4 vColor;
in vec3 vNormal;
in vec3 vViewPoint;

layout(location = 0) out vec4 fragColor;

// A soft round dot: full inside, fading to nothing at the point's edge.
void starFragment() {
    float r = length(gl_PointCoord - vec2(0.5)) * 2.0;
    float edge = 1.0 - smoothstep(0.5, 1.0, r);
    fragColor = vec4(vStarColor.rgb, vStarColor.a * edge);
}

// Ambient plus diffuse from a light above, right and behind the viewer
// (fixed relative to the camera, so every side the camera sees is shaped),
// with a faint rim where the surface turns away, to lift the silhouette off
// the dark background.
void swarmFragment() {
    vec3 n = normalize(vNormal);
    vec3 toViewer = normalize(-vViewPoint);
    // The meshes are drawn from both sides; light the side that faces us.
    if (dot(n, toViewer) < 0.0) n = -n;
    vec3 light = normalize(vec3(0.45, 0.65, 0.6));
    float diffuse = max(dot(n, light), 0.0);
    float rim = pow(1.0 - max(dot(n, toViewer), 0.0), 3.0);
    vec3 rgb = vColor.rgb * (0.32 + 0.68 * diffuse) + vec3(0.18) * rim;
    fragColor = vec4(min(rgb, vec3(1.0)), 1.0);
}

#endif // ORVANE_FRAGMENT
