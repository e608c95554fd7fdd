/*
 * Interprets the VIF1 code stream: it expands data into VU1 memory, copies direct data to the GIF
 * list and runs VU1 programs that append to that same list. BeginVif1Chain sets the output and
 * capture targets, after which Feed collects each code's payload and hands it to ExecuteVif1Code.
 * The state persists between calls, so a payload may be split across them. Unpacks and program
 * starts are tied together by tops, which selects the half of the double buffer being filled and
 * changes at each start.
 */
#include "vif1.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "session_log.h"
#include "vif0.h"
#include "vif_handlers.h"
#include "vu1_programs.h"

namespace tavo::render::gs {

namespace {

// Copies through memcpy because the stream pointer need not be aligned to a word.
inline uint32_t ReadWord(const uint8_t* p, std::size_t index) {
  uint32_t w;
  std::memcpy(&w, p + index * 4, 4);
  return w;
}

inline uint32_t Num(uint32_t code) {
  const uint32_t n = (code >> 16) & 0xFF;
  return n == 0 ? 256 : n;
}

inline uint32_t Command(uint32_t code) { return (code >> 24) & 0x7F; }

// Bits per UNPACK element.
inline uint32_t ElementBits(uint32_t code) {
  // The vl values 0, 1 and 2 mean 32, 16 and 8 bits per component, and vn + 1 is the component
  // count. V3-16 has vn 2 and vl 1, which gives 3 * 16 = 48. With vl 3 the whole element is one
  // packed 16-bit value.
  const uint32_t vl = (code >> 24) & 3;
  const uint32_t vn = (code >> 26) & 3;
  return vl == 3 ? 16 : (vn + 1) * (32u >> vl);
}

}  // namespace

Vif1State::Vif1State() {
  std::memset(&memory, 0, sizeof(memory));
  std::memset(microcode_map, 0, sizeof(microcode_map));
}

// Without an output list the bytes are dropped, but Feed still counts them as consumed and stays
// in step with the stream.
void Vif1State::AppendDirect(const uint8_t* bytes, std::size_t words) {
  if (gif_output == nullptr) return;
  gif_output->insert(gif_output->end(), bytes, bytes + words * 4);
}

// Takes count in words, not bytes. A guest address of 0 means the origin is unknown, and then
// every derived address is 0 as well.
void Vif1State::Feed(const uint8_t* bytes, std::size_t count, uint32_t guest_address) {
  std::size_t i = 0;
  auto address_of = [&](std::size_t k) -> uint32_t {
    return guest_address == 0 ? 0 : guest_address + static_cast<uint32_t>(k * 4);
  };
  while (i < count) {
    const std::size_t remaining = count - i;
    if (pending_direct > 0) {
      const std::size_t n = std::min<std::size_t>(pending_direct, remaining);
      AppendDirect(bytes + i * 4, n);
      pending_direct -= static_cast<uint32_t>(n);
      i += n;
      continue;
    }
    if (pending_payload > 0) {
      // An empty buffer marks the start of a payload, the only moment its guest address can be
      // taken. If the whole payload is present it is executed in place without a copy.
      if (payload.empty()) {
        payload_address = address_of(i);
        if (remaining >= pending_payload) {
          const std::size_t n = pending_payload;
          pending_payload = 0;
          ExecuteVif1Code(bytes + i * 4, n);
          i += n;
          continue;
        }
      }
      // Gathers a payload split between calls: of 10 words with 6 present, 6 are stored here and
      // the next call adds 4 before the code runs.
      const std::size_t n = std::min<std::size_t>(pending_payload, remaining);
      for (std::size_t k = 0; k < n; ++k) payload.push_back(ReadWord(bytes, i + k));
      pending_payload -= static_cast<uint32_t>(n);
      i += n;
      if (pending_payload == 0) {
        ExecuteVif1Code(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
      }
      continue;
    }
    // The code is kept in a member because its payload may only be complete in a later call, and
    // ExecuteVif1Code decodes it again then.
    code = ReadWord(bytes, i);
    payload.clear();
    ++i;
    const uint32_t command = Command(code);
    if (command == 0x20) {
      pending_payload = 1;
    } else if (command == 0x30 || command == 0x31) {
      pending_payload = 4;
    } else if (command == 0x4A) {
      pending_payload = Num(code) * 2;
    } else if (command == 0x50 || command == 0x51) {
      const uint32_t imm = code & 0xFFFF;
      // The immediate counts quadwords, with 0 standing for 65536, while pending_direct counts
      // words.
      pending_direct = (imm == 0 ? 65536u : imm) * 4;
    } else if (command >= 0x60) {
      // Rounds the bits up to whole words, so five V3-8 elements, 120 bits, take 4 words.
      pending_payload = (Num(code) * ElementBits(code) + 31) / 32;
    } else {
      ExecuteVif1Code(nullptr, 0);
    }
  }
}

// Runs the current code once its payload is complete. Codes without a payload arrive with null
// data, so only the cases for which Feed requested words may read it.
void Vif1State::ExecuteVif1Code(const uint8_t* data, std::size_t words) {
  const uint32_t command = Command(code);
  const uint32_t imm = code & 0xFFFF;
  switch (command) {
    case 0x00: case 0x06: case 0x07: case 0x10: case 0x11: case 0x13:
      break;
    case 0x01:
      cl = imm & 0xFF;
      wl = (imm >> 8) & 0xFF;
      break;
    // Setting the offset also restarts double buffering at the base half. Setting the base alone
    // leaves tops unchanged until the next program start or offset code.
    case 0x02:
      offset = imm & 0x3FF;
      dbf = 0;
      tops = base;
      break;
    case 0x03: base = imm & 0x3FF; break;
    case 0x04: itop = imm & 0x3FF; break;
    case 0x05: mode = imm & 3; break;
    case 0x14: case 0x15: StartVu1Program(imm, false); break;
    case 0x17: StartVu1Program(0, true); break;
    case 0x20: mask = ReadWord(data, 0); break;
    case 0x30: for (int k = 0; k < 4; ++k) row[k] = ReadWord(data, static_cast<std::size_t>(k)); break;
    case 0x31: for (int k = 0; k < 4; ++k) col[k] = ReadWord(data, static_cast<std::size_t>(k)); break;
    case 0x4A: {
      const uint32_t num = Num(code);
      for (uint32_t k = 0; k < num; ++k) {
        // Records where each 64-bit instruction came from, not its contents. StartVu1Program later
        // identifies the microcode by the address in slot 0, so an upload of unknown origin leaves
        // 0 there.
        microcode_map[(imm + k) & (kVu1MicrocodeSlots - 1)] = payload_address == 0 ? 0 : payload_address + 8 * k;
      }
      break;
    }
    default:
      if (command >= 0x60) {
        UnpackToVu1(data, words);
      } else {
        LogOnce("vif1:unknown", platform::kLogWarn, "renderer", "VIF1 code 0x%02x not handled", command);
      }
      break;
  }
  // Must stay last, because data may point into this buffer.
  payload.clear();
}

// Expands NUM elements into VU1 quadwords, applying the write cycle, the mask and the row mode.
// Components narrower than 32 bits are sign-extended unless the unsigned flag is set.
void Vif1State::UnpackToVu1(const uint8_t* data, std::size_t words) {
  const uint32_t addr = code & 0x3FF;
  const bool usn = (code & (1u << 14)) != 0;
  const bool flg = (code & (1u << 15)) != 0;
  const uint32_t vl = (code >> 24) & 3;
  const uint32_t vn = (code >> 26) & 3;
  const bool masked = (code & (1u << 28)) != 0;
  const uint32_t num = Num(code);
  const uint32_t element_bits = ElementBits(code);

  const uint32_t start = addr + (flg ? tops : 0);
  // A cycle length of 0 is taken as 1, which keeps the divisions and modulos below defined.
  const uint32_t cl1 = cl == 0 ? 1 : cl;
  const uint32_t wl1 = wl == 0 ? 1 : wl;
  if (wl > cl) {
    LogOnce("vif1:fill", platform::kLogWarn, "renderer", "VIF1 UNPACK fill mode (WL > CL) approximated");
  }
  if (flg && start <= tops + 32) {
    // Finds the last quadword written. With CL 4, WL 1 and 9 elements it is start + 32, so an
    // unpack that starts at tops reaches quadword tops + 32, and its payload address is kept for
    // the capture records.
    const uint32_t last = start + ((num - 1) / wl1) * cl1 + (num - 1) % wl1;
    if (last >= tops + 32) header_data_address = payload_address;
  }

  // Bits past the payload read as zero; a payload always holds NUM elements,
  // so this only guards the arithmetic.
  const uint64_t total_bits = static_cast<uint64_t>(words) * 32;
  auto field = [&](uint64_t bit, uint32_t width) -> uint32_t {
    if (bit + width > total_bits) return 0;
    const uint32_t w = ReadWord(data, static_cast<std::size_t>(bit / 32));
    const uint32_t shift = static_cast<uint32_t>(bit % 32);
    // Full words return early because shifting a 32-bit value by 32 is undefined. Narrower fields
    // start at multiples of their width, so none crosses a word boundary.
    if (width == 32) return w;
    uint32_t v = (w >> shift) & ((1u << width) - 1);
    if (!usn && (v & (1u << (width - 1)))) v |= ~((1u << width) - 1);
    return v;
  };

  // V4-32 without mask or mode: whole quadwords.
  if (!masked && mode == 0 && vl == 0 && vn == 3 && static_cast<uint64_t>(num) * 4 <= words) {
    for (uint32_t i = 0; i < num; ++i) {
      // Writes WL quadwords, then moves on to the next multiple of CL: CL 4 and WL 2 give offsets
      // 0, 1, 4, 5, 8. The mask wraps the destination inside VU1 memory.
      const uint32_t dest = (start + (i / wl1) * cl1 + i % wl1) & kVu1QuadwordMask;
      std::memcpy(&memory.words[dest * 4], data + static_cast<std::size_t>(i) * 16, 16);
    }
    return;
  }

  const uint32_t width = 32u >> vl;
  for (uint32_t i = 0; i < num; ++i) {
    const uint32_t dest = (start + (i / wl1) * cl1 + i % wl1) & kVu1QuadwordMask;
    // The mask and the column registers have four entries, one per write of a cycle, and later
    // writes reuse the last.
    const uint32_t r = std::min<uint32_t>(i % wl1, 3);
    const uint64_t bit = static_cast<uint64_t>(i) * element_bits;
    uint32_t value[4];
    int components = 4;
    if (vl == 3) {
      // The mask removes the sign extension added by field. Each 5-bit colour moves to the top of
      // a byte, so 31 becomes 248, and the top bit becomes 0x80.
      const uint32_t v = field(bit, 16) & 0xFFFF;
      value[0] = (v & 0x1F) << 3;
      value[1] = ((v >> 5) & 0x1F) << 3;
      value[2] = ((v >> 10) & 0x1F) << 3;
      value[3] = (v & 0x8000) ? 0x80 : 0;
    } else {
      for (uint32_t j = 0; j < 4; ++j) {
        // A single component is copied to all four, and two components repeat as x, y, x, y.
        const uint32_t c = vn == 0 ? 0 : vn == 1 ? (j & 1) : j;
        value[j] = field(bit + static_cast<uint64_t>(c) * width, width);
      }
      // With three components w keeps its old value in memory; the fourth value read above is not
      // used.
      if (vn == 2) components = 3;
    }
    uint32_t* out = &memory.words[dest * 4];
    for (int j = 0; j < components; ++j) {
      uint32_t sel = 0;
      // Each component has two mask bits and each write of the cycle eight: write 1, component 2
      // uses bits 12 and 13.
      if (masked) sel = (mask >> ((r * 4 + static_cast<uint32_t>(j)) * 2)) & 3;
      switch (sel) {
        case 0:
          if (mode == 1) {
            out[j] = value[j] + row[j];
          } else if (mode == 2) {
            // Mode 2 accumulates in the row register, which carries over to later unpacks. A row
            // value of 10 with inputs 1 and 2 writes 11, then 13.
            row[j] = row[j] + value[j];
            out[j] = row[j];
          } else {
            out[j] = value[j];
          }
          break;
        case 1: out[j] = row[j]; break;
        // The column value is picked by the write in the cycle, not by the component. Selector 3
        // falls to the default and leaves the word untouched.
        case 2: out[j] = col[r]; break;
        default: break;
      }
    }
  }
}

// Hands the buffer just filled to the program and switches tops to the other half for the next
// unpacks. A continuing start ignores the given address and resumes where the previous run left
// off.
void Vif1State::StartVu1Program(uint32_t start, bool continuing) {
  const uint32_t given_tops = tops;
  // The program must see tops before the switch. With base 100 and offset 400, the runs after an
  // offset code get 100, 500, 100 and so on.
  memory.tops = tops;
  memory.itop = itop;
  if (dbf == 1) {
    dbf = 0;
    tops = base;
  } else {
    dbf = 1;
    tops = base + offset;
  }
  if (continuing) start = last_start;

  // With no output list the program still runs, so its changes to VU1 memory and last_start are
  // kept.
  GifByteList discard;
  GifByteList& gif = gif_output != nullptr ? *gif_output : discard;
  const uint32_t microcode = microcode_map[0];

  bool recorded = false;
  std::size_t record_index = 0;
  // The capture is taken before the run, because the program may change its own input. The bound
  // keeps the header words read here inside VU1 memory.
  if (capture != nullptr && given_tops + 32 < kVu1Quadwords) {
    const uint32_t count_mask = microcode == kVu1GridProgram ? 0xFF : 0x3FF;
    const uint32_t n = Vu1Word(memory, given_tops + 23, 0) & count_mask;
    // The captured size grows with the count in the header, so a count of 10 gives 80 quadwords,
    // cut off at the end of memory. Each record stores the first 256 words of memory followed by
    // these quadwords.
    const uint32_t q = std::min(n * 4 + 40, kVu1Quadwords - given_tops);
    const uint32_t word_offset = static_cast<uint32_t>(capture->words.size());
    capture->words.insert(capture->words.end(), memory.words, memory.words + 256);
    capture->words.insert(capture->words.end(), memory.words + given_tops * 4, memory.words + (given_tops + q) * 4);
    capture->calls.push_back(Vu1CallRecord{static_cast<uint32_t>(gif.size()), 0, microcode, start, given_tops,
                                           itop, header_data_address, word_offset, q});
    record_index = capture->calls.size() - 1;
    recorded = true;
  }

  // The list may already hold earlier output, so the record's size is the growth during this run.
  const std::size_t before = gif.size();
  // Preset to the entry address, so a run that does not set it makes a later continue start from
  // the same place.
  uint32_t start_left = start;
  if (!RunVu1Program(memory, microcode, start, gif, start_left)) {
    LogOnce("vu1:unknown", platform::kLogWarn, "renderer",
            "VU1 program with microcode from 0x%08X (start %u) not reimplemented; skipped", microcode, start);
  }
  // The record's byte count is known only after the run.
  if (recorded) capture->calls[record_index].gif_bytes = static_cast<uint32_t>(gif.size() - before);
  last_start = start_left;
}

Vif1State& GetVif1State() {
  static std::unique_ptr<Vif1State> state = std::make_unique<Vif1State>();
  return *state;
}

void FeedVif1(const uint8_t* bytes, std::size_t count, uint32_t guest_address) {
  GetVif1State().Feed(bytes, count, guest_address);
}

// Both pointers are borrowed and must stay valid until replaced, as later feeds write through
// them. The registers and any unfinished payload carry over from the previous chain.
void BeginVif1Chain(GifByteList* gif_list, Vu1CallCapture* capture) {
  Vif1State& state = GetVif1State();
  state.gif_output = gif_list;
  state.capture = capture;
}

void InstallVifHandlers() {
  sce::VifHandlers handlers;
  handlers.begin_vif1_chain = &BeginVif1Chain;
  handlers.feed_vif1 = &FeedVif1;
  // Selects the overload that works on the process-wide VU0 state.
  handlers.run_vif0_dma = [](uint32_t tag_address) { return RunVif0Dma(tag_address); };
  sce::SetVifHandlers(handlers);
}

}  // namespace tavo::render::gs
