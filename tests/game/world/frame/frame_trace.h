// What a flight frame's packet chain holds, as a readable trace: the test
// stand-ins link a marker (a DMA ref to an address that names the pass) into
// the table and slot each drawing pass is handed, the packet writers put a
// marker tag where they are told to write, and the walk of the frame's list
// turns every tag into a token: the marker's pass name, "ref:ADDRESS/QWC" for
// the fixed uploads, and for GIF data a word for what the packet sets
// ("clamp=5", "scissor=x0,x1,y0,y1", "clear", "fade=ALPHA_1", "overlay" and its closing
// "zbuf" (also the effect pass's closing packet), "effect-state" for the
// effect pass's state packet, "dome" and "haze" for the sky dome's two
// packets, "gif" for anything else).
// Inner tables the real passes fill (the terrain's page table) can be folded
// into one token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"

namespace tavo::test {

// Installs on `calls` the marker actions of every pass RenderFlightFrame and
// DrawSky hand a table or a packet.
void LinkPassMarkers(CallRecorder& calls);
// A stretch of the walk shown as one token: the tags from `first` (an inner
// table's slot tag 0) to `last` (its end tag) give `name` once, and only the
// pass markers inside keep their own tokens.
struct TraceFold {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::string name;
};
std::vector<std::string> FrameTrace(const DmaWalk& walk, const std::vector<TraceFold>& folds = {});
// The trace of a walk of the frame's packet list; the walk must be clean.
std::vector<std::string> FrameTraceOfList(std::uint32_t list, const std::vector<TraceFold>& folds = {});

}  // namespace tavo::test
