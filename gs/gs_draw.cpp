// Draw records from primitives (the vertex kicks, and the common case of a
// primitive extending the open draw, are in gs_state.cpp), texel ranges, the
// frame-buffer bookkeeping of GPU draws and the CPU copy of simple sprites.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gs_pixel.h"
#include "gs_state.h"
#include "session_log.h"

namespace tavo::render::gs {
namespace {

// These formats store indices, so their texels need a palette before they are colours.
bool IsPalettedPsm(uint32_t psm) {
  return psm == kPsmT8 || psm == kPsmT4 || psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH;
}

// Frame-buffer pages a draw with this FRAME and SCISSOR covers.
uint32_t FramePages(uint64_t frame, uint64_t scissor) {
  const uint32_t fbw = static_cast<uint32_t>((frame >> 16) & 0x3F);
  const uint32_t psm = static_cast<uint32_t>((frame >> 24) & 0x3F);
  const uint32_t page_height = PsmBitsPerPixel(psm) == 16 ? 64 : 32;
  const uint32_t scay1 = static_cast<uint32_t>((scissor >> 48) & 0x7FF);
  // A page is 64 pixels wide and FBW counts in the same unit, so it gives the pages per row. With
  // FBW 10, a 32-bit format and SCAY1 447, 448 / 32 = 14 rows make 140 pages. Rows are counted
  // from the top of the buffer whatever the upper scissor edge is, and an FBW of 0 counts as 1.
  return (scay1 + 1 + page_height - 1) / page_height * (fbw ? fbw : 1);
}

int32_t FloorToInt(double v) {
  v = std::floor(v);
  // Converting a double outside the int32 range is undefined, so the value is limited first. The
  // negated comparison is what catches NaN.
  if (!(v > -2.0e9)) return -2000000000;  // also NaN
  if (v > 2.0e9) return 2000000000;
  return static_cast<int32_t>(v);
}

}  // namespace

// The vertex span and the mark are left out, since they differ between draws that can still be
// merged. A new field that affects rendering has to be added here, or primitives with different
// values would share a draw.
bool DrawRecord::SameState(const DrawRecord& o) const {
  return kind == o.kind && iip == o.iip && tme == o.tme && fge == o.fge && abe == o.abe && aa1 == o.aa1 &&
         fst == o.fst && tex0 == o.tex0 && tex1 == o.tex1 && clamp == o.clamp && alpha == o.alpha &&
         test == o.test && frame == o.frame && zbuf == o.zbuf && scissor == o.scissor && texa == o.texa &&
         fba == o.fba && fogcol == o.fogcol && miptbp1 == o.miptbp1 && miptbp2 == o.miptbp2 &&
         colclamp == o.colclamp && pabe == o.pabe && dthe == o.dthe && texture == o.texture &&
         palette == o.palette && gpu_texture_base == o.gpu_texture_base &&
         clut_from_gpu_base == o.clut_from_gpu_base && image_source_address == o.image_source_address &&
         image_source_width == o.image_source_width;
}

void DrawList::Append(DrawList& other) {
  // With nothing here yet, swapping avoids copying. In both branches the other list ends up empty.
  if (draws.empty()) {
    std::swap(draws, other.draws);
    std::swap(vertices, other.vertices);
  } else {
    const uint32_t offset = static_cast<uint32_t>(vertices.size());
    for (DrawRecord& d : other.draws) {
      // Vertex indices are relative to their own list: with 300 vertices already here, a draw that
      // began at 12 begins at 312.
      d.first_vertex += offset;
      draws.push_back(std::move(d));
    }
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
  }
  other.draws.clear();
  other.vertices.clear();
}

int32_t WrapTexelCoordinate(int32_t c, int32_t size, uint32_t mode, int32_t min, int32_t max) {
  switch (mode & 3) {
    case 0:
      // Works because the size is a power of two: in a 256-texel texture, -1 wraps to 255.
      return c & (size - 1);
    case 1:
      return std::clamp(c, 0, std::max(size - 1, 0));
    case 2:
      // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
      // does not allow.
      return std::clamp(c, min, std::max(min, max));
    default:
      // In region repeat the two fields are a mask and fixed bits, not limits: c = 37 with min =
      // 15 and max = 64 gives 5 | 64 = 69.
      return (c & min) | max;
  }
}

void GsState::FillTemplate() {
  // Indexed by the PRIM type. Strips and fans become plain lines or triangles, and the reserved
  // type 7 is handled as triangles.
  static const uint8_t kKinds[8] = {kDrawPoints, kDrawLines, kDrawLines, kDrawTriangles,
                                    kDrawTriangles, kDrawTriangles, kDrawSprites, kDrawTriangles};
  const uint64_t attr = AttributeBits();
  // The registers of the two contexts sit next to each other, so adding the context number picks
  // the right one.
  const uint32_t ctx = CurrentContext();
  DrawRecord& t = template_;
  t.kind = kKinds[regs_[kRegPrim] & 7];
  t.iip = (attr >> 3) & 1;
  t.tme = (attr >> 4) & 1;
  t.fge = (attr >> 5) & 1;
  t.abe = (attr >> 6) & 1;
  t.aa1 = (attr >> 7) & 1;
  t.fst = (attr >> 8) & 1;
  t.tex0 = regs_[kRegTex0_1 + ctx];
  t.tex1 = regs_[kRegTex1_1 + ctx];
  t.clamp = regs_[kRegClamp1 + ctx];
  t.alpha = regs_[kRegAlpha1 + ctx];
  t.test = regs_[kRegTest1 + ctx];
  t.frame = regs_[kRegFrame1 + ctx];
  t.zbuf = regs_[kRegZbuf1 + ctx];
  t.scissor = regs_[kRegScissor1 + ctx];
  t.fba = regs_[kRegFba1 + ctx];
  t.miptbp1 = regs_[kRegMiptbp1_1 + ctx];
  t.miptbp2 = regs_[kRegMiptbp2_1 + ctx];
  t.texa = regs_[kRegTexa];
  t.fogcol = regs_[kRegFogcol];
  t.colclamp = regs_[kRegColclamp] & 1;
  t.pabe = regs_[kRegPabe] & 1;
  t.dthe = regs_[kRegDthe] & 1;
  // These fields do not come straight from registers. They start as none, and
  // EmitPrimitiveWithChecks fills in those that the texture needs.
  t.texture.reset();
  t.palette.reset();
  t.gpu_texture_base = -1;
  t.clut_from_gpu_base = -1;
  t.image_source_address = 0;
  t.image_source_width = 0;
  t.mark = 0;
}

void GsState::EmitPrimitiveWithChecks(const VertexRecord* vertices, int n, bool cpu_copy) {
  if (!drawing_enabled_) {
    // The primitive is dropped, and the flag sends the next one through the full path instead of
    // extending the open draw.
    state_changed_ = true;
    return;
  }
  const uint32_t ctx = CurrentContext();
  if (!cpu_copy) {
    const uint64_t frame = regs_[kRegFrame1 + ctx];
    const uint64_t scissor = regs_[kRegScissor1 + ctx];
    // The pages of an unchanged FRAME and SCISSOR are already marked, so the loop is run again
    // only when one of them differs.
    if (!drawn_valid_ || frame != drawn_frame_ || scissor != drawn_scissor_) {
      const uint32_t pages = FramePages(frame, scissor);
      const uint32_t fbp = static_cast<uint32_t>(frame & 0x1FF);
      // Page numbers wrap at the end of local memory, and the limit keeps the loop from going
      // round more than once.
      for (uint32_t i = 0; i < std::min(pages, kGsPageCount); ++i) drawn_pages_[(fbp + i) % kGsPageCount] = true;
      drawn_valid_ = true;
      drawn_frame_ = frame;
      drawn_scissor_ = scissor;
    }
  }

  if (!state_changed_ && !draws_.draws.empty()) {
    DrawRecord& last = draws_.draws.back();
    // Such draws hold no decoded texels, so no texel range has to match before they are extended.
    if (!last.tme || last.gpu_texture_base != -1) {
      AppendVertices(last, vertices, n);
      return;
    }
    // The texture was decoded for last_range_. A primitive that needs another range cannot use it
    // and goes on to a new decode.
    if (ComputeTexelRange(last, vertices, n) == last_range_) {
      AppendVertices(last, vertices, n);
      // Triangles are left out because their range depends on the registers alone, not on the
      // vertices.
      if (replay_.recording && last.kind != kDrawTriangles) {
        replay_.OnRange(static_cast<uint32_t>(draws_.draws.size() - 1), n, last_range_);
      }
      return;
    }
  }

  FillTemplate();
  // Has to come before the texture lookup, so that a primitive sampling the buffer it draws to
  // already finds that buffer noted as a target.
  NoteDrawTarget(template_);
  bool gpu_texture = false;
  if (template_.tme) {
    const uint64_t tex0 = template_.tex0;
    const uint32_t psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);
    if (IsGpuTexture(tex0)) {
      gpu_texture = true;
      template_.gpu_texture_base = static_cast<int32_t>(tex0 & 0x3FFF);
      // The indices stay on the GPU, but the colours they select still have to be decoded.
      if (IsPalettedPsm(psm)) template_.palette = DecodePalette(template_);
    } else {
      template_.texture = DecodeTexture(template_, vertices, n);
    }
    if (clut_from_gpu_base_ != -1 && (psm == kPsmT8 || psm == kPsmT8H))
      template_.clut_from_gpu_base = clut_from_gpu_base_;
    const auto source = image_sources_.find(static_cast<uint32_t>(tex0 & 0x3FFF));
    if (source != image_sources_.end()) {
      template_.image_source_address = source->second.guest_address;
      template_.image_source_width = source->second.width;
    }
    // Left unchanged for a GPU texture, whose draws are extended without comparing ranges.
    if (!gpu_texture) last_range_ = ComputeTexelRange(template_, vertices, n);
  }

