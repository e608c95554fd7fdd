// The sky dome of one view: 29 rings of 32 vertices around the viewer, from
// the zenith through three height bands and the horizon band to a pole below
// the horizon, shaped by the viewer's height, the fog end distance and the
// SkyRecord, coloured by the nine dome colours (world/sky/sky_colours.h).
// Every vertex is projected on the CPU, quads are culled against the screen
// and the rows go out as Gouraud triangle strips in one packet in slot 1 of
// the view's table; with the record's haze flag, eight alpha-blended,
// depth-tested copies of the horizon band follow in slot 5.
//
// The dome works in the scratchpad at a fixed layout (below): the effect
// draws later in the frame read the facing factor it leaves there.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace sky_dome_scratch {
constexpr std::uint32_t kBase = 0x70000000u;
constexpr std::uint32_t kMatrix = 64;            // dome matrix D (view-to-screen x inverse dome frame)
constexpr std::uint32_t kRotation = 128;         // the same without the altitude translation
constexpr std::uint32_t kWindow = 192;           // centre x, y, half width, half height
constexpr std::uint32_t kRing = 208;             // 32 vertices (x, y, z, w)
constexpr std::uint32_t kWork = 720;             // work vector, then the band boundaries V0..V3
constexpr std::uint32_t kProfile = 736;          // 29 x (radius scale, height scale)
constexpr std::uint32_t kRowColours = 968;       // 29 RGBA words
constexpr std::uint32_t kColours = 1084;         // C0..C8
constexpr std::uint32_t kAltitudeScale = 1120;   // B
constexpr std::uint32_t kAltitudeRoot = 1124;    // r
constexpr std::uint32_t kViewerY = 1128;
constexpr std::uint32_t kProfileShift = 1132;
constexpr std::uint32_t kFacing = 1176;          // facing factor F, read by the effect draws
constexpr std::uint32_t kRowBuffers = 1184;      // two row buffers of 33 x 8 bytes (even, odd rows)
constexpr std::uint32_t kRowBufferBytes = 264;
constexpr std::uint32_t kBandBlock = 1952;       // band colour block copy and 16 work bytes
}  // namespace sky_dome_scratch

constexpr std::uint32_t kSkyDomeRows = 29;
constexpr std::uint32_t kSkyDomeRingVertices = 32;
// Game data: the ring's 32 (x, z) float pairs, also the profile's table.
constexpr std::uint32_t kSkyDomeRingTable = 0x2A1948u;

void DrawSkyDome(std::uint32_t camera, std::uint32_t table);
// The ring, the dome matrices, the facing factor, the altitude values and
// the screen window, from the camera.
void SetupSkyDomeView(std::uint32_t s, std::uint32_t buffers, std::uint32_t camera);
// The band boundaries, the 29 rows' radius and height scales and colours.
void BuildSkyDomeProfile(std::uint32_t s, std::uint32_t buffers, std::uint32_t params, float f);
// The working transform of one row (D scaled by its radius and height) and
// the screen window.
void LoadSkyDomeRowTransform(std::uint32_t s, std::uint32_t row);
// Projects one vertex with the working transform: the GS XY word at out
// (unless it is behind the viewer), and its outcode, or -1 when it cannot be
// drawn.
std::int32_t ProjectSkyDomeVertex(std::uint32_t out, std::uint32_t vertex);
// All 32 ring vertices into the row buffer (entry 32 repeats entry 0); bit i
// of the result is set when entry i can be drawn.
std::uint64_t ProjectSkyDomeRing(std::uint32_t ring, std::uint32_t buffer);
// One REGLIST triangle strip of the quads between two rows that the mask
// allows and the outcodes do not reject; nothing when there is none. The Z
// values stand in the high 32 bits.
std::uint32_t WriteSkyDomeBandStrip(std::uint32_t p, std::uint64_t mask, std::uint32_t prev, std::uint32_t cur,
                                    std::uint32_t colours, std::uint64_t z_prev, std::uint64_t z_cur);
std::uint32_t WriteSkyDomePacket(std::uint32_t p, std::uint32_t s, std::uint32_t buffers, std::int32_t z);
std::uint32_t WriteSkyHazeLayers(std::uint32_t p, std::uint32_t s, std::uint32_t buffers, std::uint32_t camera);

}  // namespace tavo::game
