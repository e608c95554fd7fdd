// CLUT loads, palettes, texture decoding and the decode caches. A cached
// texture stays valid exactly as long as the versions of the local-memory
// blocks it was decoded from are unchanged.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "gs_pixel.h"
#include "gs_state.h"

namespace tavo::render::gs {
namespace {

// Loads CLUTs from local memory into a 512-entry buffer, turns that buffer into palettes and
// decodes texel ranges into RGBA8 pixels or GPU decode requests. LoadClut must run before the
// draws that use its entries, because DecodeTexture hashes the current buffer and DecodePalette
// reads it. Both sides share a change counter, so the hash is computed again only after a load
// that may have changed entries. DecodeTexture tries the last decode, then the cache map, and only
// then builds a new object, reusing a stale one's pixels where it can.
constexpr std::size_t kTextureCacheMaxEntries = 4096;
constexpr uint64_t kTextureCacheMaxBytes = 268435456;

// Ids start at 1, which leaves the default 0 of DecodedTexture for an object that was never
// numbered.
std::atomic<uint64_t> g_next_texture_id{1};

bool IsEightBit(uint32_t psm) { return psm == kPsmT8 || psm == kPsmT8H; }
// A format that passes neither this test nor IsEightBit takes no palette here: LoadClut returns
// for it and DecodeTexture leaves the CLUT hash at 0.
bool IsFourBit(uint32_t psm) { return psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH; }

// CSA as the 4-bit CLUT offset: 16 entries per step, 16 steps for a 32-bit
// CLUT, 32 for a 16-bit one.
uint32_t ClutOffsetSteps(uint32_t csa, bool sixteen_bit) { return sixteen_bit ? csa : (csa & 15); }

}  // namespace

// Xor then multiply, in the manner of FNV-1a but taking a whole 32-bit entry per step. The result
// depends on the order of the entries, and n = 0 returns the starting value.
uint64_t HashClut(const uint32_t* entries, std::size_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ entries[i]) * 0x100000001B3ull;
  return h;
}

