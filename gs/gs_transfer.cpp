// Host-to-local (IMAGE data) and local-to-local transfers, and the
// frame-buffer bookkeeping that follows them.
#include <algorithm>
#include <cstring>

#include "gs_state.h"

namespace tavo::render::gs {

// Takes the swizzled addresses of the top-left and bottom-right pixels and divides them by the
// page size, so first and last are both inclusive. Neither w nor h may be zero, because the
// unsigned x + w - 1 would then point outside the rectangle or wrap. The result is not clamped to
// local memory, so the loops that use it also test against kGsPageCount.
void GsState::PagesOfRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          uint32_t& first, uint32_t& last) const {
  first = SwizzleGsAddress(psm, bp, bw, x, y) / kGsPageBytes;
  last = SwizzleGsAddress(psm, bp, bw, x + w - 1, y + h - 1) / kGsPageBytes;
}

void GsState::StartTransfer() {
  const uint64_t bitblt = regs_[kRegBitbltbuf];
  const uint64_t trxpos = regs_[kRegTrxpos];
  const uint64_t trxreg = regs_[kRegTrxreg];
  const uint32_t sbp = static_cast<uint32_t>(bitblt & 0x3FFF);
  const uint32_t sbw = static_cast<uint32_t>((bitblt >> 16) & 0x3F);
  const uint32_t spsm = static_cast<uint32_t>((bitblt >> 24) & 0x3F);
  const uint32_t dbp = static_cast<uint32_t>((bitblt >> 32) & 0x3FFF);
  const uint32_t dbw = static_cast<uint32_t>((bitblt >> 48) & 0x3F);
  const uint32_t dpsm = static_cast<uint32_t>((bitblt >> 56) & 0x3F);
  const uint32_t ssax = static_cast<uint32_t>(trxpos & 0x7FF);
  const uint32_t ssay = static_cast<uint32_t>((trxpos >> 16) & 0x7FF);
  const uint32_t dsax = static_cast<uint32_t>((trxpos >> 32) & 0x7FF);
  const uint32_t dsay = static_cast<uint32_t>((trxpos >> 48) & 0x7FF);
  const uint32_t rrw = static_cast<uint32_t>(trxreg & 0xFFF);
  const uint32_t rrh = static_cast<uint32_t>((trxreg >> 32) & 0xFFF);
  const uint32_t xdir = static_cast<uint32_t>(regs_[kRegTrxdir] & 3);

  // Only directions 0 and 2 write local memory, so only they affect the page flags. Empty
  // rectangles stay out because PagesOfRect subtracts one from each size.
  if ((xdir == 0 || xdir == 2) && rrw != 0 && rrh != 0) {
    // The source is tested before the destination flags are cleared below. In the other order, a
    // copy whose source and destination share pages would hide its own stale read. The break makes
    // a transfer count at most once, however many drawn pages it touches.
    if (xdir == 2 && PsmBitsPerPixel(spsm) != 0) {
      uint32_t first = 0, last = 0;
      PagesOfRect(spsm, sbp, sbw, ssax, ssay, rrw, rrh, first, last);
      for (uint32_t page = first; page <= last && page < kGsPageCount; ++page) {
        if (drawn_pages_[page]) {
          ++stale_reads_;
          LogOnce("l2l-gpu",
                  "local->local transfer reads a frame buffer drawn on the GPU only (source block 0x%llx, PSM "
                  "0x%llx): it copies stale bytes",
                  sbp, spsm);
          break;
        }
      }
    }
    if (PsmBitsPerPixel(dpsm) != 0) {
      uint32_t first = 0, last = 0;
      PagesOfRect(dpsm, dbp, dbw, dsax, dsay, rrw, rrh, first, last);
      for (uint32_t page = first; page <= last && page < kGsPageCount; ++page) drawn_pages_[page] = false;
      drawn_valid_ = false;
      // Two page ranges overlap when each starts before the other ends. For a target at page 70
      // with 70 pages (70 to 139), a transfer over pages 139 to 145 hits it and one starting at
      // 140 does not. The 64-bit sum cannot wrap.
      for (const auto& [fbp, pages] : drawn_targets_)
        if (last >= fbp && first < static_cast<uint64_t>(fbp) + pages) {
          overwritten_targets_.insert(fbp);
          noted_valid_ = false;
        }
    }
  }

  // Progress is reset for every direction, so a new start abandons an unfinished upload together
  // with its held bytes.
  transfer_done_ = 0;
  pending_count_ = 0;
  // Only direction 0 waits for IMAGE data. A local-to-local copy completes inside this call.
  transfer_active_ = xdir == 0;
  // The rectangle is taken when TRXDIR is written: later BITBLTBUF, TRXPOS
  // or TRXREG writes do not change a transfer under way (nor the size of a
  // partial pixel held from its last chunk).
  transfer_ = TransferParams{dbp, dbw, dpsm, dsax, dsay, rrw, rrh};
  if (xdir == 1) {
    LogOnce("readback", "local->host transfer not supported", 0, 0);
  } else if (xdir == 2) {
    for (uint32_t i = 0; i < rrh; ++i)
      for (uint32_t j = 0; j < rrw; ++j)
        memory_.WritePixel(dpsm, dbp, dbw, dsax + j, dsay + i, memory_.ReadPixel(spsm, sbp, sbw, ssax + j, ssay + i));
  }
}

