// The game executable's static initialisers: registered translated
// functions that the guest C library's constructor runner calls before the
// game's main function, from the last entry of the executable's constructor
// list to the first. Each stores its initial values in guest RAM.
#pragma once

#include "translated_registry.h"

namespace tavo::game {

guest::GuestCallResult* func_00100188(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_001E0A20(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_001E94C0(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_001FF608(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_00210D88(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_002124F8(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_00214030(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_002596F8(guest::GuestCallResult* result, guest::GuestCallArgs* args);

}  // namespace tavo::game