// Applies the CLUT load control in the top three bits of TEX0, then fills clut_ from a drawn
// target, a palette slot or local memory. Any path that rewrites clut_ must also raise
// clut_change_counter_, or DecodeTexture would go on using the hash of the old entries.
void GsState::LoadClut(uint64_t tex0) {
  const uint32_t cld = static_cast<uint32_t>(tex0 >> 61);
  const uint32_t cbp = static_cast<uint32_t>((tex0 >> 37) & 0x3FFF);
  const uint32_t cpsm = static_cast<uint32_t>((tex0 >> 51) & 0xF);
  const uint32_t csm = static_cast<uint32_t>((tex0 >> 55) & 1);
  const uint32_t csa = static_cast<uint32_t>((tex0 >> 56) & 0x1F);
  const uint32_t psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);

  switch (cld) {
    case 1:
      break;
    case 2:
      cbp0_ = cbp;
      break;
    case 3:
      cbp1_ = cbp;
      break;
    case 4:
      // Modes 4 and 5 load only when CBP differs from the base remembered in their own register;
      // modes 2 and 3 remember the base and load regardless.
      if (cbp == cbp0_) return;
      cbp0_ = cbp;
      break;
    case 5:
      if (cbp == cbp1_) return;
      cbp1_ = cbp;
      break;
    // Values 0, 6 and 7 leave the CLUT buffer as it is.
    default:
      return;
  }
  if (csm) {
    ++clut_change_counter_;
    raw_cluts_[0].valid = false;
    LogOnce("clut-csm2", "CLUT storage mode CSM2 not implemented", 0, 0);
    return;
  }
  const uint32_t format = cpsm == kPsmCt16S ? kPsmCt16S : ((cpsm & 2) ? kPsmCt16 : kPsmCt32);
  const bool eight = IsEightBit(psm);
  if (!eight && !IsFourBit(psm)) return;
  // Reset before the unchanged-bytes return further down, so that a load from memory never keeps
  // the base of an earlier GPU palette.
  clut_from_gpu_base_ = -1;

  // CBP counts 256-byte blocks and a page has 32 of them, so CBP 0x1A40 lies in page 0xD2.
  const uint32_t page = cbp / 32;
  if (eight && format == kPsmCt32 && cbp % 4 == 0 && drawn_targets_.count(page) && !overwritten_targets_.count(page)) {
    ++clut_change_counter_;
    clut_from_gpu_base_ = static_cast<int32_t>(cbp);
    // clut_ no longer matches any bytes remembered from memory. Without this, a later load of
    // unchanged bytes would return early and leave the index ramp in place.
    for (RawClut& raw : raw_cluts_) raw.valid = false;
    // Each entry holds its own index, so the palette made from it carries the index in the red
    // byte instead of a colour. clut_from_gpu_base_ tells where the colours are.
    for (uint32_t i = 0; i < 256; ++i) clut_[i] = i;
    return;
  }
  if (drawn_pages_[page % kGsPageCount]) {
    ++stale_reads_;
    LogOnce("clut-gpu", "CLUT loaded from a frame buffer drawn on the GPU only (CBP 0x%llx, CPSM 0x%llx): stale entries",
            cbp, cpsm);
  }

  // Bytes to compare and remember: 256 entries of 4 or 2 bytes for an 8-bit texture. A 4-bit load
  // reads an 8 x 2 pixel area, which lies in the first 64 bytes of the block for the 16-bit
  // formats as well.
  const uint32_t length = eight ? (format == kPsmCt32 ? 1024 : 512) : 64;
  // Slots 0 to 31 remember 4-bit loads by their CSA position in clut_, and slot 32 remembers the
  // 8-bit load.
  const uint32_t entry = eight ? 32 : (format == kPsmCt32 ? (csa & 15) : (csa & 31));
  const uint64_t start = static_cast<uint64_t>(cbp) * 256;
  // A CBP near the end of memory can make the span run past it. Such a load skips the byte compare
  // and the palette slots and goes through ReadPixel each time.
  const bool in_range = start + length <= kGsMemoryBytes;
  const uint8_t* source = memory_.Bytes() + start;  // only read when in range
  RawClut& raw = raw_cluts_[entry];
  // The same bytes are already expanded in clut_. Returning without raising the counter keeps the
  // cached CLUT hash valid, which matters for games that reload one CLUT before every draw.
  if (in_range && raw.valid && raw.cbp == cbp && raw.format == format && raw.length == length &&
      std::memcmp(raw.bytes.data(), source, length) == 0)
    return;

  ++clut_change_counter_;
  if (eight) {
    // A 256-entry load overwrites the area of the 4-bit slots, so none of them may claim to be
    // loaded any longer. In the other direction, a 16-entry load breaks only the 8-bit record and
    // its own slot, which is refilled below.
    for (RawClut& r : raw_cluts_) r.valid = false;
  } else {
    raw_cluts_[32].valid = false;
  }
  raw.valid = in_range;
  raw.cbp = cbp;
  raw.format = format;
  raw.length = length;
  if (in_range) std::memcpy(raw.bytes.data(), source, length);

  if (eight) {
    // Must equal the tag DecodeTexture builds for an 8-bit texture: CPSM from bit 16, bit 12 set,
    // offset 0. Then the hash stored here is found there without hashing 256 entries again.
    const int64_t tag = static_cast<int64_t>(cpsm) * 65536 + 4096;
    if (in_range) {
      for (PaletteSlot& slot : palette_slots_) {
        if (slot.raw.valid && slot.raw.cbp == cbp && slot.raw.format == format && slot.raw.length == length &&
            std::memcmp(slot.raw.bytes.data(), raw.bytes.data(), length) == 0) {
          // These raw bytes were expanded before, so the entries and their hash are copied and the
          // 256 pixel reads are skipped.
          std::copy(slot.entries.begin(), slot.entries.end(), clut_.begin());
          slot.stamp = ++palette_use_counter_;
          cached_clut_counter_ = clut_change_counter_;
          cached_clut_tag_ = tag;
          cached_clut_hash_ = slot.hash;
          return;
        }
      }
    }
    for (uint32_t i = 0; i < 256; ++i) {
      // The CSM1 arrangement of a 16 x 16 CLUT: index bits 3 and 4 swapped.
      const uint32_t j = (i & ~0x18u) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
      clut_[i] = memory_.ReadPixel(format, cbp, 1, j % 16, j / 16);
    }
    if (in_range) {
      // Replaces the least recently used slot. Slots never filled have stamp 0 and so are taken
      // first, lowest index first.
      PaletteSlot* victim = &palette_slots_[0];
      for (PaletteSlot& slot : palette_slots_)
        if (slot.stamp < victim->stamp) victim = &slot;
      victim->raw = raw;
      std::copy(clut_.begin(), clut_.begin() + 256, victim->entries.begin());
      // The same formula as in DecodeTexture. If the two differed, one palette would produce two
      // cache keys.
      victim->hash = HashClut(clut_.data(), 256) ^ cpsm;
      victim->stamp = ++palette_use_counter_;
      cached_clut_counter_ = clut_change_counter_;
      cached_clut_tag_ = tag;
      cached_clut_hash_ = victim->hash;
    }
    return;
  }
  const uint32_t steps = ClutOffsetSteps(csa, format != kPsmCt32);
  // CSA 17 with a 16-bit CLUT fills entries 272 to 287; the highest step, 31, ends at entry 511.
  for (uint32_t i = 0; i < 16; ++i) clut_[(steps * 16 + i) % 512] = memory_.ReadPixel(format, cbp, 1, i % 8, i / 8);
}

