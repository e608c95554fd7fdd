// The renderer's SPIR-V, compiled from render/shaders at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavo::render {

struct ShaderCode {
  const uint32_t* words;
  size_t bytes;
};

ShaderCode FullscreenVertexShader();
ShaderCode OutputFragmentShader();
// The GS draw back end's programs.
ShaderCode GsDrawVertexShader();
ShaderCode GsDrawFragmentShaderDual();    // variant A: second blend source
ShaderCode GsDrawFragmentShaderSingle();  // variant B
ShaderCode GsDepthCopyFragmentShader();
ShaderCode GsTextureDecodeShader();
ShaderCode GsConversionShader();
// The movie upscaler's edge-adaptive upsampling pass.
ShaderCode MovieEasuShader();

}  // namespace tavo::render