  // Registers may have been rewritten with the values they already had. Comparing the finished
  // template lets such primitives still join the previous draw, unless that draw is marked.
  if (draws_.draws.empty() || draws_.draws.back().mark || !template_.SameState(draws_.draws.back())) {
    template_.first_vertex = static_cast<uint32_t>(draws_.vertices.size());
    template_.vertex_count = 0;
    draws_.draws.push_back(template_);
    AppendVertices(draws_.draws.back(), vertices, n);
  } else {
    AppendVertices(draws_.draws.back(), vertices, n);
  }
  if (replay_.recording && template_.tme && !gpu_texture && template_.kind != kDrawTriangles) {
    replay_.OnRange(static_cast<uint32_t>(draws_.draws.size() - 1), n, last_range_);
  }
  // Comes last because the replay call above still reads the template. It also lets go of the
  // texture and palette held there.
  template_ = DrawRecord{};
  state_changed_ = false;
}

TexelRange GsState::ComputeTexelRange(const DrawRecord& draw, const VertexRecord* vertices, int n) const {
  const uint64_t tex0 = draw.tex0;
  // Size exponents above 10 are limited, so neither side exceeds 1024 texels.
  const int32_t width = 1 << std::min<uint32_t>((tex0 >> 26) & 0xF, 10);
  const int32_t height = 1 << std::min<uint32_t>((tex0 >> 30) & 0xF, 10);
  const uint32_t mxl = (draw.tex1 >> 2) & 7;
  const uint32_t mmag = (draw.tex1 >> 5) & 1;
  const uint32_t mmin = (draw.tex1 >> 6) & 7;
  const uint32_t wms = draw.clamp & 3;
  const uint32_t wmt = (draw.clamp >> 2) & 3;
  TexelRange range{0, 0, width, height};

  // Triangles get a range that does not look at their vertices, so those with the same state share
  // one texture. It is narrowed only by region clamp without mipmapping: with MINU 64, MAXU 127
  // and width 256 the columns are 64 up to but not including 128.
  if (draw.kind == kDrawTriangles) {
    const bool mipmapped = mmin >= 2 && mmin <= 5 && mxl != 0;
    if (!mipmapped) {
      const int32_t minu = static_cast<int32_t>((draw.clamp >> 4) & 0x3FF);
      const int32_t maxu = static_cast<int32_t>((draw.clamp >> 14) & 0x3FF);
      const int32_t minv = static_cast<int32_t>((draw.clamp >> 24) & 0x3FF);
      const int32_t maxv = static_cast<int32_t>((draw.clamp >> 34) & 0x3FF);
      if (wms == 2 && maxu >= minu && minu < width) {
        range.left = minu;
        range.right = std::min(width, maxu + 1);
      }
      if (wmt == 2 && maxv >= minv && minv < height) {
        range.top = minv;
        range.bottom = std::min(height, maxv + 1);
      }
    }
    return range;
  }

  double min_u = 1e9, max_u = -1e9, min_v = 1e9, max_v = -1e9;
  for (int i = 0; i < n; ++i) {
    double u, v;
    if (draw.fst) {
      u = vertices[i].u;
      v = vertices[i].v;
    } else {
      // A q of 0 is replaced by 1 to avoid dividing by zero.
      const float q = vertices[i].q == 0.0f ? 1.0f : vertices[i].q;
      u = static_cast<double>(vertices[i].s / q * static_cast<float>(width));
      v = static_cast<double>(vertices[i].t / q * static_cast<float>(height));
    }
    if (u < min_u) min_u = u;
    if (u > max_u) max_u = u;
    if (v < min_v) min_v = v;
    if (v > max_v) max_v = v;
  }
  const bool bilinear = mmag || mmin == 1 || mmin == 4 || mmin == 5;
  auto axis = [bilinear](double lo_c, double hi_c, int32_t size, uint32_t mode, int32_t& start, int32_t& end) {
    int32_t lo, hi;
    if (bilinear) {
      // Bilinear filtering reads the two texels around the coordinate less half a texel. For u
      // from 16 to 32 in a 256-wide texture that gives columns 15 to 32, where nearest sampling
      // gives 16 to 32.
      lo = FloorToInt(lo_c - 0.5);
      hi = FloorToInt(hi_c - 0.5) + 1;
    } else {
      lo = FloorToInt(lo_c);
      hi = FloorToInt(hi_c);
    }
    // A repeating coordinate that leaves the texture comes back in on the other side, so no
    // narrower span would do and the whole axis is taken. The end is exclusive.
    if (mode == 1 || mode == 2 || (lo >= 0 && hi < size)) {
      start = std::clamp(lo, 0, size - 1);
      end = std::clamp(hi, 0, size - 1) + 1;
    } else {
      start = 0;
      end = size;
    }
  };
  axis(min_u, max_u, width, wms, range.left, range.right);
  axis(min_v, max_v, height, wmt, range.top, range.bottom);
  // With no vertices, or with only NaN coordinates, the minimum stays above the maximum and the
  // range can come out empty.
  if (range.left >= range.right || range.top >= range.bottom) {
    tavo::platform::LogOnce("gs:tex-range", tavo::platform::kLogWarn, "renderer",
                            "texel range empty (tex0 0x%llx, %d vertices): whole texture used",
                            static_cast<unsigned long long>(tex0), n);
    range = TexelRange{0, 0, width, height};
  }
  return range;
}

