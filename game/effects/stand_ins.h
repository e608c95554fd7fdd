// Stand-ins for the services of the effect system that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Effect system and effect renderers: called by the flight frame render pass and the sky pass.

// The mission-specific screen-overlay effects of one view.
void DrawOverlayEffectPass(std::uint32_t camera, std::uint32_t table);
// One light, glow or flare effect of a node-effect record.
void DrawNodeEffect(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t record);

// Effect system and effect renderers: called by the own-aircraft drawing.

// The effect pass of one unit record (the model step of the views passes 500).
void DrawSceneExtraEffects(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t unit, std::int32_t value);

// Effect renderers' toolkit: called by the draw scratch writers.

// The block colour R OR G << 8 OR B << 16 (alpha byte 0).
std::uint32_t PackScratchColour();


// Effect renderers: the pools' begin and draw routines, called by the effect
// draw pass through its routine table.

void BeginPool00000(std::uint32_t camera, std::uint32_t table);
void BeginPool22E40(std::uint32_t camera, std::uint32_t table);
void BeginPool24650(std::uint32_t camera, std::uint32_t table);
void BeginPool247E0(std::uint32_t camera, std::uint32_t table);
void BeginPool267F0(std::uint32_t camera, std::uint32_t table);
void BeginPool268E0(std::uint32_t camera, std::uint32_t table);
void BeginPool274F0(std::uint32_t camera, std::uint32_t table);
void BeginPool28400(std::uint32_t camera, std::uint32_t table);
void BeginPool2E4F0(std::uint32_t camera, std::uint32_t table);
void BeginPool30700(std::uint32_t camera, std::uint32_t table);
void BeginPool31710(std::uint32_t camera, std::uint32_t table);
void BeginPool38B30(std::uint32_t camera, std::uint32_t table);
void BeginPool39F40(std::uint32_t camera, std::uint32_t table);
void BeginPool3FF90(std::uint32_t camera, std::uint32_t table);
void BeginPool447D0(std::uint32_t camera, std::uint32_t table);
void BeginPool47800(std::uint32_t camera, std::uint32_t table);
void BeginPool4A830(std::uint32_t camera, std::uint32_t table);
void BeginPool5B050(std::uint32_t camera, std::uint32_t table);
void BeginPool5D070(std::uint32_t camera, std::uint32_t table);
void BeginPool5D880(std::uint32_t camera, std::uint32_t table);
void BeginPool5E490(std::uint32_t camera, std::uint32_t table);
void BeginPool5EAB0(std::uint32_t camera, std::uint32_t table);
void BeginPool5F2C0(std::uint32_t camera, std::uint32_t table);
void BeginPool5FAD0(std::uint32_t camera, std::uint32_t table);
void BeginPool5FEE0(std::uint32_t camera, std::uint32_t table);
void BeginPool604F0(std::uint32_t camera, std::uint32_t table);
void BeginPool60D00(std::uint32_t camera, std::uint32_t table);
void BeginPool61010(std::uint32_t camera, std::uint32_t table);
void BeginPool61420(std::uint32_t camera, std::uint32_t table);
void BeginPool61630(std::uint32_t camera, std::uint32_t table);
void BeginPool61940(std::uint32_t camera, std::uint32_t table);
void BeginPool61AD0(std::uint32_t camera, std::uint32_t table);
void BeginPool61BE0(std::uint32_t camera, std::uint32_t table);
void BeginPool61DF0(std::uint32_t camera, std::uint32_t table);
void BeginPool61F00(std::uint32_t camera, std::uint32_t table);
void DrawPool00000(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool22220(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool22C30(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool22E40(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool24650(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool247E0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool267F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool268E0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool274F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool28400(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool2B430(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool2B6C0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool2DCD0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool2E2E0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool2E4F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool30700(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool38320(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool38B30(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool39F40(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool3FF90(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool447D0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool47800(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool4A830(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5B050(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5D070(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5D880(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5E490(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5EAB0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5F2C0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5FAD0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool5FEE0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool604F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool60D00(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61010(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61420(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61630(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61940(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61AD0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61BE0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61DF0(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void DrawPool61F00(std::uint32_t item, std::uint32_t camera, std::uint32_t table);
void func_001F3D38(std::uint32_t item, std::uint32_t camera, std::uint32_t table);

// Effect renderers: the direct passes of the effect draw pass.

void DrawScreenTintPass(std::uint32_t camera, std::uint32_t table);
void DrawMission3ScreenTint(std::uint32_t camera, std::uint32_t table);
void DrawProjectedEffect(std::uint32_t camera, std::uint32_t table);
void DrawPlayerViewEffect(std::uint32_t camera, std::uint32_t table, std::uint32_t viewer);
void DrawDefinedEffectsSorted(std::uint32_t camera, std::uint32_t table);
// The first and the last content of the screen copy packet.
void BeginScreenCopyPass(std::uint32_t builder);
void EndScreenCopyPass(std::uint32_t builder, std::uint32_t camera);

}  // namespace tavo::game