// Accepts one chunk of an upload that may arrive over many calls. transfer_done_ carries the pixel
// position between calls, and pending_ holds the bytes of a pixel cut by a chunk boundary.
void GsState::ImageData(const uint8_t* data, std::size_t size) {
  state_changed_ = true;
  if (!transfer_active_) {
    LogOnce("image-inactive", "IMAGE data without a host->local transfer (%llu bytes, ignored)", size, 0);
    return;
  }
  const auto [dbp, dbw, dpsm, dsax, dsay, rrw, rrh] = transfer_;
  const uint32_t bits = PsmBitsPerPixel(dpsm);
  if (bits == 0) {
    LogOnce("image-psm", "IMAGE transfer to unsupported PSM 0x%llx", dpsm, 0);
    return;
  }

  // Nothing written and nothing held means this is the first chunk. The old source of this block
  // is erased first, so it cannot survive when no side record matches the new data.
  if (transfer_done_ == 0 && pending_count_ == 0) {
    image_sources_.erase(dbp);
    if (list_base_ && !side_list_.empty()) {
      // Translates the position in the list back to a guest address. With a record at position
      // 0x100, length 0x40 and guest address 0x200000, offset 0x110 gives 0x200010. Data located
      // before list_base_ becomes a huge unsigned offset and matches no record.
      const uint64_t offset = static_cast<uint64_t>(data - list_base_);
      for (const GifSideRecord& record : side_list_) {
        if (offset >= record.position && offset < static_cast<uint64_t>(record.position) + record.length) {
          image_sources_[dbp] =
              ImageSource{static_cast<uint32_t>(record.guest_address + offset - record.position), rrw};
          break;
        }
      }
    }
  }

  const uint32_t total = rrw * rrh;
  // This is 0 for formats below eight bits per pixel, which therefore never hold a partial pixel.
  const uint32_t bytes_per_pixel = bits / 8;
  if (pending_count_ > 0) {
    // Completes the held pixel first. With 3-byte pixels, a 16-byte chunk leaves 1 byte, and the
    // next chunk gives up 2 before its own pixels begin.
    const std::size_t take = std::min<std::size_t>(bytes_per_pixel - pending_count_, size);
    std::memcpy(pending_.data() + pending_count_, data, take);
    pending_count_ += static_cast<uint32_t>(take);
    data += take;
    size -= take;
    if (pending_count_ < bytes_per_pixel) return;
    transfer_done_ =
        memory_.WriteTransfer(dbp, dbw, dpsm, dsax, dsay, rrw, rrh, transfer_done_, pending_.data(), bytes_per_pixel);
    pending_count_ = 0;
  }
  // The test also keeps the modulo from dividing by zero for formats below eight bits.
  if (bytes_per_pixel >= 1) {
    const std::size_t trailing = size % bytes_per_pixel;
    size -= trailing;
    std::memcpy(pending_.data(), data + size, trailing);
    pending_count_ = static_cast<uint32_t>(trailing);
  }
  transfer_done_ = memory_.WriteTransfer(dbp, dbw, dpsm, dsax, dsay, rrw, rrh, transfer_done_, data, size);
  // An empty rectangle has a total of 0, so its first chunk that gets this far ends the transfer.
  if (transfer_done_ >= total) {
    transfer_active_ = false;
    pending_count_ = 0;
  }
}

}  // namespace tavo::render::gs
