#include "shaders.h"

namespace tavo::render {

namespace {
const uint32_t kFullscreenVert[] = {
#include "fullscreen.vert.spv.inc"
};
const uint32_t kOutputFrag[] = {
#include "output.frag.spv.inc"
};
}  // namespace

ShaderCode FullscreenVertexShader() { return {kFullscreenVert, sizeof(kFullscreenVert)}; }
ShaderCode OutputFragmentShader() { return {kOutputFrag, sizeof(kOutputFrag)}; }

}  // namespace tavo::render
