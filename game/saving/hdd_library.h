// The request handlers of the game's HDD I/O thread and its two thread
// bodies. The game reaches them only through its handler table (indexed by
// request code) and as thread entry points, so each is registered at its
// guest address. Each handler performs one console file-system operation for
// an HddFileRequest and reports it in the request: status +4 = 0 or the
// positive error, result 1 or -1. Every file-system and semaphore call here is
// a library stub that fails, and no guest thread ever runs them; the loops
// that would wait for an answer these stubs never give are bounded.
#pragma once

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kHddHandlerTable = 0x3F6A78u;
constexpr std::uint32_t kHddHandlerCount = 39;

#define TAVO_HDD_HANDLER(name) guest::GuestCallResult* name(guest::GuestCallResult* result, guest::GuestCallArgs* args);
TAVO_HDD_HANDLER(func_0025BF70)
TAVO_HDD_HANDLER(func_0025C108)
TAVO_HDD_HANDLER(func_0025C178)
TAVO_HDD_HANDLER(func_0025C340)
TAVO_HDD_HANDLER(func_0025C3A0)
TAVO_HDD_HANDLER(func_0025C410)
TAVO_HDD_HANDLER(func_0025C7E0)
TAVO_HDD_HANDLER(func_0025C838)
TAVO_HDD_HANDLER(func_0025C888)
TAVO_HDD_HANDLER(func_0025C8E8)
TAVO_HDD_HANDLER(func_0025C948)
TAVO_HDD_HANDLER(func_0025CA50)
TAVO_HDD_HANDLER(func_0025CB00)
TAVO_HDD_HANDLER(func_0025CB50)
TAVO_HDD_HANDLER(func_0025CBB0)
TAVO_HDD_HANDLER(func_0025CC20)
TAVO_HDD_HANDLER(func_0025CC90)
TAVO_HDD_HANDLER(func_0025CD00)
TAVO_HDD_HANDLER(func_0025CD70)
TAVO_HDD_HANDLER(func_0025CF08)
TAVO_HDD_HANDLER(func_0025CF10)
TAVO_HDD_HANDLER(func_0025D2A8)
TAVO_HDD_HANDLER(func_0025D488)
TAVO_HDD_HANDLER(func_0025D4E8)
TAVO_HDD_HANDLER(func_0025D5B8)
TAVO_HDD_HANDLER(func_0025D618)
TAVO_HDD_HANDLER(func_0025D668)
TAVO_HDD_HANDLER(func_0025D6B8)
TAVO_HDD_HANDLER(func_0025D788)
TAVO_HDD_HANDLER(func_0025D7E0)
TAVO_HDD_HANDLER(func_0025D838)
TAVO_HDD_HANDLER(func_0025D8A0)
TAVO_HDD_HANDLER(func_0025D908)
TAVO_HDD_HANDLER(func_0025D950)
TAVO_HDD_HANDLER(func_0025D9A0)
TAVO_HDD_HANDLER(func_0025DA30)
TAVO_HDD_HANDLER(func_0025DA80)
TAVO_HDD_HANDLER(func_0025DAD0)
TAVO_HDD_HANDLER(func_0025DB78)
TAVO_HDD_HANDLER(func_0025DBC0)
TAVO_HDD_HANDLER(func_0025DC20)
TAVO_HDD_HANDLER(func_0025DF68)
#undef TAVO_HDD_HANDLER

// Directory entries read by the handlers' searches and counts, at most this
// many per listing: a directory read that never answers 0 cannot hold the
// game thread.
constexpr int kHddMaxDirectoryReads = 4096;

}  // namespace tavo::game
