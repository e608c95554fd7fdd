/*
 * Passes the effect drawing calls on to StandInCall: each function hands over its own name as
 * text, one of two owner labels and, where it has parameters, their values as 32-bit words in
 * parameter order. No state is kept here and no guest memory is read by the functions themselves,
 * so the effect of a call depends on StandInCall alone. The pool routines form two lists, Begin
 * functions with (camera, table) and Draw functions with (item, camera, table), both in ascending
 * order of the hexadecimal number in the name.
 */
#include "effects/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
// Label for the calls made by the frame and sky passes, the own-aircraft drawing and the draw
// scratch writers.
constexpr const char* kOwner = "effect system";
// Label for the pool routines and for the direct passes at the end.
constexpr const char* kRenderers = "effect renderers";
}  // namespace

// Effect system and effect renderers: called by the flight frame render pass and the sky pass.

void DrawOverlayEffectPass(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawOverlayEffectPass", kOwner, {camera, table});
}

// Takes a depth table and a record where DrawOverlayEffectPass takes a table; the words are handed
// on in just this order, so a reordered parameter list needs the same change in the braces.
void DrawNodeEffect(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t record) {
  StandInCall("DrawNodeEffect", kOwner, {camera, depth_table, record});
}

// Effect system and effect renderers: called by the own-aircraft drawing.

void DrawSceneExtraEffects(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t unit, std::int32_t value) {
  // The cast is needed because a signed variable in a braced list of unsigned words would be a
  // narrowing conversion. The bits are kept, so a value of -1 is passed as 0xFFFFFFFF.
  StandInCall("DrawSceneExtraEffects", kOwner, {camera, depth_table, unit, static_cast<std::uint32_t>(value)});
}

// Effect renderers' toolkit: called by the draw scratch writers.

std::uint32_t PackScratchColour() { return StandInCall("PackScratchColour", kOwner); }


// Effect renderers: the pools' begin and draw routines and the direct passes of the draw pass.

