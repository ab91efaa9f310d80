/*
 * Reads slot files in bounded pieces for the save screen, switches the font for its text and makes
 * a thumbnail from the screen. Each public read opens the slot's file, checks its size, reads one
 * part and closes it again, so two calls on a slot are two separate openings. The font functions
 * share one kept record, so they must be called as a pair and not nested: a second begin would
 * overwrite the kept font with the save font. Taking a thumbnail first settles the one still held
 * for the last snapshot, because both use the same pixel buffer.
 */
#include "save/save_screen.h"

#include "core/system_data_format.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_thumbnail.h"
#include "platform/win32/files.h"
#include "save/save_files.h"
#include "save/snapshot.h"
#include "text/text_window.h"

namespace {

// save_screen_commands.cpp has its own constant of this name for load_thumbnail; change both, or
// the two kinds of thumbnail get different mosaics.
constexpr i32 kThumbnailMosaicBlock = 6;

// The font kept by AdvSaveFontBegin; only the frame thread draws save data.
struct KeptFont {
  u32 colour, edge, size, type, effect;
};
KeptFont g_keptFont{0xFFFFFF, 0, 24, 0, 0};

// The handle is valid exactly when status is Ok, and the caller must then close it.
HANDLE OpenSlot(i32 slot, SlotOpen& status) noexcept {
  char path[kSaveSlotPathSize];
  status = SlotOpen::Missing;
  if (!AdvSaveSlotPath(slot, path) || !PathFileExistsA(path)) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  status = h == INVALID_HANDLE_VALUE ? SlotOpen::Unopenable : SlotOpen::Ok;
  return h;
}

// n bytes at offset, all of them or false.
bool ReadAt(HANDLE h, u32 offset, void* out, u32 n) noexcept {
  if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  u32 done = 0;
  while (done < n) {
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with 0 bytes; without the second test the loop would
    // not end.
    if (!ReadFile(h, static_cast<u8*>(out) + done, n - done, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

// The file's size, or false when it does not fit 32 bits.
bool SizeOf(HANDLE h, u32& size) noexcept {
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  // 0xFFFFFFFF is GetFileSize's error value, so a file of exactly that size is refused too.
  if (high != 0 || low == 0xFFFFFFFFu) return false;
  size = low;
  return true;
}

}  // namespace

void AdvSaveFontBegin(const SaveState& s, bool sizeOnly) noexcept {
  QelFontGetColor(&g_keptFont.colour, &g_keptFont.edge);
  g_keptFont.size = QelFontGetFontSize();
  g_keptFont.type = QelFontGetType();
  g_keptFont.effect = QelFontGetEffect();
  QelFontSetFontSize(s.fontSize);
  if (sizeOnly) return;
  QelFontSetType(s.fontType);
  QelFontSetEffect(s.fontEffect);
  QelFontSetColor(s.fontColour, s.fontEdgeColour);
}

void AdvSaveFontEnd() noexcept {
  QelFontSetColor(g_keptFont.colour, g_keptFont.edge);
  QelFontSetFontSize(g_keptFont.size);
  QelFontSetType(g_keptFont.type);
  QelFontSetEffect(g_keptFont.effect);
}

bool AdvSaveThumbnailFromScreen(SaveState& s) noexcept {
  // The last snapshot's own pixels are made first: they are the scene at the
  // snapshot, not this one.
  AdvThumbnailSettle(s);
  if (s.thumbnail == nullptr || s.thumbnailSize == 0) return false;
  auto* pixels = reinterpret_cast<u32*>(s.thumbnail);
  const i32 w = static_cast<i32>(s.thumbnailWidth);
  const i32 h = static_cast<i32>(s.thumbnailHeight);
  if (s.mosaic != 0 || AdvTextSettingGet(kSettingAllMosaic) != 0)
    return QelThumbnailCreateMosaic(pixels, s.thumbnailSize, w, h, kThumbnailMosaicBlock) != 0;
  return QelThumbnailCreate(pixels, s.thumbnailSize, w, h) != 0;
}

SlotFile AdvSlotFileOpen(i32 slot) noexcept {
  SlotFile f;
  HANDLE h = OpenSlot(slot, f.status);
  if (f.status != SlotOpen::Ok) return f;
  u8 head[kSaveHeaderBytes];
  // The tests run in this order so that a file shorter than a header is refused before anything is
  // read from it.
  const bool ok = SizeOf(h, f.fileSize) && f.fileSize >= kSaveHeaderBytes && ReadAt(h, 0, head, sizeof head) &&
                  AdvSaveHeaderRead(head, f.header);
  CloseHandle(h);
  if (!ok) f.status = SlotOpen::Unopenable;
  return f;
}

bool AdvSlotFileReadAt(i32 slot, u32 offset, void* out, u32 n) noexcept {
  SlotOpen status;
  HANDLE h = OpenSlot(slot, status);
  if (status != SlotOpen::Ok) return false;
  u32 size = 0;
  // Subtracting after the first test cannot wrap, as offset + n could: with size 104, offset 100
  // and n 8, 8 <= 4 fails.
  const bool ok = SizeOf(h, size) && offset <= size && n <= size - offset && ReadAt(h, offset, out, n);
  CloseHandle(h);
  return ok;
}

void AdvSlotFileLogError(SlotOpen status, i32 slot) noexcept {
  if (status == SlotOpen::Missing) QelDebugPrintf(10, 0, "No SaveData. Therefore disregards");
  QelDebugPrintf(10, 0, "open error SaveFileNo(%d)", slot);
}
