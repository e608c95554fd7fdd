// The console's memory-card library, answered from the folder card. The game
// issues one asynchronous card function at a time and polls SyncCardRequest
// until it has finished; a request is due at the next vertical blank. Open
// files are held whole in host memory (eight slots, the slot index is the file
// descriptor) and reach the card folder when flushed or closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory_card_folder.h"

namespace tavo::sce {

enum CardFunction : std::int32_t {
  kCardFnGetInfo = 1,
  kCardFnOpen = 2,
  kCardFnClose = 3,
  kCardFnRead = 5,
  kCardFnWrite = 6,
  kCardFnFlush = 10,
  kCardFnMakeDirectory = 11,
  kCardFnGetDirectory = 13,
  kCardFnDelete = 15,
  kCardFnFormat = 16,
};

constexpr std::int32_t kCardOpenCreate = 0x200;
constexpr int kCardFileSlots = 8;

struct CardRequest {
  std::uint8_t busy = 0;
  std::int32_t type = 0;
  std::uint64_t due = 0;
  std::int32_t result = 0;
  std::uint32_t info_address[3] = {0, 0, 0};  // card type, free clusters, format flag
  std::int32_t info_value[3] = {0, 0, 0};
  std::uint32_t table = 0;
  std::vector<CardFileRecord> listing;
  std::int32_t port = 0;
  std::string path;
  std::int32_t mode = 0;
  std::int32_t fd = -1;
  std::uint32_t buffer = 0;
  std::int32_t size = 0;
  std::vector<std::uint8_t> data;
  // A write larger than the card: refused when it is carried out, its bytes
  // never copied.
  std::uint8_t oversize = 0;
};

struct CardFileSlot {
  std::uint8_t open = 0;
  std::int32_t port = 0;
  std::string path;
  std::int32_t mode = 0;
  std::vector<std::uint8_t> data;
  std::uint64_t position = 0;
  std::uint8_t dirty = 0;
};

std::int32_t GetCardInfo(std::int32_t port, std::int32_t slot, std::uint32_t type_address,
                         std::uint32_t free_address, std::uint32_t format_address);
std::int32_t GetCardDirectory(std::int32_t port, std::int32_t slot, std::uint32_t name, std::int32_t mode,
                              std::int32_t max_entries, std::uint32_t table_address);
std::int32_t OpenCardFile(std::int32_t port, std::int32_t slot, std::uint32_t name, std::int32_t mode);
std::int32_t CloseCardFile(std::int32_t fd);
std::int32_t FlushCardFile(std::int32_t fd);
std::int32_t ReadCardFile(std::int32_t fd, std::uint32_t buffer, std::int32_t size);
std::int32_t WriteCardFile(std::int32_t fd, std::uint32_t buffer, std::int32_t size);
std::int32_t MakeCardDirectory(std::int32_t port, std::int32_t slot, std::uint32_t name);
std::int32_t DeleteCardEntry(std::int32_t port, std::int32_t slot, std::uint32_t name);
std::int32_t FormatCard(std::int32_t port, std::int32_t slot);
std::int32_t SyncCardRequest(std::int32_t mode, std::uint32_t command_address, std::uint32_t result_address);
std::int32_t ResetCardLibrary();

// The card kind the info request reports: 2, a console memory card, which is
// what the folder card is. Tests set 1 or 3 (the other kinds) to reach the
// game's wrong-card paths; ResetCardLibrary puts 2 back.
void SetCardTypeForTesting(std::int32_t type);

// The pending request and the file slots, for inspection.
const CardRequest& PendingCardRequest();
const CardFileSlot& CardSlot(int index);

}  // namespace tavo::sce
