/*
 * Writes constants to the fixed guest addresses where the maths code looks for them. Each Write
 * function fills its own block through GuestMemory, which must be ready before the call.
 * WriteCameraRotationTables builds on two of the others and adds the angle limits.
 */
#include "guest_math_tables.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

#include "guest_memory.h"

namespace tavo::test {
namespace {

void U32(std::uint32_t a, std::uint32_t v) { guest::GuestMemory::Instance().Write(a, &v, 4); }
void F32(std::uint32_t a, float v) { guest::GuestMemory::Instance().Write(a, &v, 4); }
// exchange hands U32 the current address and moves a on by 4, so the words land one after another.
void Words(std::uint32_t a, std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t w : words) U32(std::exchange(a, a + 4), w);
}

// 2/pi in 8-bit digits, enough for every float argument.
const std::uint8_t kTwoOverPiDigits[] = {
    0xA2, 0xF9, 0x83, 0x6E, 0x4E, 0x44, 0x15, 0x29, 0xFC, 0x27, 0x57, 0xD1, 0xF5, 0x34, 0xDD, 0xC0, 0xDB, 0x62,
    0x95, 0x99, 0x3C, 0x43, 0x90, 0x41, 0xFE, 0x51, 0x63, 0xAB, 0xDE, 0xBB, 0xC5, 0x61, 0xB7, 0x24, 0x6E, 0x3A,
    0x42, 0x4D, 0xD2, 0xE0, 0x06, 0x49, 0x2E, 0xEA, 0x09, 0xD1, 0x92, 0x1C, 0xFE, 0x1D, 0xEB, 0x1C, 0xB1, 0x29,
    0xA7, 0x3E, 0xE8, 0x82, 0x35, 0xF5, 0x2E, 0xBB, 0x44, 0x84, 0xE9, 0x9C, 0x70, 0x26, 0xB4, 0x5F, 0x7E, 0x41};

}  // namespace

void WriteGuestMathTables(std::uint32_t reent_record) {
  U32(0x401D74, reent_record);
  U32(0x40CA0C, 0);  // error handling on
  F32(0x40C4F0, 1.0f);
  F32(0x40C4F4, 1.5f);
  U32(0x40C4F8, 0);
  U32(0x40C4FC, 0x3F15C000);
  U32(0x40C500, 0);
  U32(0x40C504, 0x35D1CFDC);
  U32(0x40C574, 0x7F7FFFFFu);
  // Negative zero has only its sign bit set, so this word is 0x80000000, not 0.
  F32(0x40C4DC, -0.0f);
  // Each 8-bit digit gets a 32-bit word of its own: digit 1 goes to 0x40C57C. The sizeof is a
  // digit count only because the elements are single bytes.
  for (std::uint32_t i = 0; i < sizeof kTwoOverPiDigits; ++i) U32(0x40C578 + 4 * i, kTwoOverPiDigits[i]);
  Words(0x40C960, {4, 7, 9});
  Words(0x40C970, {0x3FC90000, 0x39F00000, 0x37DA0000, 0x33A20000, 0x2E840000, 0x2B500000, 0x27C20000, 0x22D00000,
                   0x1FC40000, 0x1BC60000, 0x17440000});
  // Entry n - 1 holds n * pi/2 as float bits with the low 8 cleared: for n = 1, 0x3FC90FDB becomes
  // 0x3FC90F00.
  for (std::uint32_t n = 1; n <= 32; ++n)
    U32(0x40C890 + 4 * (n - 1), std::bit_cast<std::uint32_t>(static_cast<float>(n * M_PI / 2)) & 0xFFFFFF00u);
  const float tan_t[13] = {3.3333334327e-01f, 1.3333334029e-01f, 5.3968254477e-02f, 2.1869488060e-02f,
                           8.8632395491e-03f, 3.5920790397e-03f, 1.4562094584e-03f, 5.8804126456e-04f,
                           2.4646313977e-04f, 7.8179444245e-05f, 7.1407252108e-05f, -1.8558637748e-05f,
                           2.5907305826e-05f};
  for (std::uint32_t i = 0; i < 13; ++i) F32(0x40C9D8 + 4 * i, tan_t[i]);
  const float atanhi[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
  const float atanlo[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
  const float at[11] = {3.3333334327e-01f, -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                        9.0908870101e-02f, -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                        4.9768779427e-02f, -3.6531571299e-02f, 1.6285819933e-02f};
  // The two tables belong together by index: atanhi has the rounded angle and atanlo the small
  // rest that a float cannot hold.
  for (std::uint32_t i = 0; i < 4; ++i) {
    F32(0x40CA20 + 4 * i, atanhi[i]);
    F32(0x40CA30 + 4 * i, atanlo[i]);
  }
  for (std::uint32_t i = 0; i < 11; ++i) F32(0x40CA40 + 4 * i, at[i]);
  U32(reent_record, 0);
}

// The highest power comes first: 1/9!, -1/7!, 1/5!, -1/3!. The x term has the factor 1 and is not
// in the table.
void WriteVu0SineCoefficients() {
  F32(0x3FAB90, 1.0f / 362880.0f);
  F32(0x3FAB94, -1.0f / 5040.0f);
  F32(0x3FAB98, 1.0f / 120.0f);
  F32(0x3FAB9C, -1.0f / 6.0f);
}

// Uses the same four addresses as WriteVu0SineCoefficients, so the one called last takes effect.
void WriteFittedVu0SineCoefficients() {
  Words(0x3FAB90, {0x362EE497, 0xB94FB7F2, 0x3C088762, 0xBE2AAAA5});
}

// Each step divides the previous coefficient by the next two factors and flips the sign: the sine
// goes -1/6, 1/120, the cosine -1/2, 1/24. The lowest power comes first, the reverse of the VU0
// table. The running values stay in double, so float rounding does not build up.
void WriteSeriesCoefficients() {
  double fs = 1.0, fc = 1.0;
  for (std::uint32_t k = 0; k < 8; ++k) {
    fs *= -1.0 / static_cast<double>((2 * k + 2) * (2 * k + 3));
    fc *= -1.0 / static_cast<double>((2 * k + 1) * (2 * k + 2));
    F32(0x2A15E0 + 4 * k, static_cast<float>(fs));
    F32(0x2A1600 + 4 * k, static_cast<float>(fc));
  }
}

void WriteCameraRotationTables(std::uint32_t reent_record) {
  WriteGuestMathTables(reent_record);
  WriteFittedVu0SineCoefficients();
  constexpr float kPi = std::numbers::pi_v<float>;
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    // Each axis takes 16 bytes: the upper limit and its 2 pi step, then the lower limit and its
    // step. The third axis starts at 0x40DA34.
    const std::uint32_t at = 0x40DA14u + 16 * axis;
    guest::StoreF32(at, kPi);
    guest::StoreF32(at + 4, 2 * kPi);
    guest::StoreF32(at + 8, -kPi);
    guest::StoreF32(at + 12, 2 * kPi);
  }
}

}  // namespace tavo::test
