// A CD drive for the game's disc loader in tests: synthetic sectors and file
// locations the test writes itself, every library call recorded, and knobs
// for a drive that is not ready, fails reads, never finishes a read or
// refuses to break one off. It answers the busy poll like the library: once
// busy after each read, then idle.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavo::test {

struct FakeCdRead {
  std::uint32_t lsn = 0, count = 0, destination = 0;
  bool to_iop = false;
};

struct FakeCdDrive {
  std::map<std::uint32_t, std::vector<std::uint8_t>> sectors;  // LSN -> up to 2048 bytes
  std::map<std::string, std::uint32_t> files;                  // path -> location
  std::int32_t ready_answer = 2;
  std::int32_t disc_type = 20;       // a PS2 DVD
  std::int32_t last_ready_mode = -1;  // the mode arguments of the last readiness ask and poll
  std::int32_t last_poll_mode = -1;
  std::uint8_t toc_byte17 = 0x42;    // byte 17 of the disc's table of contents (BCD)
  std::int32_t break_answer = 1;
  bool fail_reads = false;
  bool never_finishes = false;  // the poll answers busy until a read is broken off
  std::vector<FakeCdRead> reads;
  int breaks = 0;
  int polls = 0;
  bool pending_done = false;
  bool stuck = false;

  // Installs this drive into the loader; the destructor puts the library back.
  FakeCdDrive();
  ~FakeCdDrive();
  FakeCdDrive(const FakeCdDrive&) = delete;
  FakeCdDrive& operator=(const FakeCdDrive&) = delete;

  // Bytes from `lsn` on, sector by sector.
  void PutBytes(std::uint32_t lsn, const std::vector<std::uint8_t>& bytes);
};

}  // namespace tavo::test
