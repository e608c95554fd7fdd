/*
 * Follows a DMA tag chain through guest memory and decodes what it would send to VIF1, without
 * executing anything. WalkDmaChain records the tags it reads and feeds their data to one
 * VifStream, which splits it into codes and gathers the DIRECT bytes in walk.gif. Codes refer back
 * to their tag by index, which lets OrderingTableGifBySlot sort GIF bytes by slot. GifVertices is
 * separate: it replays already parsed GIF records into vertices.
 */
#include "dma_walker.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "guest_memory.h"

namespace tavo::test {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

const std::uint8_t* Bytes(std::uint32_t address, std::uint32_t size) {
  return guest::GuestMemory::Instance().TryHostPointer(address, size);
}

// memcpy allows any alignment. The word is in host byte order, so guest values need a
// little-endian host.
std::uint32_t Word(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The VIF1 side: codes and their payloads out of a stream of words that may
// break anywhere between tags.
class VifStream {
 public:
  explicit VifStream(DmaWalk& walk) : walk_(walk) {}

  // An unfinished payload carries over between calls, so a code at the end of one tag's data can
  // continue in the next. At most one counter is above zero, and a new code starts only when both
  // are zero.
  void Feed(const std::uint8_t* words, std::uint32_t count, std::uint32_t address, std::size_t tag) {
    for (std::uint32_t i = 0; i < count; ++i, address += 4) {
      const std::uint32_t word = Word(words + 4 * i);
      if (direct_words_ > 0) {
        for (int b = 0; b < 4; ++b) walk_.gif.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        walk_.codes[current_].gif_bytes += 4;
        if (--direct_words_ == 0) walk_.codes[current_].complete = true;
      } else if (payload_words_ > 0) {
        VifCode& code = walk_.codes[current_];
        // Taken from the first payload word, since the payload may begin in another tag's data and
        // not right after the code.
        if (code.payload.empty()) code.payload_address = address;
        code.payload.push_back(word);
        if (--payload_words_ == 0) code.complete = true;
      } else {
        Start(word, address, tag);
      }
    }
  }

 private:
  void Start(std::uint32_t word, std::uint32_t address, std::size_t tag) {
    VifCode code;
    code.address = address;
    code.word = word;
    code.command = (word >> 24) & 0x7F;
    code.num = (word >> 16) & 0xFF;
    code.immediate = word & 0xFFFF;
    code.tag = tag;
    const std::uint32_t num = code.num == 0 ? 256 : code.num;
    std::uint32_t payload = 0;
    if (code.command == 0x20) {
      payload = 1;
    } else if (code.command == 0x30 || code.command == 0x31) {
      payload = 4;
    } else if (code.command == 0x4A) {
      payload = num * 2;
    } else if (code.command >= 0x60) {
      const std::uint32_t vl = code.command & 3, vn = (code.command >> 2) & 3;
      // Bits per vector: vn + 1 elements of 32, 16 or 8 bits, or 16 bits in all for vl 3. The
      // total is rounded up to whole words: command 0x69 (three 16-bit elements) with num 3 gives
      // 144 bits, so 5 words.
      const std::uint32_t bits = vl == 3 ? 16 : (vn + 1) * (32 >> vl);
      payload = (num * bits + 31) / 32;
    } else if (code.command == 0x50 || code.command == 0x51) {
      // The immediate counts quadwords, hence the factor 4, and 0 means 65536. These bytes go to
      // walk_.gif, not to code.payload.
      direct_words_ = (code.immediate == 0 ? 65536u : code.immediate) * 4;
      code.gif_offset = walk_.gif.size();
    }
    // Otherwise Feed sets the flag with the last word, so a chain that ends in the middle of a
    // payload leaves it false.
    code.complete = payload == 0 && direct_words_ == 0;
    payload_words_ = payload;
    current_ = walk_.codes.size();
    walk_.codes.push_back(std::move(code));
  }

  DmaWalk& walk_;
  std::size_t current_ = 0;
  std::uint32_t payload_words_ = 0;
  std::uint32_t direct_words_ = 0;
};

}  // namespace

std::vector<std::uint32_t> DmaWalk::Commands() const {
  std::vector<std::uint32_t> commands;
  for (const VifCode& code : codes) commands.push_back(code.command);
  return commands;
}

// Sets clean at refe, end or a ret with an empty stack, and problem at every other stop. What was
// gathered before a problem is still returned.
DmaWalk WalkDmaChain(std::uint32_t tag_address, const DmaWalkOptions& options) {
  DmaWalk walk;
  VifStream vif(walk);
  std::vector<std::uint32_t> stack;  // return addresses, at most two
  std::set<std::array<std::uint32_t, 4>> seen;
  std::uint32_t t = tag_address & 0x7FFFFFF0u;
  std::size_t quadwords = 0;
  for (;;) {
    if (walk.tags.size() >= options.tag_limit) {
      walk.problem = "tag limit reached at " + Hex(t);
      return walk;
    }
    // The return addresses are part of the key because a chain may properly call the same tags
    // twice. Only when the tag and the whole stack repeat would the walk go round forever.
    const std::array<std::uint32_t, 4> key{t, static_cast<std::uint32_t>(stack.size()),
                                           stack.size() > 0 ? stack[0] : 0, stack.size() > 1 ? stack[1] : 0};
    if (!seen.insert(key).second) {
      walk.problem = "cycle: the tag at " + Hex(t) + " comes again";
      return walk;
    }
    const std::uint8_t* tag = Bytes(t, 16);
    if (tag == nullptr) {
      walk.problem = "tag at " + Hex(t) + " is outside guest memory";
      return walk;
    }
    WalkedTag w;
    w.address = t;
    const std::uint32_t word0 = Word(tag);
    w.qwc = word0 & 0xFFFF;
    w.id = (word0 >> 28) & 7;
    w.addr = Word(tag + 4);
    w.vif[0] = Word(tag + 8);
    w.vif[1] = Word(tag + 12);
    const std::uint32_t addr = w.addr & 0x7FFFFFF0u;
    const bool data_at_addr = w.id == 0 || w.id == 3 || w.id == 4;
    w.data_address = data_at_addr ? addr : t + 16;
    const std::uint32_t after_data = t + 16 + 16 * w.qwc;
    const std::size_t index = walk.tags.size();
    walk.tags.push_back(w);

    // The tag's upper two words must enter the stream before its data, because a code there can
    // have its payload at the start of that data.
    if (options.tag_transfer) vif.Feed(tag + 8, 2, t + 8, index);
    quadwords += w.qwc;
    if (quadwords > options.quadword_limit) {
      walk.problem = "quadword limit passed by the tag at " + Hex(t);
      return walk;
    }
    if (w.qwc > 0) {
      const std::uint8_t* data = Bytes(w.data_address, 16 * w.qwc);
      if (data == nullptr) {
        walk.problem = "data of the tag at " + Hex(t) + " (" + Hex(w.data_address) + ", " + std::to_string(w.qwc) +
                       " quadwords) is outside guest memory";
        return walk;
      }
      vif.Feed(data, 4 * w.qwc, w.data_address, index);
    }

    switch (w.id) {
      case 0:  // refe
      case 7:  // end
        walk.clean = true;
        return walk;
      case 1:  // cnt
        t = after_data;
        break;
      case 2:  // next
        t = addr;
        break;
      case 3:  // ref
      case 4:  // refs
        t = t + 16;
        break;
      case 5:  // call
        if (stack.size() == 2) {
          walk.problem = "third call level at " + Hex(t);
          return walk;
        }
        // The return address lies past the call tag's own data: for a call at 0x1000 with qwc 2,
        // ret resumes at 0x1030.
        stack.push_back(after_data);
        t = addr;
        break;
      case 6:  // ret
        if (stack.empty()) {
          walk.clean = true;
          return walk;
        }
        t = stack.back();
        stack.pop_back();
        break;
    }
  }
}

namespace {

// A walk of nothing: clean, or stopped before its first tag.
DmaWalk NoTags(std::string problem) {
  DmaWalk walk;
  walk.clean = problem.empty();
  walk.problem = std::move(problem);
  return walk;
}

}  // namespace

DmaWalk WalkPacketList(std::uint32_t list_address, const DmaWalkOptions& options) {
  const std::uint8_t* list = Bytes(list_address, 8);
  if (list == nullptr) return NoTags("packet list at " + Hex(list_address) + " is outside guest memory");
  const std::uint32_t head = Word(list);
  // A zero head is an empty list and counts as clean; walking it would read a tag at address 0.
  return head == 0 ? NoTags({}) : WalkDmaChain(head, options);
}

DmaWalk WalkOrderingTable(std::uint32_t table_address, const DmaWalkOptions& options) {
  const std::uint8_t* table = Bytes(table_address, 12);
  if (table == nullptr) return NoTags("ordering table at " + Hex(table_address) + " is outside guest memory");
  return WalkDmaChain(Word(table), options);
}

// Slot tags sit 16 bytes apart, and any other tag belongs to the slot tag met last before it. With
// tags at 0x1000 and 4 slots, a tag at 0x1020 selects slot 2 and one at 0x1040 ends the search.
// The slot tags themselves are not listed.
std::vector<std::vector<WalkedTag>> OrderingTableTagsBySlot(std::uint32_t table_address) {
  const std::uint8_t* table = Bytes(table_address, 12);
  if (table == nullptr) return {};
  const std::uint32_t tags = Word(table);
  const std::uint32_t slots = Word(table + 8);
  if (slots > 4096) return {};  // not a table the game makes
  std::vector<std::vector<WalkedTag>> by_slot(slots);
  std::int32_t slot = -1;
  for (const WalkedTag& tag : WalkOrderingTable(table_address).tags) {
    if (tag.address == tags + 16 * slots) break;
    if (tag.address >= tags && tag.address < tags + 16 * slots && (tag.address - tags) % 16 == 0) {
      slot = static_cast<std::int32_t>((tag.address - tags) / 16);
    } else if (slot >= 0) {
      by_slot[static_cast<std::uint32_t>(slot)].push_back(tag);
    }
  }
  return by_slot;
}

std::vector<std::vector<std::uint8_t>> OrderingTableGifBySlot(std::uint32_t table_address) {
  const std::uint8_t* table = Bytes(table_address, 12);
  if (table == nullptr) return {};
  const std::uint32_t tags = Word(table);
  const std::uint32_t slots = Word(table + 8);
  if (slots > 4096) return {};  // not a table the game makes
  const DmaWalk walk = WalkOrderingTable(table_address);
  std::vector<std::int32_t> slot_of(walk.tags.size(), -1);
  std::int32_t slot = -1;
  for (std::size_t i = 0; i < walk.tags.size(); ++i) {
    const std::uint32_t at = walk.tags[i].address;
    if (at == tags + 16 * slots) break;
    if (at >= tags && at < tags + 16 * slots && (at - tags) % 16 == 0) slot = static_cast<std::int32_t>((at - tags) / 16);
    // Slot tags are included here, as their upper words can hold codes too. Tags before the first
    // slot tag or from the end tag on keep -1.
    slot_of[i] = slot;
  }
  std::vector<std::vector<std::uint8_t>> by_slot(slots);
  for (const VifCode& code : walk.codes) {
    // A code counts for the slot of the tag that held the code word, even when its DIRECT data
    // came with later tags.
    if (code.tag >= slot_of.size() || slot_of[code.tag] < 0) continue;
    std::vector<std::uint8_t>& bytes = by_slot[static_cast<std::uint32_t>(slot_of[code.tag])];
    const auto from = walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset);
    bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(code.gif_bytes));
  }
  return by_slot;
}

