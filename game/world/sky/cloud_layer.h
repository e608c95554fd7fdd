// The cloud layer of the sky: every pass rebuilds the cloud blob texture and
// two or four cloud puff textures in GS memory, then draws up to 400 cloud
// billboards over the frame, all as one DIRECT packet in slot 11 of the
// view's ordering table (after the dome, the cloud shadow, the sky sprites,
// the stars and the deck).
#pragma once

#include <cstdint>

namespace tavo::game {

// Draws the cloud layer of the current sky record for the camera record into
// slot 11 of `table`.
void DrawCloudLayer(std::uint32_t camera, std::uint32_t table);

}  // namespace tavo::game
