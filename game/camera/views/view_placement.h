// View placement and view control: PlaceViewCameras turns a view record's
// eye, offsets, target and look angles into the positions and angles of its
// two cameras (look-at, smoothing, look-around, keeping the eye out of the
// ground); UpdatePlayerViewControl drives the view fields of a player's
// AircraftState from the pad (view mode, weapon view, look target, head-look,
// eye offsets, camera shake, zoom).
#pragma once

#include <cstdint>

namespace tavo::game {

void PlaceViewCameras(std::uint32_t view);
void UpdatePlayerViewControl(std::uint32_t player);
// Shakes the floats at guest addresses x and y by the player's vibration
// level times scale: three random-table draws, none when the level is 0.
void AddCameraShake(std::uint32_t player, std::uint32_t x, std::uint32_t y, float scale);
// While value > *upper, subtract *upper_step; then while value < *lower, add
// *lower_step (the bounds are guest addresses of floats).
float WrapAngleRange(float value, std::uint32_t upper, std::uint32_t upper_step, std::uint32_t lower,
                     std::uint32_t lower_step);
// out = R(angles)^-1 . v: v in the frame of something turned by the angles.
void RotateIntoFrame(std::uint32_t out, std::uint32_t angles, std::uint32_t v);

}  // namespace tavo::game