// Register state lasts across records and tags, and a vertex is a copy of it at the XYZ write, so
// the order of records decides which colour and texture coordinates a vertex gets.
std::vector<GifVertex> GifVertices(const std::vector<GifRecord>& records) {
  std::vector<GifVertex> vertices;
  GifVertex state;
  std::uint64_t packed_q = 0x3F800000u;  // 1.0f, again at every tag
  const auto kick = [&](std::uint32_t reg, std::uint64_t xyz) {
    state.reg = reg;
    state.xyz = xyz;
    vertices.push_back(state);
  };
  const auto xyzf = [](const GifRecord& r) {
    // Repacks the 128-bit form into the register layout: X in bits 0-15, Y in 16-31, Z in 32-55, F
    // in 56-63.
    return (r.lo & 0xFFFF) | ((r.lo >> 32) & 0xFFFF) << 16 | ((r.hi >> 4) & 0xFFFFFF) << 32 | ((r.hi >> 36) & 0xFF) << 56;
  };
  const auto xyz = [](const GifRecord& r) {
    return (r.lo & 0xFFFF) | ((r.lo >> 32) & 0xFFFF) << 16 | (r.hi & 0xFFFFFFFFu) << 32;
  };
  for (const GifRecord& r : records) {
    switch (r.kind) {
      case GifRecord::kTag:
        packed_q = 0x3F800000u;
        if (r.pre && r.flg != 2) state.prim = r.prim;
        break;
      case GifRecord::kPacked: {
        // With this bit set, descriptors 0x4 and 0x5 are recorded as registers 0x0C and 0x0D,
        // which add a vertex without drawing.
        const bool adc = (r.hi >> 47) & 1;
        switch (r.descriptor) {
          case 0x0: state.prim = r.lo & 0x7FF; break;
          case 0x1:
            state.rgbaq = (r.lo & 0xFF) | ((r.lo >> 32) & 0xFF) << 8 | (r.hi & 0xFF) << 16 | ((r.hi >> 32) & 0xFF) << 24 |
                          packed_q << 32;
            break;
          case 0x2:
            state.st = r.lo;
            // Q is only held here; the next packed RGBAQ puts it in its upper 32 bits, so ST must
            // come before the colour it belongs to.
            packed_q = r.hi & 0xFFFFFFFFu;
            break;
          case 0x3: state.uv = (r.lo & 0x3FFF) | ((r.lo >> 32) & 0x3FFF) << 16; break;
          case 0x4: kick(adc ? 0x0C : 0x04, xyzf(r)); break;
          case 0x5: kick(adc ? 0x0D : 0x05, xyz(r)); break;
          case 0xC: kick(0x0C, xyzf(r)); break;
          case 0xD: kick(0x0D, xyz(r)); break;
          default: break;
        }
        break;
      }
      case GifRecord::kRegister:
        switch (r.reg) {
          case 0x00: state.prim = r.value; break;
          case 0x01: state.rgbaq = r.value; break;
          case 0x02: state.st = r.value; break;
          case 0x03: state.uv = r.value; break;
          case 0x04: case 0x05: case 0x0C: case 0x0D: kick(r.reg, r.value); break;
          default: break;
        }
        break;
      default:
        break;
    }
  }
  return vertices;
}

}  // namespace tavo::test