bool GsState::IsGpuTexture(uint64_t tex0) const {
  const uint32_t psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);
  const uint32_t tbp0 = static_cast<uint32_t>(tex0 & 0x3FFF);
  // The mask holds the bits of a 32-bit word that the format reads; formats without a case of
  // their own count as reading the whole word.
  uint32_t mask = 0xFFFFFFFFu;
  if (psm == kPsmT8H) mask = 0xFF000000u;
  if (psm == kPsmT4HL) mask = 0x0F000000u;
  if (psm == kPsmT4HH) mask = 0xF0000000u;
  // TBP0 counts 256-byte blocks and FBP counts pages of 32 blocks, so only a multiple of 32 can be
  // the start of a frame buffer.
  if (tbp0 % 32 == 0) {
    const uint32_t page = tbp0 / 32;
    const auto bits = written_bits_.find(page);
    // If draws have not touched the bits being read, local memory still holds them. After draws
    // that masked alpha, the written bits are 0x00FFFFFF, and a T8H texture, which reads
    // 0xFF000000, is decoded from memory.
    if (bits != written_bits_.end() && (bits->second & mask) == 0) return false;
    if (overwritten_targets_.count(page)) return false;
    if (drawn_targets_.count(page)) return true;
  }
  return gpu_target_query_ ? gpu_target_query_(tbp0) : false;
}

