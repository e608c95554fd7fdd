/*
 * Checks the reading of a disc image layer by layer: raw byte reads from a file, sector reads on
 * top of them, ISO 9660 lookup and listing, and last the decision whether an image is the
 * supported disc. Most of the ISO tests share a fixture that builds a small image in a temporary
 * folder; they patch bytes of directory records or descriptors in it and expect a refusal or an
 * exact report. A source that pretends to have the full disc size lets oversized records be tried
 * and counts the sectors asked for. The record parser and the identifier trimming are also called
 * directly on small byte arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "child_process.h"
#include "file_reader.h"
#include "iso_builder.h"
#include "iso_image.h"
#include "platform.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

// The shifted term makes neighbouring 256-byte runs differ, as i * 7 alone repeats after 256
// bytes. With seed 4, byte 0 is 4 and byte 2048 is 4 + 0 + 8 = 12, so a sector delivered in place
// of its neighbour shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

TEST(FileReader, OpenErrors) {
  test::TempDir tmp;
  FileReader r;
  std::string error;
  EXPECT_FALSE(r.Open(tmp / "missing.iso", error));
  EXPECT_EQ(error, "the file does not exist");
  EXPECT_FALSE(r.Open(tmp / "no-folder" / "x.iso", error));
  EXPECT_EQ(error, "the file does not exist");
  // A folder is named as one, not by the system's error number for it.
  EXPECT_FALSE(r.Open(tmp.path(), error));
  EXPECT_EQ(error, "the path names a folder, not a file");
  // The image passes on the reader's text unchanged, so both layers must agree on the wording.
  EXPECT_EQ(MakeIsoImage()->Open(tmp.path()).detail, "the path names a folder, not a file");
}

// What is not a regular file is refused at once: a pipe without a writer
// would otherwise hold the open (and start-up) until someone writes to it.
// The open runs in a child process so that a regression fails instead of
// hanging the test.
TEST(FileReader, RefusesWhatIsNotARegularFile) {
  test::TempDir tmp;
  const fs::path fifo = test::MakeIdlePipe(tmp.path());
  ASSERT_FALSE(fifo.empty());
  for (const fs::path& path : {fifo, test::NullDevicePath()}) {
    SCOPED_TRACE(path.string());
    const test::ChildResult child = test::RunInChild(
        [&] {
          FileReader r;
          std::string error;
          const bool opened = r.Open(path, error);
          // The child reports through its exit code alone: 0 needs the refusal, the exact text and
          // a size still at 0. _Exit leaves at once, without destructors or exit handlers.
          std::_Exit(!opened && error == "the file cannot be opened (not a regular file)" && r.size() == 0 ? 0 : 1);
        },
        60);
    EXPECT_FALSE(child.timed_out) << "the open waited on the file";
    EXPECT_TRUE(child.exited && child.exit_code == 0);
  }
  if (HasFailure()) return;  // the open below would wait
  // A disc image that names a pipe gets the open report.
  auto image = MakeIsoImage();
  const DiscCheckResult result = image->Open(fifo);
  EXPECT_EQ(result.problem, DiscProblem::CannotRead);
  EXPECT_EQ(result.detail, "the file cannot be opened (not a regular file)");
}

TEST(FileReader, BoundsSizeTimeAndReopen) {
  test::TempDir tmp;
  test::WriteFileText(tmp / "f", "0123456789");
  FileReader r;
  std::string error;
  ASSERT_TRUE(r.Open(tmp / "f", error)) << error;
  EXPECT_EQ(r.size(), 10u);
  std::uint64_t time = 0;
  ASSERT_TRUE(FileLastWriteTime(tmp / "f", time));
  EXPECT_EQ(r.last_write_time(), time);

  char buf[16] = {};
  // The file has 10 bytes, so 4 + 6 is the last range that fits; 5 + 6 below is one byte too long
  // and must fail as a whole instead of delivering the 5 bytes that exist.
  EXPECT_TRUE(r.ReadAt(4, buf, 6));
  EXPECT_EQ(std::string(buf, 6), "456789");
  buf[0] = 'z';
  EXPECT_FALSE(r.ReadAt(5, buf, 6));
  EXPECT_EQ(buf[0], 'z') << "a refused read reads nothing";
  // An empty read is allowed at the end itself but not beyond it: the offset is checked even when
  // the count is 0.
  EXPECT_TRUE(r.ReadAt(10, buf, 0));
  EXPECT_FALSE(r.ReadAt(11, buf, 0));
  EXPECT_FALSE(r.ReadAt(~0ull, buf, 2)) << "offset + count must not wrap";
  // The same wrap from the other side: 2 + ~0 is 1 in 64 bits, which a plain sum compared with the
  // size would accept.
  EXPECT_FALSE(r.ReadAt(2, buf, ~0ull));

  // A failed Open on a reader in use must drop the file it had. Size and time go back to 0, and
  // byte 0, readable before, is refused.
  EXPECT_FALSE(r.Open(tmp / "missing", error));
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.last_write_time(), 0u);
  EXPECT_FALSE(r.ReadAt(0, buf, 1));
}

TEST(FileSectorSource, SectorOffsetsAre64Bit) {
  test::TempDir tmp;
  const fs::path big = tmp / "big.iso";
  // A sparse file beyond 4 GiB with a marker in sector 0x200001 (offset 4 GiB + 2 KiB).
  ASSERT_TRUE(test::ResizeFile(big, 5ull << 30));
  // Cut to 32 bits, this offset would be 0x800, which is sector 1 and holds zeros. The marker is
  // therefore found only when the offset is computed in 64 bits.
  test::PatchFile(big, 0x200001ull * kSectorBytes, {'M', 'K'});
  auto reader = std::make_shared<FileReader>();
  std::string error;
  ASSERT_TRUE(reader->Open(big, error));
  FileSectorSource source(reader);
  EXPECT_EQ(source.SizeBytes(), 5ull << 30);
  std::vector<std::uint8_t> sector(kSectorBytes);
  ASSERT_TRUE(source.ReadSectors(0x200001, 1, sector.data()));
  EXPECT_EQ(sector[0], 'M');
  EXPECT_EQ(sector[1], 'K');
  // Sector 0x7FFFFFFF lies at 4 TiB: past the end, never wrapped to a small offset.
  EXPECT_FALSE(source.ReadSectors(0x7FFFFFFF, 1, sector.data()));
  // 1 + 0xFFFFFFFF is 0 in 32 bits, so the end of the range needs a wider sum. The buffer holds a
  // single sector, so the refusal has to come before any data is written.
  EXPECT_FALSE(source.ReadSectors(1, 0xFFFFFFFF, sector.data()));
}

// Builds a new image for each test, so a test may patch its copy without affecting the others.
class IsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sizes sit around sector edges: 5000 bytes need three sectors, 2049 put one byte into a
    // second one, and one file is empty. KDPR_614.37 must stay first, since a later test compares
    // against files_[0].
    files_ = {
        {"KDPR_614.37", Pattern(5000, 1)},
        {"IRX/LIBSD.IRX", Pattern(300, 2)},
        {"NOEXT", Pattern(10, 3)},
        {"EMPTY.BIN", {}},
        {"TWO.BIN", Pattern(2049, 4)},
    };
    for (int i = 0; i < 120; ++i) files_.push_back({"MANY/F" + std::to_string(i) + ".DAT", Pattern(3, 5)});
    std::string error;
    ASSERT_TRUE(test::BuildIsoImage(image_, "PLAYSTATION", "MERIDOVAN07", files_, error)) << error;
  }

  // The reader and the sector source are local here, so the returned file system has to share
  // ownership of them for its later reads. The checks are EXPECT because ASSERT returns without a
  // value and cannot be used in a function that returns one.
  IsoFileSystem OpenFs() {
    auto reader = std::make_shared<FileReader>();
    std::string error;
    EXPECT_TRUE(reader->Open(image_, error));
    IsoFileSystem fs;
    EXPECT_TRUE(fs.Open(std::make_shared<FileSectorSource>(reader), error)) << error;
    return fs;
  }

  // Must stay ahead of image_, whose initializer uses it; members are initialized in the order of
  // declaration.
  test::TempDir tmp_;
  fs::path image_ = tmp_ / "disc.iso";
  std::vector<test::IsoFileSpec> files_;
};

TEST_F(IsoTest, FindFileSpellings) {
  IsoFileSystem fs = OpenFs();
  EXPECT_EQ(fs.system_id(), "PLAYSTATION");
  EXPECT_EQ(fs.volume_id(), "MERIDOVAN07");
  EXPECT_EQ(fs.root().name, "/");
  struct Case {
    const char* path;
    bool found;
    const char* name;
  };
  // Lookup takes either slash, ignores repeated or leading ones and disregards the version number
  // after the semicolon, so ;7 finds the same file as ;1. Case matters, and so does the dot that
  // ends a name without an extension. A path with nothing but separators is the root, and a file
  // used as a folder finds nothing.
  const Case cases[] = {
      {"KDPR_614.37", true, "KDPR_614.37"},
      {"/KDPR_614.37;1", true, "KDPR_614.37"},
      {"\\KDPR_614.37;7", true, "KDPR_614.37"},
      {"kdpr_614.37", false, ""},
      {"NOEXT", false, ""},
      {"NOEXT.", true, "NOEXT."},
      {"IRX/LIBSD.IRX", true, "LIBSD.IRX"},
      {"\\IRX\\\\LIBSD.IRX;1", true, "LIBSD.IRX"},
      {"KDPR_614.37/LIBSD.IRX", false, ""},
      {"", true, "/"},
      {"//\\", true, "/"},
      {"MISSING", false, ""},
  };
  for (const Case& c : cases) {
    IsoEntry e;
    ASSERT_EQ(fs.FindFile(c.path, e), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(e.name, c.name) << c.path;
    }
  }
  IsoEntry root;
  ASSERT_TRUE(fs.FindFile("", root));
  EXPECT_TRUE(root.is_directory);
}

TEST_F(IsoTest, ReadFilesAndDirectories) {
  IsoFileSystem fs = OpenFs();
  for (const char* name : {"KDPR_614.37", "IRX/LIBSD.IRX", "EMPTY.BIN", "TWO.BIN"}) {
    IsoEntry e;
    ASSERT_TRUE(fs.FindFile(name, e)) << name;
    // Starts with contents so that EMPTY.BIN proves the read replaces the vector rather than
    // adding to it or leaving it alone.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(fs.ReadFile(e, e.size, bytes)) << name;
    // The names in the loop must be spelled as in files_, because the result is used without a
    // check for the end.
    auto it = std::find_if(files_.begin(), files_.end(), [&](const test::IsoFileSpec& f) { return f.path == name; });
    EXPECT_EQ(bytes, it->data) << name;
  }
  IsoEntry many;
  ASSERT_TRUE(fs.FindFile("MANY", many));
  EXPECT_GT(many.size, 2 * kSectorBytes) << "the fixture must spread the folder over several sectors";
  std::vector<IsoEntry> list = fs.ListDirectory(many);
  // ISO 9660 records do not cross a sector's end, so the listing has to step over the padding
  // there to reach the next ones. The exact count also shows that the folder's own entry and its
  // parent's are left out; the set below catches a record listed twice.
  ASSERT_EQ(list.size(), 120u);
  std::set<std::string> names;
  for (const IsoEntry& e : list) names.insert(e.name);
  EXPECT_EQ(names.size(), 120u);
  EXPECT_TRUE(names.count("F119.DAT"));
  IsoEntry file;
  ASSERT_TRUE(fs.FindFile("TWO.BIN", file));
  EXPECT_TRUE(fs.ListDirectory(file).empty());
}

TEST_F(IsoTest, DamagedRecordsAreRefusedWithoutReadingOutside) {
  const std::int64_t rec = test::FindRecordOffset(image_, "KDPR_614.37;1");
  const std::int64_t dir = test::FindRecordOffset(image_, "MANY");
  ASSERT_GE(rec, 0);
  ASSERT_GE(dir, 0);
  // In a directory record the extent's first sector is at +2 and its size in bytes at +10. Only
  // the little-endian copies are patched, which is what the reader goes by.
  test::PatchFile(image_, rec + 2, test::Le32Bytes(0x00FFFFF0));  // extent far past the end
  test::PatchFile(image_, dir + 10, test::Le32Bytes(0xFFFFFFFF));  // a 4 GiB folder
  IsoFileSystem fs = OpenFs();
  IsoEntry e;
  // Lookup still succeeds on a damaged record; the extent is judged when its contents are asked
  // for.
  ASSERT_TRUE(fs.FindFile("KDPR_614.37", e));
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(fs.ReadFile(e, e.size, bytes));
  EXPECT_TRUE(bytes.empty()) << "nothing may be sized for an extent outside the image";
  ASSERT_TRUE(fs.FindFile("MANY", e));
  EXPECT_TRUE(fs.ListDirectory(e).empty());
  EXPECT_FALSE(fs.FindFile("MANY/F1.DAT", e));
}

// The image as the supported disc's size: its real sectors, then zeros. It records the largest read asked for.
class GrownSource : public SectorSource {
 public:
  explicit GrownSource(std::shared_ptr<SectorSource> real) : real_(std::move(real)) {}
  std::uint64_t SizeBytes() const override { return kSupportedImageSize; }
  bool ReadSectors(std::uint32_t first, std::uint32_t count, void* destination) override {
    // Noted before anything is read, so a request that fails later counts too.
    largest_read = std::max(largest_read, count);
    const std::uint64_t real_sectors = real_->SizeBytes() / kSectorBytes;
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::uint32_t i = 0; i < count; ++i) {
      // The sum is made in 64 bits, so a range near the top of the 32-bit sector numbers cannot
      // wrap back to the real sectors.
      if (first + std::uint64_t{i} < real_sectors) {
        if (!real_->ReadSectors(first + i, 1, out + std::uint64_t{i} * kSectorBytes)) return false;
      } else {
        std::fill_n(out + std::uint64_t{i} * kSectorBytes, kSectorBytes, 0);
      }
    }
    return true;
  }
  // Tests set this to 0 before the call they watch; if it is still 0 afterwards, no sectors were
  // asked for.
  std::uint32_t largest_read = 0;

 private:
  std::shared_ptr<SectorSource> real_;
};

// A damaged record inside a disc-sized image can name gigabytes: a directory is listed up to a fixed size and a
// file is read up to what the caller can use; beyond that nothing is allocated or read.
TEST_F(IsoTest, HugeRecordsInsideTheImageAreRefusedBeforeAnyRead) {
  const std::int64_t rec = test::FindRecordOffset(image_, "KDPR_614.37;1");
  const std::int64_t dir = test::FindRecordOffset(image_, "MANY");
  ASSERT_GE(rec, 0);
  ASSERT_GE(dir, 0);
  auto reader = std::make_shared<FileReader>();
  std::string error;
  ASSERT_TRUE(reader->Open(image_, error)) << error;
  auto source = std::make_shared<GrownSource>(std::make_shared<FileSectorSource>(reader));
  IsoFileSystem fs;
  ASSERT_TRUE(fs.Open(source, error)) << error;

  struct Size {
    std::uint32_t bytes;
    bool listed;
  };
  // The limit itself is still accepted and one byte more is not. 0xC0000000 is 3221225472, below
  // the image's 3554705408 bytes, so a check against the image size alone would not stop it.
  for (const Size size : {Size{kMaxDirectoryBytes, true}, Size{kMaxDirectoryBytes + 1, false},
                          Size{0xC0000000u, false}}) {
    // The file system is already open, so the new size is seen only because lookup reads the
    // folder's record again from the source.
    test::PatchFile(image_, dir + 10, test::Le32Bytes(size.bytes));
    IsoEntry many;
    ASSERT_TRUE(fs.FindFile("MANY", many));
    ASSERT_EQ(many.size, size.bytes);
    // FindFile has just read directories through the same source; without the reset its reads
    // would be counted as the listing's.
    source->largest_read = 0;
    const std::vector<IsoEntry> list = fs.ListDirectory(many);
    if (size.listed) {
      // The real records come first; whatever follows the folder on the image may parse as more.
      ASSERT_GE(list.size(), 120u);
      std::set<std::string> names;
      for (std::size_t i = 0; i < 120; ++i) names.insert(list[i].name);
      EXPECT_EQ(names.size(), 120u);
      EXPECT_TRUE(names.count("F0.DAT") && names.count("F119.DAT"));
      // The largest request equals the whole folder, so the listing fetches it in one read.
      EXPECT_EQ(source->largest_read, kMaxDirectoryBytes / kSectorBytes);
    } else {
      EXPECT_TRUE(list.empty()) << size.bytes;
      EXPECT_EQ(source->largest_read, 0u) << size.bytes;
    }
  }

  test::PatchFile(image_, rec + 10, test::Le32Bytes(0xC0000000u));  // 3 GiB, inside the image
  IsoEntry exe;
  ASSERT_TRUE(fs.FindFile("KDPR_614.37", exe));
  ASSERT_EQ(exe.size, 0xC0000000u);
  source->largest_read = 0;
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(fs.ReadFile(exe, 32u << 20, bytes));
  // A limit one byte short refuses the file; it is not cut to fit.
  EXPECT_FALSE(fs.ReadFile(exe, exe.size - 1, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(source->largest_read, 0u);

  // Back to the true size, to try the same limit where the data exists: 4999 is refused, 5000
  // gives the whole file.
  test::PatchFile(image_, rec + 10, test::Le32Bytes(5000));
  ASSERT_TRUE(fs.FindFile("KDPR_614.37", exe));
  EXPECT_FALSE(fs.ReadFile(exe, 4999, bytes));
  ASSERT_TRUE(fs.ReadFile(exe, 5000, bytes));
  EXPECT_EQ(bytes, files_[0].data);
}

TEST_F(IsoTest, FolderPointingAtItsParentDoesNotLoop) {
  const std::int64_t dir = test::FindRecordOffset(image_, "IRX");
  ASSERT_GE(dir, 0);
  IsoFileSystem fs = OpenFs();
  // IRX now has the root's extent, so each IRX in a path leads back to the root. Lookup takes one
  // step per path part and therefore ends. The old contents of IRX can no longer be reached, which
  // is why LIBSD.IRX is not found. The file system is opened first because the patch needs the
  // root's location and size.
  test::PatchFile(image_, dir + 2, test::Le32Bytes(fs.root().location));
  test::PatchFile(image_, dir + 10, test::Le32Bytes(fs.root().size));
  IsoEntry e;
  EXPECT_TRUE(fs.FindFile("IRX/IRX/IRX/IRX/KDPR_614.37", e));
  EXPECT_FALSE(fs.FindFile("IRX/IRX/IRX/LIBSD.IRX", e));
}

// make receives a path where nothing exists yet and puts the case's file there, or leaves it
// missing. what only labels failures.
struct OpenCase {
  const char* what;
  std::function<void(const fs::path&)> make;
  DiscProblem problem;
  std::string detail;
};

TEST_F(IsoTest, ImageIdentification) {
  std::string error;
  fs::path other = tmp_ / "other.iso";
  // The blanks after the system id must not appear in the report of the wrong volume case below.
  ASSERT_TRUE(test::BuildIsoImage(other, "PLAYSTATION  ", "OTHER DISC", {{"A.BIN", {1}}}, error)) << error;
  const std::string small_size = std::to_string(fs::file_size(image_));
  const OpenCase cases[] = {
      {"34815 bytes", [](const fs::path& p) { test::WriteFileText(p, std::string(34815, '\0')); }, DiscProblem::NotIso,
       "the file is too small to be a disc image"},
      {"34816 zeros", [](const fs::path& p) { test::WriteFileText(p, std::string(34816, '\0')); }, DiscProblem::NotIso,
       "the file is not an ISO 9660 disc image (no primary volume descriptor at sector 16)"},
      {"supplementary descriptor",
       [&](const fs::path& p) {
         fs::copy_file(image_, p);
         // The volume descriptor starts at 16 * 2048 = 32768 and its first byte is the type; 1 is
         // primary, 2 supplementary. The smallest size that holds this sector is 17 * 2048 =
         // 34816, hence the first two cases.
         test::PatchFile(p, 16 * 2048, {2});
       },
       DiscProblem::NotIso, "the file is not an ISO 9660 disc image (no primary volume descriptor at sector 16)"},
      {"block size",
       [&](const fs::path& p) {
         fs::copy_file(image_, p);
         // The logical block size is at +128, low byte first: 00 10 is 0x1000 = 4096.
         test::PatchFile(p, 16 * 2048 + 128, {0x00, 0x10});
       },
       DiscProblem::NotIso, "unsupported logical block size 4096"},
      {"root record",
       [&](const fs::path& p) {
         fs::copy_file(image_, p);
         // The root's directory record lies inside the descriptor at +156, and its flags are at
         // +25 of the record.
         test::PatchFile(p, 16 * 2048 + 156 + 25, {0});  // not a directory
       },
       DiscProblem::NotIso, "invalid root directory record"},
      {"wrong size", [&](const fs::path& p) { fs::copy_file(image_, p); }, DiscProblem::NotSupported,
       "size " + small_size +
           " bytes, system id 'PLAYSTATION', volume id 'MERIDOVAN07' (expected 3554705408 bytes, 'PLAYSTATION', "
           "'MERIDOVAN07')"},
      {"wrong volume",
       [&](const fs::path& p) {
         fs::copy_file(other, p);
         // Grown to the right size so that the volume id is the only difference left.
         EXPECT_TRUE(test::ResizeFile(p, kSupportedImageSize));
       },
       DiscProblem::NotSupported,
       "size 3554705408 bytes, system id 'PLAYSTATION', volume id 'OTHER DISC' (expected 3554705408 bytes, "
       "'PLAYSTATION', 'MERIDOVAN07')"},
      {"one byte more",
       [&](const fs::path& p) {
         fs::copy_file(image_, p);
         // The size must match to the byte; comparing whole sectors would let this one through.
         EXPECT_TRUE(test::ResizeFile(p, kSupportedImageSize + 1));
       },
       DiscProblem::NotSupported,
       "size 3554705409 bytes, system id 'PLAYSTATION', volume id 'MERIDOVAN07' (expected 3554705408 bytes, "
       "'PLAYSTATION', 'MERIDOVAN07')"},
      {"supported",
       [&](const fs::path& p) {
         fs::copy_file(image_, p);
         EXPECT_TRUE(test::ResizeFile(p, kSupportedImageSize));
       },
       DiscProblem::None, ""},
      {"missing", [](const fs::path&) {}, DiscProblem::CannotRead, "the file does not exist"},
  };
  int n = 0;
  for (const OpenCase& c : cases) {
    // Each case gets a new name, as copy_file fails when its target exists.
    fs::path p = tmp_ / ("case" + std::to_string(n++) + ".iso");
    c.make(p);
    std::unique_ptr<IsoImage> image = MakeIsoImage();
    DiscCheckResult r = image->Open(p);
    EXPECT_EQ(r.problem, c.problem) << c.what;
    EXPECT_EQ(r.detail, c.detail) << c.what;
    // The path is kept even when the open is refused.
    EXPECT_EQ(image->path(), p);
    std::error_code ec;
    // Removed at once because several cases grow to the full disc size. The error code keeps a
    // failed removal from throwing while the image object is still alive.
    fs::remove(p, ec);
  }
  std::unique_ptr<IsoImage> empty = MakeIsoImage();
  // An empty path counts as no image chosen, which is a different report from a file that cannot
  // be read. The file system can still be asked; its root has no name, where an opened one has
  // "/".
  EXPECT_EQ(empty->Open({}).problem, DiscProblem::NoImage);
  EXPECT_TRUE(empty->filesystem().root().name.empty());
}

TEST(IsoSteps, TrimAndParseRecords) {
  // Trailing blanks and zeros are removed in any mixture, while the blank between A and B stays.
  const std::uint8_t id[] = {'A', ' ', 'B', ' ', '\0', ' '};
  EXPECT_EQ(TrimIdentifier(id, sizeof id), "A B");
  const std::uint8_t blanks[] = {' ', ' ', '\0'};
  EXPECT_EQ(TrimIdentifier(blanks, sizeof blanks), "");

  std::uint8_t rec[40] = {};
  // Byte 0 is the record's length, byte 32 the name's length, and the name starts at 33. 33 + 3 =
  // 36 fills the record exactly. The parser returns the record's length, or 0 when there is no
  // usable record.
  rec[0] = 36;
  rec[32] = 3;
  rec[33] = 'A';
  rec[34] = ';';
  rec[35] = '1';
  IsoEntry e;
  EXPECT_EQ(ParseDirectoryRecord(rec, 40, e), 36u);
  EXPECT_EQ(e.name, "A");
  EXPECT_EQ(ParseDirectoryRecord(rec, 35, e), 0u) << "record longer than what is available";
  rec[32] = 4;  // name runs past the record
  EXPECT_EQ(ParseDirectoryRecord(rec, 40, e), 0u);
  // 33 bytes end where the name would begin, so no record can be that short.
  rec[0] = 33;
  EXPECT_EQ(ParseDirectoryRecord(rec, 40, e), 0u);
  // The shortest record: 33 fixed bytes and a one-byte name. A name consisting of the byte 1
  // stands for the parent folder.
  rec[0] = 34;
  rec[32] = 1;
  rec[33] = 1;
  EXPECT_EQ(ParseDirectoryRecord(rec, 40, e), 34u);
  EXPECT_EQ(e.name, "..");
  // With nothing available the length byte itself must not be trusted, although the record in the
  // array is valid.
  EXPECT_EQ(ParseDirectoryRecord(rec, 0, e), 0u);
}

}  // namespace
}  // namespace tavo::platform
