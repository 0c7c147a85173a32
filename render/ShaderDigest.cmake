# Writes OUTPUT, a header that holds the SHA-256 of SOURCE: the shader source
# this build ships, which the program trusts without trying it apart first and
# whose frames the renderer may do in part.
# Run at build time (cmake -P), so that an edit of the source remakes it.
file(SHA256 "${SOURCE}" digest)
file(WRITE "${OUTPUT}"
  "// Made by the build from resources/Shaders.glsl (render/ShaderDigest.cmake).\n"
  "#pragma once\n\n"
  "namespace orvane {\n\n"
  "inline constexpr const char* kShippedShaderSha256 = \"${digest}\";\n\n"
  "} // namespace orvane\n")