void GsState::NoteDrawTarget(const DrawRecord& draw) {
  // A repeated FRAME and SCISSOR returns before the erase below, so noted_valid_ has to be cleared
  // whenever a target is entered as overwritten.
  if (noted_valid_ && draw.frame == noted_frame_ && draw.scissor == noted_scissor_) return;
  noted_valid_ = true;
  noted_frame_ = draw.frame;
  noted_scissor_ = draw.scissor;
  const uint32_t page = static_cast<uint32_t>(draw.frame & 0x1FF);
  const uint32_t pages = FramePages(draw.frame, draw.scissor);
  uint32_t& drawn = drawn_targets_[page];
  // Keeps the largest extent seen, so a later draw with a smaller scissor does not shrink the
  // target.
  drawn = std::max(drawn, pages);
  overwritten_targets_.erase(page);
  const uint32_t psm = static_cast<uint32_t>((draw.frame >> 24) & 0x3F);
  // Set bits in FBMSK protect the frame buffer, so the inverse gives the bits a draw can write.
  uint32_t mask = ~static_cast<uint32_t>(draw.frame >> 32);
  // A 24-bit frame, colour or depth format, stores bits 0-23 and keeps bits
  // 24-31 of every word: the top bits in local memory stay current whatever
  // the GPU target's alpha holds. Other sizes reach every bit of a word.
  if (psm == kPsmCt24 || psm == kPsmZ24)
    mask &= 0xFFFFFFu;
  else if (PsmBitsPerPixel(psm) != 32)
    mask = 0xFFFFFFFFu;
  written_bits_[page] |= mask;
}

