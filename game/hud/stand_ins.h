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

// HUD and radio messages: called by the flight scene steps and frame handlers.

// Per player the four nearest units as sound sources.
void BuildSoundSourceLists();
// Per-frame HUD state of a player.
void UpdatePlayerHudState(std::uint32_t player);
// Advances the HUD message slots.
void TickHudMessages();
// Per-frame chatter timing.
void FlightMessageTick();
// Per-frame in-flight message update.
void FlightMessageUpdate();
// Marks in the message state that a pause was requested.
void SetMessageFlag1000();
// Sets the random chatter timers.
void ResetChatterTimers();
// Loads the mission's in-flight message tables.
void LoadFlightMessageTables(std::uint32_t header, std::uint32_t tables);
// HUD and radio messages: called by the mission event scripts.

// Queues a message id into the message ring.
void QueueMessageId(std::int32_t id);

// HUD and radio messages: called by the mission phases.

// Requests HUD message `message` in the player's message slot for `duration`
// frames (0: the message's default).
void RequestHudMessage(std::uint32_t player, std::uint32_t message, std::uint32_t duration);
// Resets the 16 in-flight message slots.
void ResetMessageSlots();

// HUD and radio messages: called by the timed trials.

// Raises an alert for player 0 once.
void PostPlayerAlert(std::uint32_t alert);
// Stops all vibration and the messages.
void StopVibrationAndMessages();

// HUD and radio messages: called by the flight event callbacks and mission specials.

// Queues a distance announcement of a map point (kind, bearing 1..36, distance).
void QueueCountMessage(std::int32_t kind, std::int32_t bearing, std::int32_t distance);
// Clears player 0's alerts.
void ClearPlayerAlerts();
// ORs bits into the message state word.
void SetMessageStateBits(std::uint32_t bits);

}  // namespace tavo::game