// Expands the draw's part of clut_ to RGBA8, using TEXA for 16-bit entries. It reads the buffer as
// it is now, so it has to run before another CLUT load replaces the entries.
std::shared_ptr<const Palette> GsState::DecodePalette(const DrawRecord& draw) {
  const uint64_t tex0 = draw.tex0;
  const uint32_t psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);
  const uint32_t cpsm = static_cast<uint32_t>((tex0 >> 51) & 0xF);
  const uint32_t csa = static_cast<uint32_t>((tex0 >> 56) & 0x1F);
  const bool sixteen = (cpsm & 2) != 0;
  const TexaFields texa = SplitTexa(draw.texa);
  auto palette = std::make_shared<Palette>();
  // Entries 16 to 255 of a 4-bit palette stay zero, so the whole-array comparison below gives a
  // defined result.
  palette->fill(0);
  const uint32_t count = IsFourBit(psm) ? 16 : 256;
  const uint32_t offset = IsFourBit(psm) ? ClutOffsetSteps(csa, sixteen) * 16 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t raw = clut_[(offset + i) % 512];
    (*palette)[i] = sixteen ? ExpandCt16(raw, texa) : raw;
  }
  // Draw states compare palettes by identity. Handing out the earlier object for equal contents
  // lets such draws still count as the same state.
  if (last_palette_ && *last_palette_ == *palette) return last_palette_;
  last_palette_ = palette;
  return palette;
}

