// The program file's resources, read back from this very program through the
// calls that Explorer and the shell use: its icon group and each image, its
// version block and its manifest.

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace heathmoor {
namespace {

// Reads this program's own resources back through the Windows resource and version calls and
// checks them against fixed expectations: the icon group and each PNG image it names, the fixed
// and string parts of the version block, and the manifest's single dependency. Raw resource bytes
// come from own_resource and are parsed with the little- and big-endian readers, while the version
// block goes through the file-version calls and VerQueryValueW, which resolve sub-block paths
// themselves.
constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The bytes of one of this program's resources in US English; empty when
// there is none.
std::span<const uint8_t> own_resource(LPCWSTR type, WORD id) {
  HRSRC found = FindResourceExW(nullptr, type, MAKEINTRESOURCEW(id), kUsEnglish);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return {};
  return {static_cast<const uint8_t*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// Little-endian, as resource structures store numbers: bytes 0x34 0x12 give 0x1234; le32 joins two
// such halves, low half first.
uint16_t le16(std::span<const uint8_t> bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }
uint32_t le32(std::span<const uint8_t> bytes, size_t at) { return le16(bytes, at) | uint32_t{le16(bytes, at + 2)} << 16; }
// Big-endian, as PNG stores its IHDR width and height.
uint32_t be32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// One entry of an icon group's directory (GRPICONDIRENTRY, 14 bytes).
struct GroupEntry {
  int width, height, planes, bits;
  uint32_t bytes;
  WORD id;
};

std::vector<GroupEntry> group_entries(std::span<const uint8_t> group) {
  std::vector<GroupEntry> entries;
  // After the 6-byte header (reserved, type, count at offset 4), entries follow at 14 bytes each;
  // the loop stops at the count or at the end of the bytes, whichever comes first, so six entries
  // need 6 + 6 × 14 = 90 bytes. A width or height byte of 0 stands for 256.
  for (size_t i = 0, at = 6; i < le16(group, 4) && at + 14 <= group.size(); ++i, at += 14) {
    entries.push_back({.width = group[at] == 0 ? 256 : group[at],
                       .height = group[at + 1] == 0 ? 256 : group[at + 1],
                       .planes = le16(group, at + 4),
                       .bits = le16(group, at + 6),
                       .bytes = le32(group, at + 8),
                       .id = le16(group, at + 12)});
  }
  return entries;
}

TEST(ProgramFile, ItsIconGroupHoldsTheSixSizesEachA32BitPng) {
  std::span<const uint8_t> group = own_resource(RT_GROUP_ICON, 32512);
  ASSERT_GE(group.size(), 6u) << "no icon group 32512 in US English";
  EXPECT_EQ(le16(group, 2), 1) << "an icon, not a cursor";
  std::vector<GroupEntry> entries = group_entries(group);
  ASSERT_EQ(entries.size(), 6u);

  // Entries are expected in this order, smallest first, so entries[i] is compared with kSides[i].
  constexpr std::array kSides = {16, 24, 32, 48, 64, 256};
  constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (size_t i = 0; i < kSides.size(); ++i) {
    const int side = kSides[i];
    const GroupEntry& entry = entries[i];
    SCOPED_TRACE(side);
    EXPECT_EQ(entry.width, side);
    EXPECT_EQ(entry.height, side);
    EXPECT_EQ(entry.planes, 1);
    EXPECT_EQ(entry.bits, 32);
    // With TRUE for an icon, the call returns the image id that the system itself would choose for
    // a side × side icon; it takes a non-const pointer, hence the const_cast.
    EXPECT_EQ(LookupIconIdFromDirectoryEx(const_cast<uint8_t*>(group.data()), TRUE, side, side, LR_DEFAULTCOLOR),
              entry.id)
        << "the shell picks another image for this size";

    std::span<const uint8_t> image = own_resource(RT_ICON, entry.id);
    ASSERT_EQ(image.size(), entry.bytes);
    // 26 bytes cover everything read below: the 8-byte signature, the 4-byte chunk length, "IHDR"
    // at 12, width at 16, height at 20, bit depth at 24 and colour type at 25.
    ASSERT_GE(image.size(), 26u);
    EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) << "not a PNG";
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.data()) + 12, 4), "IHDR");
    EXPECT_EQ(be32(image, 16), uint32_t(side));
    EXPECT_EQ(be32(image, 20), uint32_t(side));
    EXPECT_EQ(image[24], 8) << "bits a channel";
    EXPECT_EQ(image[25], 6) << "RGBA";
  }
}

