// Stand-ins for the services of the HUD that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// HUD and radio messages: called by the flight frame render pass and the sky pass.

// The HUD texture upload and its TEXFLUSH, TEX0_1 and CLAMP_1.
void SetupHudTexture(std::uint32_t table);
// The player's whole HUD.
void DrawPlayerHud(std::uint32_t camera, std::uint32_t player, std::uint32_t table);
// The player's current HUD message window.
void DrawHudMessageWindow(std::uint32_t camera, std::uint32_t player, std::uint32_t table);
// The in-flight message window written at `packet`; returns its end.
std::uint32_t DrawFlightMessages(std::uint32_t packet);
// The message window's status icon panel; returns its end.
std::uint32_t DrawFlightMessagePanel(std::uint32_t packet);
// The message-set element; returns its end.
std::uint32_t DrawFlightMessageState(std::uint32_t packet);

// HUD and radio messages: called by the per-frame unit update.

// Appends an event to the player's HUD event ring.
void PushPlayerHudEvent(std::uint32_t player, std::uint32_t event);
// Queues a radio request with the probability of its category.
void QueueChanceMessage(std::int32_t category, std::int32_t argument1, std::int32_t argument2,
                        std::int32_t speaker_code, std::int32_t argument3, std::int32_t first);
// Fills the pending message request with a random choice when it is free.
void QueueRandomMessage(std::int32_t speaker, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        std::uint32_t flags);
// Queues message base + rand() % range.
void QueueRandomMessageId(std::int32_t base, std::int32_t range, std::int32_t zero);

// HUD and radio messages: called by the mission end.

// Queues a message id into the message ring.
void QueueMessageId(std::int32_t id);
// Requests a HUD message in the player's message slot (duration 0: the default).
void RequestHudMessage(std::int32_t player, std::int32_t message, std::int32_t duration);

// HUD and radio messages: called by the mission phases.

// Resets the 16 in-flight message slots.
void ResetMessageSlots();

}  // namespace tavo::game
