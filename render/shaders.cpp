/*
 * Embeds the renderer's SPIR-V programs as constant word arrays, with each array's contents pulled
 * in from an include file during compilation. One small accessor per program pairs its array with
 * the size in bytes. The arrays have static storage, so the returned pointers stay valid for the
 * whole run and callers free nothing.
 */
#include "shaders.h"

namespace tavo::render {

namespace {
const uint32_t kFullscreenVert[] = {
#include "fullscreen.vert.spv.inc"
};
const uint32_t kOutputFrag[] = {
#include "output.frag.spv.inc"
};
const uint32_t kGsDrawVert[] = {
#include "gs_draw.vert.spv.inc"
};
const uint32_t kGsDrawFragA[] = {
#include "gs_draw_a.frag.spv.inc"
};
const uint32_t kGsDrawFragB[] = {
#include "gs_draw_b.frag.spv.inc"
};
const uint32_t kGsDepthCopyFrag[] = {
#include "gs_depth_copy.frag.spv.inc"
};
const uint32_t kGsDecodeComp[] = {
#include "gs_decode.comp.spv.inc"
};
const uint32_t kGsConvertComp[] = {
#include "gs_convert.comp.spv.inc"
};
const uint32_t kMovieEasuComp[] = {
#include "movie_easu.comp.spv.inc"
};
}  // namespace

// sizeof sees the array itself here, not a pointer, so it gives bytes: 100 words yield 400.
ShaderCode FullscreenVertexShader() { return {kFullscreenVert, sizeof(kFullscreenVert)}; }
ShaderCode OutputFragmentShader() { return {kOutputFrag, sizeof(kOutputFrag)}; }
ShaderCode GsDrawVertexShader() { return {kGsDrawVert, sizeof(kGsDrawVert)}; }
ShaderCode GsDrawFragmentShaderDual() { return {kGsDrawFragA, sizeof(kGsDrawFragA)}; }
ShaderCode GsDrawFragmentShaderSingle() { return {kGsDrawFragB, sizeof(kGsDrawFragB)}; }
ShaderCode GsDepthCopyFragmentShader() { return {kGsDepthCopyFrag, sizeof(kGsDepthCopyFrag)}; }
ShaderCode GsTextureDecodeShader() { return {kGsDecodeComp, sizeof(kGsDecodeComp)}; }
ShaderCode GsConversionShader() { return {kGsConvertComp, sizeof(kGsConvertComp)}; }
ShaderCode MovieEasuShader() { return {kMovieEasuComp, sizeof(kMovieEasuComp)}; }

}  // namespace tavo::render