// Decodes a w x rows part of one source rectangle into its place in the pixel buffer. x and y are
// texture coordinates not below rect.x and rect.y, and texture.pixels must already have its full
// size.
void GsState::DecodeRows(DecodedTexture& texture, const TextureSourceRect& rect, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t rows) {
  const uint32_t psm = texture.psm;
  const TexaFields texa{texture.texa & 0xFF, (texture.texa >> 16) & 0xFF, ((texture.texa >> 15) & 1) != 0};
  const std::size_t stride = texture.buffer_width;
  // For a level placed at (64, 32) with its source at (0, 0), texel (8, 8) lands at column 72 of
  // row 40.
  uint32_t* out = texture.pixels.data() + static_cast<std::size_t>(rect.dest_y + y - rect.y) * stride +
                  (rect.dest_x + x - rect.x);
  // Converts in place: ReadRect has first written the raw values to the same rows.
  const auto convert_rows = [&](auto convert) {
    for (uint32_t r = 0; r < rows; ++r) {
      uint32_t* line = out + r * stride;
      for (uint32_t i = 0; i < w; ++i) line[i] = convert(line[i]);
    }
  };
  switch (psm) {
    case kPsmCt32:
      memory_.ReadRect(psm, rect.tbp, rect.tbw, x, y, w, rows, out, stride);
      return;
    case kPsmCt24:
      memory_.ReadRect(psm, rect.tbp, rect.tbw, x, y, w, rows, out, stride);
      convert_rows([&texa](uint32_t v) { return ExpandCt24(v, texa); });
      return;
    case kPsmCt16:
    case kPsmCt16S:
      memory_.ReadRect(psm, rect.tbp, rect.tbw, x, y, w, rows, out, stride);
      convert_rows([&texa](uint32_t v) { return ExpandCt16(v, texa); });
      return;
    case kPsmT8:
    case kPsmT8H:
    case kPsmT4:
    case kPsmT4HL:
    case kPsmT4HH:
      // The palette lookup happens inside the block reader.
      if (texture.palette) {
        memory_.ReadRect(psm, rect.tbp, rect.tbw, x, y, w, rows, out, stride, texture.palette->data());
        return;
      }
      break;
    default:  // depth formats
      break;
  }
  // Reached for indexed formats without a palette and for formats not handled above. The rows are
  // cleared because a buffer taken from a stale decode may hold old texels.
  for (uint32_t r = 0; r < rows; ++r) std::fill_n(out + r * stride, w, 0u);
}