struct VersionBlock {
  std::vector<uint8_t> bytes;

  // VerQueryValueW's answer for a sub-block, empty when it finds none.
  std::span<const uint8_t> value(const std::wstring& sub_block) {
    void* found = nullptr;
    UINT length = 0;
    // The returned pointer points into bytes, so a span from value stays valid only while this
    // VersionBlock lives and its vector is not resized.
    if (!VerQueryValueW(bytes.data(), sub_block.c_str(), &found, &length)) return {};
    return {static_cast<const uint8_t*>(found), length};
  }

  std::wstring text(const std::wstring& name) {
    // The block is 0000 (language neutral) then 04b0, the same pair that the Translation check at
    // the end of the version test expects.
    std::span<const uint8_t> found = value(L"\\StringFileInfo\\000004b0\\" + name);
    if (found.empty()) return L"(none)";
    // Text values are counted in characters, the terminating null included.
    return std::wstring(reinterpret_cast<const wchar_t*>(found.data()));
  }
};

VersionBlock own_version_block() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the count of characters it wrote, so the resize drops the unused
  // nulls.
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  VersionBlock block;
  block.bytes.resize(GetFileVersionInfoSizeW(path.c_str(), nullptr));
  // A size of 0 means no version information; on either failure the bytes are cleared, so the
  // caller's empty check reports GetLastError.
  if (block.bytes.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(block.bytes.size()), block.bytes.data())) {
    block.bytes.clear();
  }
  return block;
}

TEST(ProgramFile, ItsVersionBlockNamesTheProductItsMakerAndVersion) {
  // The file-version calls do not look at the language, so the US English resource is checked
  // directly first.
  ASSERT_FALSE(own_resource(RT_VERSION, 1).empty()) << "no version block 1 in US English";
  VersionBlock block = own_version_block();
  ASSERT_FALSE(block.bytes.empty()) << GetLastError();

  std::span<const uint8_t> fixed_bytes = block.value(L"\\");
  ASSERT_EQ(fixed_bytes.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, fixed_bytes.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // MAKELONG(1, 0) puts 1 in the low word (minor) and 0 in the high word (major), giving
  // 0x00000001.
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(1, 0)) << "0.1";
  EXPECT_EQ(fixed.dwFileVersionLS, 0u) << "patch 0, build 0";
  EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed.dwProductVersionLS, 0u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, DWORD(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed.dwFileType, DWORD(VFT_APP));

  EXPECT_EQ(block.text(L"CompanyName"), L"copperwick");
  EXPECT_EQ(block.text(L"FileDescription"), L"Heathmoor");
  EXPECT_EQ(block.text(L"FileVersion"), L"0.1.0-beta.2");
  EXPECT_EQ(block.text(L"ProductName"), L"Heathmoor");
  EXPECT_EQ(block.text(L"ProductVersion"), L"0.1.0-beta.2");

  std::span<const uint8_t> translation = block.value(L"\\VarFileInfo\\Translation");
  ASSERT_EQ(translation.size(), 4u) << "one language and code page";
  EXPECT_EQ(le16(translation, 0), 0) << "language neutral";
  EXPECT_EQ(le16(translation, 2), 0x04B0) << "Unicode";
}

TEST(ProgramFile, ItsManifestAsksForCommonControlsSixAndNothingElse) {
  std::span<const uint8_t> bytes = own_resource(RT_MANIFEST, 1);
  ASSERT_FALSE(bytes.empty()) << "no manifest 1 in US English";
  const std::string manifest(bytes.begin(), bytes.end());

  for (std::string_view attribute :
       {"<dependency>", R"(type="win32")", R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
        R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")"}) {
    EXPECT_NE(manifest.find(attribute), std::string::npos) << attribute;
  }
  // One dependency, on one assembly, and no execution level, DPI awareness
  // or list of supported systems.
  EXPECT_EQ(manifest.find("<dependency>"), manifest.rfind("<dependency>"));
  EXPECT_EQ(manifest.find("<assemblyIdentity"), manifest.rfind("<assemblyIdentity"));
  for (std::string_view left_out : {"trustInfo", "requestedExecutionLevel", "dpiAware", "compatibility", "supportedOS"}) {
    EXPECT_EQ(manifest.find(left_out), std::string::npos) << left_out;
  }
}

}  // namespace
}  // namespace heathmoor
