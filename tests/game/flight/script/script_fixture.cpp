/*
 * Points the guest's global pointers at fixed test blocks and lays out eight units, so that event
 * scripts run on known memory; SetUp has to come before Run.
 */
#include "script_fixture.h"

#include "flight/event_scripts.h"

namespace tavo::test {

void ScriptFixture::SetUp() {
  GuestMemoryFixture::SetUp();
  WriteU32(0x4104A8, kMainContext);
  WriteU32(0x4104A4, kMissionContext);
  WriteU32(0x4104C4, kWorkArea);
  WriteU32(0x4104F0, kDef);
  WriteU32(0x4104F4, kState);
  WriteU32(0x4104F8, kTable);
  SetStep(11);
  // The mission layout's spawn records (table word +4): no unit counts an event.
  WriteU32(0x4104CC, 0x4C8000);
  WriteU32(0x4C8004, 0x4C9000);
  for (std::uint32_t n = 0; n < kUnits; ++n) {
    WriteU32(0x2A1F70 + 4 * n, Unit(n));
    WriteU32(Unit(n) + 68, Block(n));
    WriteU8(Unit(n) + 85, static_cast<std::uint8_t>(n));
    // Byte +23 of a 24-byte spawn record is the event number, with 0xFF for none.
    WriteU8(0x4C9000 + 24 * n + 23, 0xFF);
  }
}

void ScriptFixture::Run(const ScriptCode& code) {
  WriteScript(kScript, code);
  game::RunMissionEvents(kScript);
}

}  // namespace tavo::test