void BeginPool00000(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool00000", kRenderers, {camera, table}); }
// The name is repeated as a plain string that the compiler does not compare with the function, so
// renaming one of these routines means changing both by hand.
void BeginPool22E40(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool22E40", kRenderers, {camera, table}); }
void BeginPool24650(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool24650", kRenderers, {camera, table}); }
void BeginPool247E0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool247E0", kRenderers, {camera, table}); }
void BeginPool267F0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool267F0", kRenderers, {camera, table}); }
void BeginPool268E0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool268E0", kRenderers, {camera, table}); }
void BeginPool274F0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool274F0", kRenderers, {camera, table}); }
void BeginPool28400(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool28400", kRenderers, {camera, table}); }
void BeginPool2E4F0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool2E4F0", kRenderers, {camera, table}); }
void BeginPool30700(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool30700", kRenderers, {camera, table}); }
// This pool has a Begin routine but no Draw routine of the same number in the list below, so the
// two lists cannot be paired by position.
void BeginPool31710(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool31710", kRenderers, {camera, table}); }
void BeginPool38B30(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool38B30", kRenderers, {camera, table}); }
void BeginPool39F40(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool39F40", kRenderers, {camera, table}); }
void BeginPool3FF90(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool3FF90", kRenderers, {camera, table}); }
void BeginPool447D0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool447D0", kRenderers, {camera, table}); }
void BeginPool47800(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool47800", kRenderers, {camera, table}); }
void BeginPool4A830(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool4A830", kRenderers, {camera, table}); }
void BeginPool5B050(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5B050", kRenderers, {camera, table}); }
void BeginPool5D070(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5D070", kRenderers, {camera, table}); }
void BeginPool5D880(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5D880", kRenderers, {camera, table}); }
void BeginPool5E490(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5E490", kRenderers, {camera, table}); }
void BeginPool5EAB0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5EAB0", kRenderers, {camera, table}); }
void BeginPool5F2C0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5F2C0", kRenderers, {camera, table}); }
void BeginPool5FAD0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5FAD0", kRenderers, {camera, table}); }
void BeginPool5FEE0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool5FEE0", kRenderers, {camera, table}); }
void BeginPool604F0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool604F0", kRenderers, {camera, table}); }
void BeginPool60D00(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool60D00", kRenderers, {camera, table}); }
void BeginPool61010(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61010", kRenderers, {camera, table}); }
void BeginPool61420(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61420", kRenderers, {camera, table}); }
void BeginPool61630(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61630", kRenderers, {camera, table}); }
void BeginPool61940(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61940", kRenderers, {camera, table}); }
void BeginPool61AD0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61AD0", kRenderers, {camera, table}); }
void BeginPool61BE0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61BE0", kRenderers, {camera, table}); }
void BeginPool61DF0(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61DF0", kRenderers, {camera, table}); }
// Belongs to the formation pool, whose items UpdatePool61F00 moves.
void BeginPool61F00(std::uint32_t camera, std::uint32_t table) { StandInCall("BeginPool61F00", kRenderers, {camera, table}); }
// From here on the item comes first, before the camera and table that the Begin routines take. All
// three are plain 32-bit integers, so swapped arguments would compile without complaint.
void DrawPool00000(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool00000", kRenderers, {item, camera, table});
}
// Has no Begin routine of the same number, and the same holds for DrawPool22C30 next to it. Code
// that walks both lists must allow for a pool with only one of the two.
void DrawPool22220(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool22220", kRenderers, {item, camera, table});
}
void DrawPool22C30(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool22C30", kRenderers, {item, camera, table});
}
void DrawPool22E40(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool22E40", kRenderers, {item, camera, table});
}
void DrawPool24650(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool24650", kRenderers, {item, camera, table});
}
void DrawPool247E0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool247E0", kRenderers, {item, camera, table});
}
void DrawPool267F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool267F0", kRenderers, {item, camera, table});
}
void DrawPool268E0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool268E0", kRenderers, {item, camera, table});
}
void DrawPool274F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool274F0", kRenderers, {item, camera, table});
}
void DrawPool28400(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool28400", kRenderers, {item, camera, table});
}
// The first of four neighbours, up to DrawPool2E2E0, that also have no Begin routine of their
// number; the Begin list goes straight from 28400 to 2E4F0.
void DrawPool2B430(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool2B430", kRenderers, {item, camera, table});
}
void DrawPool2B6C0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool2B6C0", kRenderers, {item, camera, table});
}
void DrawPool2DCD0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool2DCD0", kRenderers, {item, camera, table});
}
void DrawPool2E2E0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool2E2E0", kRenderers, {item, camera, table});
}
void DrawPool2E4F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool2E4F0", kRenderers, {item, camera, table});
}
void DrawPool30700(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool30700", kRenderers, {item, camera, table});
}
// The last Draw routine without a Begin routine of its number. The Begin list has 31710 and then
// 38B30 around this place, and from 38B30 on the two lists run in step.
void DrawPool38320(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool38320", kRenderers, {item, camera, table});
}
void DrawPool38B30(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool38B30", kRenderers, {item, camera, table});
}
void DrawPool39F40(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool39F40", kRenderers, {item, camera, table});
}
void DrawPool3FF90(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool3FF90", kRenderers, {item, camera, table});
}
void DrawPool447D0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool447D0", kRenderers, {item, camera, table});
}
void DrawPool47800(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool47800", kRenderers, {item, camera, table});
}
void DrawPool4A830(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool4A830", kRenderers, {item, camera, table});
}
void DrawPool5B050(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5B050", kRenderers, {item, camera, table});
}
void DrawPool5D070(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5D070", kRenderers, {item, camera, table});
}
void DrawPool5D880(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5D880", kRenderers, {item, camera, table});
}
void DrawPool5E490(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5E490", kRenderers, {item, camera, table});
}
void DrawPool5EAB0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5EAB0", kRenderers, {item, camera, table});
}
void DrawPool5F2C0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5F2C0", kRenderers, {item, camera, table});
}
void DrawPool5FAD0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5FAD0", kRenderers, {item, camera, table});
}
void DrawPool5FEE0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool5FEE0", kRenderers, {item, camera, table});
}
void DrawPool604F0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool604F0", kRenderers, {item, camera, table});
}
void DrawPool60D00(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool60D00", kRenderers, {item, camera, table});
}
void DrawPool61010(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61010", kRenderers, {item, camera, table});
}
void DrawPool61420(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61420", kRenderers, {item, camera, table});
}
void DrawPool61630(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61630", kRenderers, {item, camera, table});
}
void DrawPool61940(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61940", kRenderers, {item, camera, table});
}
void DrawPool61AD0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61AD0", kRenderers, {item, camera, table});
}
void DrawPool61BE0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61BE0", kRenderers, {item, camera, table});
}
void DrawPool61DF0(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61DF0", kRenderers, {item, camera, table});
}
// The item is the guest address of one formation record, with the positions of its members at the
// start and their count at offset 1264, as laid out for UpdatePool61F00.
void DrawPool61F00(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawPool61F00", kRenderers, {item, camera, table});
}
// Takes the same three arguments as the pool Draw routines, but its name gives no pool number, so
// it cannot be matched to a Begin routine by name.
void func_001F3D38(std::uint32_t item, std::uint32_t camera, std::uint32_t table) {
  StandInCall("func_001F3D38", kRenderers, {item, camera, table});
}

// The passes from here on take no item: they are called for the view as a whole and not once per
// pool entry.
void DrawScreenTintPass(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawScreenTintPass", kRenderers, {camera, table});
}
// Nothing here tests the mission, so the choice of when to call this pass rests with the caller.
void DrawMission3ScreenTint(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawMission3ScreenTint", kRenderers, {camera, table});
}
void DrawProjectedEffect(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawProjectedEffect", kRenderers, {camera, table});
}
// The viewer is added after the camera and table, so the first two words mean the same as in the
// neighbouring passes.
void DrawPlayerViewEffect(std::uint32_t camera, std::uint32_t table, std::uint32_t viewer) {
  StandInCall("DrawPlayerViewEffect", kRenderers, {camera, table, viewer});
}
// Takes only the camera and table; no list of effects and no sort order is handed over.
void DrawDefinedEffectsSorted(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawDefinedEffectsSorted", kRenderers, {camera, table});
}
// Takes a builder in place of the camera and table.
void BeginScreenCopyPass(std::uint32_t builder) { StandInCall("BeginScreenCopyPass", kRenderers, {builder}); }
// The builder comes first and the camera second, unlike the passes above, which start with the
// camera. Both are plain integers, so the compiler does not notice a swap.
void EndScreenCopyPass(std::uint32_t builder, std::uint32_t camera) {
  StandInCall("EndScreenCopyPass", kRenderers, {builder, camera});
}

}  // namespace tavo::game