// Called in two steps. With perform false it tests whether the sprite is a plain copy and prepares
// the palette; with perform true it writes the pixels and repeats only the geometry tests. The
// registers therefore have to be the same in both calls.
bool GsState::CopySprite(const VertexRecord& first, const VertexRecord& second, bool perform) {
  const uint32_t ctx = CurrentContext();
  const uint64_t attr = AttributeBits();
  const uint64_t tex0 = regs_[kRegTex0_1 + ctx];
  const uint64_t tex1 = regs_[kRegTex1_1 + ctx];
  const uint64_t clamp = regs_[kRegClamp1 + ctx];
  const uint64_t test = regs_[kRegTest1 + ctx];
  const uint64_t frame = regs_[kRegFrame1 + ctx];
  const uint64_t scissor = regs_[kRegScissor1 + ctx];
  const uint32_t psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);
  const bool tcc = (tex0 >> 34) & 1;
  const uint32_t tfx = (tex0 >> 35) & 3;

  if (!perform) {
    // Needs texturing with texel coordinates (UV), and no fog, blending or antialiasing.
    if (!((attr >> 4) & 1) || !((attr >> 8) & 1) || ((attr >> 5) & 7)) return false;
    if (((frame >> 24) & 0x3F) != kPsmCt32) return false;
    // The alpha and depth tests may be on only if they let every pixel pass, and the destination
    // alpha test must be off, because the loop below tests nothing.
    if ((test & 1) && ((test >> 1) & 7) != 1) return false;
    if ((test >> 14) & 1) return false;
    if (((test >> 17) & 3) != 1) return false;
    if ((tex1 >> 5) & 1) return false;
    if (((tex1 >> 2) & 7) != 0 && ((tex1 >> 6) & 7) != 0) return false;
    // In modulation 0x80 stands for 1.0, so a vertex colour of 0x80 leaves the texel unchanged.
    // Vertex alpha matters here only if the texture supplies alpha.
    const bool modulate_neutral =
        tfx == 0 && second.r == 0x80 && second.g == 0x80 && second.b == 0x80 && (!tcc || second.a == 0x80);
    if (tfx != 1 && !modulate_neutral) return false;
    if (PsmBitsPerPixel(psm) == 0 || psm >= 0x30) return false;
    if (IsGpuTexture(tex0)) return false;
    if ((psm == kPsmT8 || psm == kPsmT8H) && clut_from_gpu_base_ != -1) return false;
  }
  auto whole = [](float f) { return std::isfinite(f) && std::floor(f) == f; };
  if (!whole(first.x) || !whole(first.y) || !whole(second.x) || !whole(second.y)) return false;
  // Besides rejecting empty sprites, this keeps the divisions in the copy loop away from zero.
  if (first.x == second.x || first.y == second.y) return false;
  const int64_t scax0 = static_cast<int64_t>(scissor & 0x7FF);
  const int64_t scax1 = static_cast<int64_t>((scissor >> 16) & 0x7FF);
  const int64_t scay0 = static_cast<int64_t>((scissor >> 32) & 0x7FF);
  const int64_t scay1 = static_cast<int64_t>((scissor >> 48) & 0x7FF);
  const int64_t x0 = std::max<int64_t>(static_cast<int64_t>(std::min(first.x, second.x)), scax0);
  // The sprite's right and bottom edges are exclusive while the scissor's are inclusive: a sprite
  // from 0 to 640 with SCAX1 639 ends at pixel 639.
  const int64_t x1 = std::min<int64_t>(scax1, static_cast<int64_t>(std::max(first.x, second.x)) - 1);
  const int64_t y0 = std::max<int64_t>(static_cast<int64_t>(std::min(first.y, second.y)), scay0);
  const int64_t y1 = std::min<int64_t>(scay1, static_cast<int64_t>(std::max(first.y, second.y)) - 1);
  if (x0 > x1 || y0 > y1 || x0 < 0 || y0 < 0) return false;

  if (!perform) {
    if (IsPalettedPsm(psm)) {
      DrawRecord d;
      d.tex0 = tex0;
      d.texa = regs_[kRegTexa];
      sprite_palette_ = DecodePalette(d);
    }
    return true;
  }

  const TexaFields texa = SplitTexa(regs_[kRegTexa]);
  const int32_t tw = 1 << std::min<uint32_t>((tex0 >> 26) & 0xF, 10);
  const int32_t th = 1 << std::min<uint32_t>((tex0 >> 30) & 0xF, 10);
  const uint32_t tbp0 = static_cast<uint32_t>(tex0 & 0x3FFF);
  const uint32_t tbw = static_cast<uint32_t>((tex0 >> 14) & 0x3F);
  const uint32_t wms = clamp & 3, wmt = (clamp >> 2) & 3;
  const int32_t minu = static_cast<int32_t>((clamp >> 4) & 0x3FF), maxu = static_cast<int32_t>((clamp >> 14) & 0x3FF);
  const int32_t minv = static_cast<int32_t>((clamp >> 24) & 0x3FF), maxv = static_cast<int32_t>((clamp >> 34) & 0x3FF);
  const uint32_t fbp = static_cast<uint32_t>(frame & 0x1FF);
  const uint32_t fbw = static_cast<uint32_t>((frame >> 16) & 0x3F);
  const uint32_t fbmsk = static_cast<uint32_t>(frame >> 32);
  const bool fba = regs_[kRegFba1 + ctx] & 1;
  const Palette* palette = sprite_palette_ ? sprite_palette_.get() : nullptr;

  for (int64_t y = y0; y <= y1; ++y) {
    const float fy = static_cast<float>(y);
    const int32_t v = WrapTexelCoordinate(
        FloorToInt((fy - first.y) * (second.v - first.v) / (second.y - first.y) + first.v), th, wmt, minv, maxv);
    for (int64_t x = x0; x <= x1; ++x) {
      const float fx = static_cast<float>(x);
      const int32_t u = WrapTexelCoordinate(
          FloorToInt((fx - first.x) * (second.u - first.u) / (second.x - first.x) + first.u), tw, wms, minu, maxu);
      const uint32_t raw = memory_.ReadPixel(psm, tbp0, tbw, static_cast<uint32_t>(u), static_cast<uint32_t>(v));
      uint32_t colour = 0;
      switch (psm) {
        case kPsmCt32:
          colour = raw;
          break;
        case kPsmCt24:
          colour = ExpandCt24(raw, texa);
          break;
        case kPsmCt16:
        case kPsmCt16S:
          colour = ExpandCt16(raw, texa);
          break;
        default:
          // Eight-bit formats use the full byte as the index, the four-bit ones the low four bits.
          if (palette) colour = (*palette)[(psm == kPsmT8 || psm == kPsmT8H) ? (raw & 0xFF) : (raw & 0xF)];
          break;
      }
      // Without texture alpha the pixel takes the alpha of the second vertex. FBA is applied after
      // this, so it sets the top bit in both cases.
      if (!tcc) colour = (colour & 0x00FFFFFFu) | static_cast<uint32_t>(second.a) << 24;
      if (fba) colour |= 0x80000000u;
      const uint32_t stored =
          memory_.ReadPixel(kPsmCt32, fbp * 32, fbw, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      // Protected bits come from memory: with FBMSK 0xFF000000 the old alpha stays and only the
      // colour is replaced. The base is multiplied by 32 to turn pages into blocks.
      memory_.WritePixel(kPsmCt32, fbp * 32, fbw, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                         (colour & ~fbmsk) | (stored & fbmsk));
    }
  }
  // The copy changed local memory, so the next primitive must not simply extend the open draw with
  // the texture decoded earlier.
  state_changed_ = true;
  return true;
}

}  // namespace tavo::render::gs