// Returns the decode of the texel range the vertices need, or null for an unsupported format. The
// result is shared with the cache and with earlier callers, so it must be treated as read-only.
std::shared_ptr<const DecodedTexture> GsState::DecodeTexture(const DrawRecord& draw, const VertexRecord* vertices,
                                                             int n) {
  const uint64_t tex0 = draw.tex0;
  const uint32_t psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);
  const uint32_t bits = PsmBitsPerPixel(psm);
  if (bits == 0) {
    LogOnce("tex-psm", "texture PSM 0x%llx not supported", psm, 0);
    return nullptr;
  }
  const TexelRange range = ComputeTexelRange(draw, vertices, n);

  // CLUT hash.
  uint64_t clut_hash = 0;
  const bool paletted = IsEightBit(psm) || IsFourBit(psm);
  const uint32_t cpsm = static_cast<uint32_t>((tex0 >> 51) & 0xF);
  if (paletted) {
    const uint32_t csa = static_cast<uint32_t>((tex0 >> 56) & 0x1F);
    const uint32_t offset = IsEightBit(psm) ? 0 : ClutOffsetSteps(csa, (cpsm & 2) != 0) * 16;
    // Names which part of clut_ was hashed and in which format. With the change counter it decides
    // whether the cached hash still applies, so two draws that differ only in CSA do not share
    // one.
    const int64_t tag = (IsEightBit(psm) ? (1 << 12) : 0) | static_cast<int64_t>(cpsm) << 16 | offset;
    if (cached_clut_counter_ == clut_change_counter_ && cached_clut_tag_ == tag) {
      clut_hash = cached_clut_hash_;
    } else {
      clut_hash = cpsm ^ HashClut(clut_.data() + offset, IsEightBit(psm) ? 256 : 16);
      cached_clut_counter_ = clut_change_counter_;
      cached_clut_tag_ = tag;
      cached_clut_hash_ = clut_hash;
    }
  }

  // Mip levels: the key first, so that a cached decode is found without
  // listing the source rectangles.
  const uint32_t width = 1u << std::min<uint32_t>((tex0 >> 26) & 0xF, 10);
  const uint32_t height = 1u << std::min<uint32_t>((tex0 >> 30) & 0xF, 10);
  const uint64_t tex1 = draw.tex1;
  const uint32_t mmin = (tex1 >> 6) & 7;
  const uint32_t mxl = (tex1 >> 2) & 7;
  const bool mipmapped = mmin >= 2 && mmin <= 5 && mxl != 0;
  // Bits 2 to 9 of TEX1 cover the level count, the filters and the address mode; the LOD bias
  // above them does not affect the pixels. Without mipmapping the part is 0, so stray MIPTBP
  // values do not split the cache.
  const uint64_t mip_key = mipmapped ? (tex1 & 0x3FC) ^ draw.miptbp2 * 131 ^ draw.miptbp1 * 31 : 0;
  const int32_t range_width = range.right - range.left;
  const uint32_t range_height = static_cast<uint32_t>(range.bottom - range.top);

  // The load control in bits 61 to 63 is masked out: it says when to load a CLUT, not what the
  // texels look like. The CLUT contents enter through the hash instead.
  const TextureKey key{tex0 & ~(7ull << 61), mip_key ^ draw.texa * 31 ^ clut_hash, range.left, range.top,
                       range.right, range.bottom};
  const uint64_t counter = memory_.ChangeCounter();
  // No local memory has changed since the last decode and the key is equal, so neither the map
  // lookup nor the block versions are needed.
  if (last_decode_valid_ && last_decode_version_ == counter && last_decode_key_ == key) return last_decode_;

  auto hit = texture_cache_.find(key);
  if (hit != texture_cache_.end()) {
    TextureEntry& entry = hit->second;
    if (entry.memory_version != counter) {
      // Memory changed somewhere, but perhaps not under this texture. If every block version still
      // matches, the entry is stamped with the current counter, so the next lookup needs one
      // comparison. If not, the entry serves below as the stale decode.
      bool same = true;
      for (std::size_t i = 0; i < entry.addresses.size() && same; ++i)
        same = memory_.BlockVersion(entry.addresses[i] / kGsBlockBytes) == entry.versions[i];
      if (same) entry.memory_version = counter;
    }
    if (entry.memory_version == counter) {
      last_decode_valid_ = true;
      last_decode_key_ = key;
      last_decode_version_ = counter;
      last_decode_ = entry.texture;
      return entry.texture;
    }
  }

  std::vector<TextureSourceRect> sources;
  sources.push_back(TextureSourceRect{static_cast<uint32_t>(tex0 & 0x3FFF), static_cast<uint32_t>((tex0 >> 14) & 0x3F),
                                      static_cast<uint32_t>(range.left), static_cast<uint32_t>(range.top),
                                      static_cast<uint32_t>(range_width), range_height, 0, 0});
  uint32_t levels = 0;
  uint32_t mip_heights = 0;
  if (mipmapped) {
    levels = std::min<uint32_t>(mxl, 6);
    const bool mtba = (tex1 >> 9) & 1;
    if (mtba) levels = std::min<uint32_t>(levels, 3);
    uint32_t tbp = sources[0].tbp, tbw = sources[0].tbw;
    uint32_t prev_w = width, prev_h = height;
    for (uint32_t i = 1; i <= levels; ++i) {
      if (mtba) {
        // Each level follows the previous one directly. Sizes are in 2048-bit blocks: a 64 x 64
        // level at 8 bits takes 16 blocks and the 32 x 32 level after it takes 4. Levels smaller
        // than a block still advance by one.
        tbp = tbp + std::max<uint32_t>(1, prev_w * prev_h * bits / 2048);
        tbw = std::max<uint32_t>(1, tbw / 2);
      } else {
        const uint64_t reg = i <= 3 ? draw.miptbp1 : draw.miptbp2;
        // Each register packs three levels of 20 bits, a 14-bit base and a 6-bit width. Level 5
        // has k = 1 in MIPTBP2: base from bit 20, width from bit 34.
        const uint32_t k = (i - 1) % 3;
        tbp = static_cast<uint32_t>((reg >> (20 * k)) & 0x3FFF);
        tbw = static_cast<uint32_t>((reg >> (20 * k + 14)) & 0x3F);
      }
      const uint32_t w = std::max<uint32_t>(1, width >> i);
      const uint32_t h = std::max<uint32_t>(1, height >> i);
      // Mip levels are decoded whole, not cut to the range, and stacked in a column to the right
      // of level 0. A 64 x 64 range with levels of 32 and 16 puts them at (64, 0) and (64, 32) of
      // a 96 x 64 buffer.
      sources.push_back(TextureSourceRect{tbp, tbw, 0, 0, w, h, static_cast<uint32_t>(range_width), mip_heights});
      mip_heights += h;
      prev_w = w;
      prev_h = h;
    }
  }

  auto texture = std::make_shared<DecodedTexture>();
  texture->id = g_next_texture_id.fetch_add(1);
  texture->left = range.left;
  texture->top = range.top;
  texture->range_width = range_width;
  texture->range_height = range_height;
  texture->mip_levels = levels;
  texture->buffer_width = static_cast<uint32_t>(range_width) + (levels ? sources[1].w : 0);
  texture->buffer_height = std::max(range_height, mip_heights);
  texture->texture_width = width;
  texture->texture_height = height;
  texture->psm = psm;
  const TexaFields texa = SplitTexa(draw.texa);
  // DecodeRows unpacks this same layout, so the two must change together.
  texture->texa = texa.ta0 | (texa.aem ? 0x8000u : 0u) | texa.ta1 << 16;
  if (paletted) texture->palette = DecodePalette(draw);
  texture->sources = sources;

  std::vector<GsRect> rects;
  for (const TextureSourceRect& s : sources) rects.push_back(GsRect{s.tbp, s.tbw, s.x, s.y, s.w, s.h});
  std::vector<uint32_t> addresses, versions;
  memory_.CollectRectBlocks(psm, rects, addresses, versions);

  // Points into the map, so it may not be used after the clear or the store at the end.
  const TextureEntry* stale = hit != texture_cache_.end() ? &hit->second : nullptr;
  if (decode_mode_ == 0 || decode_mode_ == 2) {
    const std::size_t pixel_count = static_cast<std::size_t>(texture->buffer_width) * texture->buffer_height;
    // The same buffer size and the same level rectangles in it: the key is
    // partly a hash, so a stale decode under it can hold other mip levels.
    const auto same_place = [](const TextureSourceRect& a, const TextureSourceRect& b) {
      return a.w == b.w && a.h == b.h && a.dest_x == b.dest_x && a.dest_y == b.dest_y;
    };
    const bool same_shape = stale && stale->texture && stale->texture->pixels.size() == pixel_count &&
                            stale->texture->buffer_width == texture->buffer_width &&
                            std::equal(sources.begin(), sources.end(), stale->texture->sources.begin(),
                                       stale->texture->sources.end(), same_place);
    bool partial = false;
    if (same_shape && stale->versions.size() == versions.size()) {
      std::size_t changed = 0;
      for (std::size_t i = 0; i < versions.size(); ++i) changed += stale->versions[i] != versions[i];
      // Up to half of the blocks may differ for a partial decode: with 16 blocks, 8 changed ones
      // are decoded singly, while 9 lead to a full decode.
      partial = changed * 2 <= versions.size();
    }
    // The stale decode leaves the cache below. When nothing else holds it
    // (no draw, update or caller; all of them live on this thread), it is
    // gone once this decode is stored, and its pixels are taken over instead
    // of copied or allocated and cleared again: nobody sees them change.
    const bool take_stale =
        same_shape && stale->texture.use_count() == 1 + static_cast<long>(last_decode_ == stale->texture);
    if (take_stale) texture->pixels = std::move(std::const_pointer_cast<DecodedTexture>(stale->texture)->pixels);
    if (partial) {
      if (!take_stale) texture->pixels = stale->texture->pixels;  // starts from the stale decode, not from zeros
      const uint32_t bw_px = PsmBlockWidth(psm), bh_px = PsmBlockHeight(psm);
      // index runs over the blocks of all rectangles and must follow the order in which
      // CollectRectBlocks listed them, or versions would be compared for the wrong blocks.
      std::size_t index = 0;
      for (const TextureSourceRect& s : sources) {
        for (uint32_t row = s.y / bh_px * bh_px; row < s.y + s.h; row += bh_px) {
          for (uint32_t col = s.x / bw_px * bw_px; col < s.x + s.w; col += bw_px, ++index) {
            if (stale->versions[index] == versions[index]) continue;
            // Blocks on the edge are clipped to the rectangle. With 8 x 8 blocks and s.x = 10, the
            // first column starts at 8 and only texels 10 to 15 are decoded.
            const uint32_t x0 = std::max(col, s.x), x1 = std::min(col + bw_px, s.x + s.w);
            const uint32_t y0 = std::max(row, s.y), y1 = std::min(row + bh_px, s.y + s.h);
            DecodeRows(*texture, s, x0, y0, x1 - x0, y1 - y0);
          }
        }
      }
    } else {
      // Zeros where mip levels leave the buffer unused; pixels taken over
      // have them already, from a decode of the same levels.
      if (!take_stale) texture->pixels.resize(pixel_count);
      for (const TextureSourceRect& s : sources) DecodeRows(*texture, s, s.x, s.y, s.w, s.h);
    }
  }
  if (decode_mode_ == 1 || decode_mode_ == 2) {
    if (memory_.HasDirtyBlocks()) {
      bool touches = false;
      for (uint32_t address : addresses)
        if (memory_.IsBlockDirty(address / kGsBlockBytes)) {
          touches = true;
          break;
        }
      // Only a dirty block under this texture forces an upload, but then all dirty blocks go
      // along, since TakeDirtyBlocks hands over the whole set.
      if (touches) {
        MemoryUpdate blocks;
        blocks.blocks = memory_.TakeDirtyBlocks();
        // The bytes are copied now, so later writes to local memory do not alter what this update
        // carries.
        blocks.bytes.resize(blocks.blocks.size() * kGsBlockBytes);
        for (std::size_t i = 0; i < blocks.blocks.size(); ++i)
          std::memcpy(blocks.bytes.data() + i * kGsBlockBytes,
                      memory_.Bytes() + static_cast<std::size_t>(blocks.blocks[i]) * kGsBlockBytes, kGsBlockBytes);
        memory_updates_.push_back(std::move(blocks));
      }
    }
    // Queued after the blocks: updates are applied in order, and the decode has to see the new
    // memory contents.
    MemoryUpdate request;
    request.texture = texture;
    memory_updates_.push_back(std::move(request));
  }

  // The replaced entry's size is taken off before the limit test and before the store overwrites
  // it; otherwise the total would count this key twice.
  if (stale) {
    texture_cache_bytes_ -= static_cast<uint64_t>(stale->texture ? stale->texture->buffer_width : 0) *
                            (stale->texture ? stale->texture->buffer_height : 0) * 4;
  }
  // Tested before the insertion, so the cache can pass a limit by one texture. It is then emptied
  // as a whole, while textures still referenced by draws live on through their shared pointers.
  if (texture_cache_.size() > kTextureCacheMaxEntries || texture_cache_bytes_ > kTextureCacheMaxBytes) {
    texture_cache_.clear();
    texture_cache_bytes_ = 0;
  }
  TextureEntry& entry = texture_cache_[key];
  entry.texture = texture;
  entry.addresses = std::move(addresses);
  entry.versions = std::move(versions);
  entry.memory_version = counter;
  // Counts the buffer size in GPU-only mode too, where pixels is empty, which keeps it in step
  // with the subtraction above.
  texture_cache_bytes_ += static_cast<uint64_t>(texture->buffer_width) * texture->buffer_height * 4;

  last_decode_valid_ = true;
  last_decode_key_ = key;
  last_decode_version_ = counter;
  // Drops the reference to the previous decode, which may be the one whose pixels were moved out.
  last_decode_ = texture;
  return texture;
}

}  // namespace tavo::render::gs
