#include "graphics/animation.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/advance_state.h"
#include "graphics/animation_slot.h"
#include "graphics/layer_record.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"
#include "platform/win32/files.h"

namespace {

// Process-wide, like the graphic slots they animate: the anchor's next is
// the newest running program.
AnimeSlot g_slots[kAnimeSlotCount];
AnimeSlot g_anchor;

// A loop that passes no wait would hold the frame: past this many
// operations in one run the program goes on next frame.
constexpr u32 kRunOpCap = 100000;
constexpr u32 kForever = 0xFFFFFFFFu;

// Operands are little-endian and unaligned; callers bound the position.
u32 Le32(const u8* p) noexcept { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

AnimeSlot* SlotOf(u32 number) noexcept {
  return number >= 1 && number <= kAnimeSlotCount ? &g_slots[number - 1] : nullptr;
}

// The skip bits the player acts on come from the fast-forward flags alone:
// the input part of the advance bits never holds 0x10 or 0x20, and reading
// it here would touch the text window's click latch.
u32 SkipBits() noexcept {
  const GameContext* ctx = AdvGameContextGet();
  return ctx != nullptr ? AdvFastForwardIs(*ctx) : 0;
}

// The code ends where the two trailing words begin; labels are read from
// below them.
u32 CodeEnd(const AnimeSlot& a) noexcept { return a.size - 8; }

void ReadError(AnimeSlot& a) noexcept {
  if (a.ended == 0) QelDebugPrintf(0, 0, "Read Error [%s]", a.path);
  a.ended = 1;
}

bool FetchByte(AnimeSlot& a, u8& out) noexcept {
  if (a.pc >= CodeEnd(a)) return false;
  out = a.code[a.pc++];
  return true;
}

bool FetchWord(AnimeSlot& a, u32& out) noexcept {
  if (u64{a.pc} + 4 > CodeEnd(a)) return false;
  out = Le32(a.code + a.pc);
  a.pc += 4;
  return true;
}

bool Fetch(AnimeSlot& a, u32* out, u32 n) noexcept {
  for (u32 i = 0; i < n; ++i)
    if (!FetchWord(a, out[i])) return false;
  return true;
}

// Label n's position, false when the label or what it names lies outside the code.
bool Label(const AnimeSlot& a, u32 n, u32& pos) noexcept {
  const u64 at = u64{a.size} - 12 - u64{n} * 4;
  if (u64{n} * 4 + 12 > a.size) return false;
  pos = Le32(a.code + at);
  return pos < CodeEnd(a);
}

void Link(AnimeSlot& a) noexcept {
  a.prev = &g_anchor;
  a.next = g_anchor.next;
  if (a.next != nullptr) a.next->prev = &a;
  g_anchor.next = &a;
}

void Unlink(AnimeSlot& a) noexcept {
  if (a.prev != nullptr) a.prev->next = a.next;
  if (a.next != nullptr) a.next->prev = a.prev;
  a.prev = a.next = nullptr;
}

void PushNode(AnimeSlot& a, AnimeNode* n) noexcept {
  n->next = a.nodes;
  a.nodes = n;
}

// Every node completed at once (end function, then freed); or, for a
// replaced sub-program, just dropped.
void EndNodes(AnimeSlot& a, bool complete) noexcept {
  AnimeNode* n = a.nodes;
  a.nodes = nullptr;
  while (n != nullptr) {
    AnimeNode* next = n->next;
    if (complete) AdvAnimeNodeEnd(a, *n);
    QelMemoryFree(n);
    n = next;
  }
}

void SubFree(AnimeSlot*& sub, bool complete) noexcept {
  if (sub == nullptr) return;
  EndNodes(*sub, complete);
  QelMemoryFree(sub->code);
  QelMemoryFree(sub);
  sub = nullptr;
}

// Whether an image operation of a shown layer takes its source from the
// owner's layer: then the colour result goes to the local deltas, which the
// operation reads, instead of the base colour.
bool ImageOpSource(const GraphicSlot& owner) noexcept {
  const GameContext* ctx = AdvGameContextGet();
  if (ctx == nullptr) return false;
  for (u32 l = 0; l < 64; ++l) {
    const LayerRecord& r = ctx->layers[l];
    if (r.slot == nullptr || (r.flags & kLayerFlagOpLog) == 0) continue;
    for (const ImageOp& op : r.ops) {
      if ((op.kind & 0x10000000u) == 0 || op.source >= kLayerCount) continue;
      if (ctx->layers[op.source].slot == &owner) return true;
    }
  }
  return false;
}

u8 Channel(u32 colour, u32 shift, i16 delta) noexcept {
  const auto v = static_cast<i16>(static_cast<u16>((colour >> shift & 0xFF) + static_cast<u16>(delta)));
  return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void Fold(GraphicSlot& o) noexcept {
  const DeltaBlock& a = o.animeOffsets;
  for (u32 i = 0; i < 3; ++i) {
    o.localPos[i] = static_cast<i32>(static_cast<u32>(o.localPos[i]) + static_cast<u32>(a.pos[i]));
    o.localRot[i] = static_cast<i32>(static_cast<u32>(o.localRot[i]) + static_cast<u32>(a.rot[i]));
    o.localFpos[i] += a.fpos[i];
    o.localFrot[i] += a.frot[i];
  }
  o.localScale[0] += a.scale;
  o.localScale[1] += a.scale;
  if (ImageOpSource(o)) {
    for (u32 i = 0; i < 4; ++i)
      o.localColour[i] = static_cast<i16>(static_cast<u16>(o.localColour[i]) + static_cast<u16>(a.colour[i]));
  } else {
    const u32 c = o.colour;
    o.colour = u32{Channel(c, 24, a.colour[0])} << 24 | u32{Channel(c, 16, a.colour[1])} << 16 |
               u32{Channel(c, 8, a.colour[2])} << 8 | Channel(c, 0, a.colour[3]);
    std::memset(o.localColour, 0, sizeof o.localColour);
  }
}

void SlotFree(AnimeSlot& a) noexcept {
  for (AnimeSlot*& sub : a.subs) SubFree(sub, true);
  EndNodes(a, true);
  QelMemoryFree(a.code);
  if (GraphicSlot* o = a.owner) {
    o->anime = 0;
    FrameOffsets& f = o->frame;
    std::memset(f.motionPos, 0, sizeof f.motionPos);
    std::memset(f.motionRot, 0, sizeof f.motionRot);
    std::memset(f.motionScale, 0, sizeof f.motionScale);
    std::memset(f.motionColour, 0, sizeof f.motionColour);
    std::memset(f.motionFpos, 0, sizeof f.motionFpos);
    std::memset(f.motionFrot, 0, sizeof f.motionFrot);
    if (a.discard == 0) Fold(*o);
    o->animeOffsets = DeltaBlock{};
  }
  Unlink(a);
  std::memset(&a, 0, sizeof a);
}

void StartSub(AnimeSlot& a, u32 i, u32 n) noexcept {
  if (i >= kAnimeSubCount || a.isSub != 0) {
    QelDebugPrintf(0, 0, "[%s] sub animation %u refused", a.path, static_cast<unsigned>(i));
    return;
  }
  u32 pc = 0;
  if (!Label(a, n, pc)) {
    ReadError(a);
    return;
  }
  // One already there is dropped without completing what it runs.
  SubFree(a.subs[i], false);
  auto* sub = static_cast<AnimeSlot*>(QelMemoryAlloc(sizeof(AnimeSlot), 1));
  auto* code = static_cast<u8*>(QelMemoryAlloc(a.size));
  if (sub == nullptr || code == nullptr) {
    QelMemoryFree(sub);
    QelMemoryFree(code);
    return;
  }
  std::memcpy(code, a.code, a.size);
  sub->inUse = 1;
  sub->owner = a.owner;
  sub->code = code;
  sub->size = a.size;
  sub->pc = pc;
  sub->isSub = 1;
  std::memcpy(sub->path, a.path, sizeof sub->path);
  a.subs[i] = sub;
}

AnimeNode* Start(AnimeSlot& a, AnimeNodeKind kind, u32 duration) noexcept {
  AnimeNode* n = AdvAnimeNodeNew(kind, duration);
  if (n != nullptr) PushNode(a, n);
  return n;
}

void StartMove(AnimeSlot& a, const u32* w, u32 curve) noexcept {
  if (AnimeNode* n = Start(a, AnimeNodeKind::Move, w[3])) {
    n->move.curve = curve;
    for (u32 i = 0; i < 3; ++i) {
      n->move.d[i] = static_cast<i32>(w[i]);
      n->move.fd[i] = static_cast<float>(n->move.d[i]);
    }
  }
}

void StartMoveTo(AnimeSlot& a, const u32* w) noexcept {
  const GraphicSlot* o = a.owner;
  if (o == nullptr) return;
  if (AnimeNode* n = Start(a, AnimeNodeKind::Move, w[4])) {
    n->move.curve = w[0];
    for (u32 i = 0; i < 3; ++i) {
      const i32 to = static_cast<i32>(w[1 + i]);
      n->move.d[i] =
          static_cast<i32>(static_cast<u32>(to) - static_cast<u32>(o->pos[i]) - static_cast<u32>(o->localPos[i]));
      n->move.fd[i] = static_cast<float>(to) - (o->fpos[i] + o->localFpos[i]);
    }
  }
}

void StartWait(AnimeSlot& a, u32 ms, bool foreverAllowed) noexcept {
  if (AnimeNode* n = Start(a, AnimeNodeKind::Wait, ms)) n->wait.forever = foreverAllowed && ms == kForever ? 1 : 0;
  a.state = kAnimeStateWaiting;
}

void StartSeek(AnimeSlot& a, const u32* w) noexcept {
  if (AnimeNode* n = Start(a, AnimeNodeKind::Seek, w[2])) {
    AnimeSeek& s = n->seek;
    s.target[0] = static_cast<i32>(w[0]);
    s.target[1] = static_cast<i32>(w[1]);
    s.ftarget[0] = static_cast<float>(s.target[0]);
    s.ftarget[1] = static_cast<float>(s.target[1]);
    const double theta = std::atan2(static_cast<double>(s.ftarget[1]), static_cast<double>(s.ftarget[0]));
    s.step[0] = static_cast<float>(std::cos(theta));
    s.step[1] = static_cast<float>(std::sin(theta));
    s.lastStep = n->start;
  }
  a.state = kAnimeStateWaiting;
}

// Operand counts of the opcodes with a row in the table; -1 ends the program.
constexpr i32 OperandCount(u8 op) noexcept {
  switch (op) {
    case 0:
    case 4:
    case 14:
    case 15:
    case 18:
    case 13: return 4;
    case 1:
    case 10:
    case 254: return 1;
    case 2:
    case 3:
    case 8:
    case 11:
    case 12: return 2;
    case 7:
    case 20: return 3;
    case 17: return 5;
    case 19:
    case 252:
    case 253: return 0;
    case 21:
    case 22: return 9;
    default: return -1;
  }
}

// Carries out one operation whose operands are read; false when a jump or
// a sub-program's label falls outside the code.
bool Execute(AnimeSlot& a, u8 op, const u32* w) noexcept {
  GraphicSlot* o = a.owner;
  switch (op) {
    case 0: StartMove(a, w, 0); break;
    case 14: StartMove(a, w, 1); break;
    case 15: StartMove(a, w, 2); break;
    case 18: StartMove(a, w, 4); break;
    case 17: StartMoveTo(a, w); break;
    case 1: StartWait(a, w[0], true); break;
    case 254: StartWait(a, w[0], false); break;
    case 8: {
      const u32 span = w[1] - w[0];
      StartWait(a, span != 0 ? w[0] + QelRandom() % span : w[0], true);
      break;
    }
    case 2:
      if (AnimeNode* n = Start(a, AnimeNodeKind::Scale, w[1])) n->scale.percent = static_cast<i32>(w[0]);
      break;
    case 3:
      if (AnimeNode* n = Start(a, AnimeNodeKind::Alpha, w[1])) n->alpha.delta = static_cast<i32>(w[0]);
      break;
    case 4:
      if (AnimeNode* n = Start(a, AnimeNodeKind::Rotate, w[3])) {
        for (u32 i = 0; i < 3; ++i) {
          n->move.d[i] = static_cast<i32>(w[i]);
          n->move.fd[i] = static_cast<float>(n->move.d[i]);
        }
      }
      break;
    case 7:
      if (o != nullptr) {
        for (u32 i = 0; i < 3; ++i) {
          o->animeOffsets.pos[i] = static_cast<i32>(static_cast<u32>(o->animeOffsets.pos[i]) + w[i]);
          o->animeOffsets.fpos[i] += static_cast<float>(static_cast<i32>(w[i]));
        }
      }
      break;
    case 10: {
      u32 pc = 0;
      if (!Label(a, w[0], pc)) return false;
      a.pc = pc;
      break;
    }
    case 11: StartSub(a, w[0], w[1]); return a.ended == 0;
    case 12:
      if (o != nullptr) QelSpriteRectSetPos(o->sprite, static_cast<i32>(w[0]), static_cast<i32>(w[1]));
      break;
    case 13:
      if (o != nullptr) {
        const i32 x = static_cast<i32>(w[0]), y = static_cast<i32>(w[1]);
        const QelRect r{x, y, static_cast<i32>(w[0] + w[2]), static_cast<i32>(w[1] + w[3])};
        QelSpriteSetRect(o->sprite, &r);
      }
      break;
    case 19: a.discard = 0; break;
    case 20: StartSeek(a, w); break;
    case 21:
    case 22:
      if (AnimeNode* n = Start(a, AnimeNodeKind::Circle, w[8])) {
        AnimeCircle& c = n->circle;
        for (u32 i = 0; i < 2; ++i) {
          c.angle[i] = static_cast<i32>(w[i]);
          c.radius[i] = static_cast<i32>(w[2 + i]);
          c.angleChange[i] = static_cast<i32>(w[4 + i]);
          c.radiusChange[i] = static_cast<i32>(w[6 + i]);
        }
        c.keep = op == 21 ? 1 : 0;
      }
      break;
    default: break;
  }
  return true;
}

// Runs until a wait, a yield or the end: 1 to go on next frame, 0 ended.
u32 Run(AnimeSlot& a) noexcept {
  for (u32 ops = 0;; ++ops) {
    if (a.ended != 0) return 0;
    if (ops == kRunOpCap) {
      if (a.capLogged == 0) QelDebugPrintf(0, 0, "[%s] runs %u operations without a wait", a.path, kRunOpCap);
      a.capLogged = 1;
      return 1;
    }
    const u32 at = a.pc;
    u8 op = 0;
    if (!FetchByte(a, op)) {
      ReadError(a);
      return 0;
    }
    const i32 count = OperandCount(op);
    if (count < 0) {
      // 255 and unknown opcodes: the end, met again until the program is freed.
      a.pc = at;
      a.ended = 1;
      return 0;
    }
    if (op == 253 && a.state == kAnimeStateInitial) {
      a.state = kAnimeStateRunning;
      return 1;
    }
    u32 w[9] = {};
    if (!Fetch(a, w, static_cast<u32>(count)) || !Execute(a, op, w)) {
      ReadError(a);
      return 0;
    }
    if ((SkipBits() & 0x10) != 0) {
      if (a.state == kAnimeStateWaiting) {
        EndNodes(a, true);
        a.state = kAnimeStateRunning;
        continue;
      }
      if (op == 10) return 1;
    }
    if (a.state == kAnimeStateWaiting) return 1;
  }
}

u32 Step(AnimeSlot& a) noexcept {
  if (a.inUse == 0) return 0;
  if (a.state == kAnimeStateParked) return 1;
  if (a.state != kAnimeStateWaiting && Run(a) == 0) return 0;
  AnimeNode** link = &a.nodes;
  while (AnimeNode* n = *link) {
    if (AdvAnimeNodeUpdate(a, *n)) {
      link = &n->next;
    } else {
      *link = n->next;
      QelMemoryFree(n);
    }
  }
  return 1;
}

// The whole file into a buffer of its own; null (logged) when it cannot be
// opened or read, or is not a program.
u8* ReadProgram(const char* path, u32& size) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(path, &info);
  if (h == INVALID_HANDLE_VALUE) {
    QelDebugPrintf(0, 0, "[%s] の読み込みに失敗", path);
    return nullptr;
  }
  size = info.size;
  auto* code = static_cast<u8*>(QelMemoryAlloc(size != 0 ? size : 1));
  if (code == nullptr) {
    CloseHandle(h);
    QelDebugPrintf(0, 0, "[%s] の読み込みに失敗。-1", path);
    return nullptr;
  }
  DWORD got = 0;
  const bool read = ReadFile(h, code, size, &got, nullptr) != 0 && got == size;
  CloseHandle(h);
  // Too short for the two trailing words and a label, or a start outside the code.
  if (!read || size < 12 || Le32(code + size - 4) >= size - 8) {
    QelMemoryFree(code);
    QelDebugPrintf(0, 0, "Read Error [%s]", path);
    return nullptr;
  }
  return code;
}

}  // namespace

void AdvAnimeUpdate(GameContext&) noexcept {
  AnimeSlot* a = g_anchor.next;
  while (a != nullptr) {
    AnimeSlot* next = a->next;
    for (AnimeSlot*& sub : a->subs)
      if (sub != nullptr && Step(*sub) == 0) SubFree(sub, true);
    if (Step(*a) == 0) SlotFree(*a);
    a = next;
  }
}

void AdvAnimeFreeAll(GameContext&) noexcept {
  for (AnimeSlot& a : g_slots)
    if (a.inUse != 0) SlotFree(a);
  std::memset(&g_anchor, 0, sizeof g_anchor);
}

u32 AdvAnimeLoad(GameContext& ctx, GraphicSlot& slot, const char* name) noexcept {
  char path[kAnimePathMax + 1];
  std::snprintf(path, sizeof path, "%s.ani", name);
  // Callers free first; one still attached is not left running unowned.  A
  // stale number naming another object's program leaves that one alone.
  if (AnimeSlot* old = SlotOf(slot.anime); old != nullptr && old->inUse != 0 && old->owner == &slot) SlotFree(*old);
  slot.anime = 0;
  AnimeSlot* a = nullptr;
  for (AnimeSlot& s : g_slots) {
    if (s.inUse == 0) {
      a = &s;
      break;
    }
  }
  if (a == nullptr) {
    QelDebugPrintf(0, 0, "[%s] の読み込みに失敗", path);
    return 0;
  }
  u32 size = 0;
  u8* code = ReadProgram(path, size);
  if (code == nullptr) return 0;
  std::memset(a, 0, sizeof *a);
  a->inUse = 1;
  a->discard = 1;
  a->owner = &slot;
  a->code = code;
  a->size = size;
  a->state = kAnimeStateRunning;
  std::memcpy(a->path, path, sizeof a->path);
  Link(*a);
  const u32 number = static_cast<u32>(a - g_slots) + 1;
  slot.anime = number;
  a->pc = Le32(code + size - 4);
  if (code[a->pc] == 252) {
    a->state = kAnimeStateInitial;
    Run(*a);
  }
  if ((AdvFastForwardIs(ctx) & kAdvanceFastForward) != 0) {
    if (Run(*a) == 0) {
      SlotFree(*a);
      return 0;
    }
  } else {
    a->state = kAnimeStateParked;
  }
  return number;
}

void AdvAnimeFree(u32 animeSlot) noexcept {
  AnimeSlot* a = SlotOf(animeSlot);
  if (a != nullptr && a->inUse != 0) SlotFree(*a);
}

u32 AdvAnimeStateGet(u32 animeSlot) noexcept {
  const AnimeSlot* a = SlotOf(animeSlot);
  return a != nullptr && a->inUse != 0 ? a->state : 0;
}

void AdvAnimeResume(u32 animeSlot) noexcept {
  AnimeSlot* a = SlotOf(animeSlot);
  if (a == nullptr || a->inUse == 0 || a->state != kAnimeStateParked) return;
  a->state = kAnimeStateRunning;
  Run(*a);
}

void AdvAnimeStop(u32 animeSlot) noexcept {
  AnimeSlot* a = SlotOf(animeSlot);
  if (a == nullptr || a->inUse == 0) return;
  a->discard = 1;
  SlotFree(*a);
}
