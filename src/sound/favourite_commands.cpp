// The favourite-voice commands of category 18: adding (from texts or from the
// current message), deleting, swapping, flags, searching, the fav memory,
// the maximum, and loading, saving and syncing the favourites file.
#include <cstring>
#include <string>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "platform/qel/qel_debug.h"
#include "sound/favourites.h"
#include "sound/sound_commands.h"

namespace {

// The final B is a literal of its own, here and in the next three macros, because a hex escape
// takes in every hex digit that follows: \x81B would be read as the one value 0x81B, too large for
// a char. Adjacent literals join after their escapes are read, so the bytes come out as 0x81, then
// B.
#define ADV_CANNOT_ADD                                                                   \
  " : \x92\xc7\x89\xc1\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" \
  "B"
#define ADV_CANNOT_DELETE                                                             \
  "\x8d\xed\x8f\x9c\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" \
  "B"
#define ADV_CANNOT_SWAP                                                                       \
  "\x93\xfc\x91\xd6\x82\xa6\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" \
  "B"
#define ADV_NOT_STRING                                                                             \
  "string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" \
  "B"
#define ADV_OUT_OF_RANGE "\x94\xcd\x88\xcd\x83I\x81[\x83o\x81[\x82\xc5\x82\xb7"

constexpr u32 kTextBufferSize = 4096;

// One text argument. The bytes are uninitialised until Fetch fills them, so c_str() comes after
// it. Each Text takes 4 KB of stack, 12 KB for the three in Add.
struct Text {
  u8 bytes[kTextBufferSize];
  const char* c_str() const noexcept { return AdvTextArgText(bytes); }
};

// Handlers with several arguments pop them in separate statements, because C++ does not fix the
// order of pops written as arguments of one call.
i32 Pop(GameContext& ctx) noexcept { return AdvStackPop(ctx); }

void Fetch(GameContext& ctx, Text& t, u32 value) noexcept { AdvTextArgFetch(ctx, t.bytes, value, kTextBufferSize); }

// N comes from src, and dest must be exactly one byte longer, which leaves room for the NUL when
// src is full: an 8-byte field without a NUL copies 8 bytes and ends at dest[8].
template <std::size_t N>
void Bounded(char (&dest)[N + 1], const char (&src)[N]) noexcept {
  const std::size_t n = strnlen(src, N);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// favadd and favaddex: a name value of 0 takes the speaker, voice and body
// of the current message.
u32 Add(GameContext& ctx, const char* command, bool expand) noexcept {
  // Four values are popped whichever source is used, so the stack stays balanced when nameValue is
  // 0 and the voice and text values go unread.
  const i32 number = Pop(ctx);
  const u32 nameValue = static_cast<u32>(Pop(ctx));
  const u32 voiceValue = static_cast<u32>(Pop(ctx));
  const u32 textValue = static_cast<u32>(Pop(ctx));
  Text name, voice, text;
  // The message's fields need not end inside their arrays: taken bounded.
  char messageName[sizeof ctx.text.name + 1], messageVoice[sizeof ctx.text.voiceName + 1];
  char messageBody[sizeof ctx.text.body + 1];
  // The pointers start at the message buffers, which are filled only in the else branch below; the
  // other branch points them at the fetched texts, so no unfilled buffer is read.
  const char *n = messageName, *v = messageVoice, *t = messageBody;
  if (nameValue != 0) {
    Fetch(ctx, name, nameValue);
    Fetch(ctx, voice, voiceValue);
    Fetch(ctx, text, textValue);
    n = name.c_str();
    v = voice.c_str();
    t = text.c_str();
  } else {
    Bounded(messageName, ctx.text.name);
    Bounded(messageVoice, ctx.text.voiceName);
    Bounded(messageBody, ctx.text.body);
  }
  // AdvFavAdd returns the record's number, not its index, and the script gets that same number as
  // its result. Passing -1 to a list whose largest number is 7 yields 8.
  const i32 added = AdvFavAdd(number, n, v, t);
  if (added < 0) {
    QelDebugPrintf(0, 0, "%s" ADV_CANNOT_ADD, command);
  } else {
    // A successful add appends, so the new record is at count - 1. The returned number would not
    // serve here, as it need not match the index.
    if (expand) AdvFavExpandMix(AdvFavStore().count - 1);
    QelDebugPrintf(10, 0, "%s [%d][%s][%s][%s]", command, static_cast<int>(number), n, v, t);
  }
  AdvResultSet(ctx, added);
  return 1;
}

}  // namespace

static u32 favinit(GameContext& ctx) noexcept {
  const i32 value = Pop(ctx);
  // -1 clears the store without a file name, so it is tested before the value is fetched as a
  // text. Both paths also reset the maximum to 0, so favsetmax has to follow before favadd can
  // succeed.
  if (value == -1) {
    AdvFavInit(nullptr);
    return 1;
  }
  Text file;
  Fetch(ctx, file, static_cast<u32>(value));
  AdvFavInit(file.c_str());
  return 1;
}

static u32 favadd(GameContext& ctx) noexcept { return Add(ctx, "favadd", false); }
static u32 favaddex(GameContext& ctx) noexcept { return Add(ctx, "favaddex", true); }

static u32 favdel(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  // The argument is an index, not a record number. Deleting keeps the count, so other indexes do
  // not shift, and deleting the same index twice reports 1 both times. The handler returns 1 on
  // failure too; the script learns of the failure from the result 0.
  if (!AdvFavIndexValid(i)) {
    QelDebugPrintf(0, 0, "favdel : " ADV_CANNOT_DELETE);
    AdvResultSet(ctx, 0);
    return 1;
  }
  AdvFavDelete(i);
  QelDebugPrintf(10, 0, "favdel [%d]", static_cast<int>(i));
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 favswap(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  const i32 j = Pop(ctx);
  // Both indexes are checked before anything moves. Equal indexes pass and change nothing, and a
  // deleted record can be swapped like another.
  if (!AdvFavIndexValid(i) || !AdvFavIndexValid(j)) {
    QelDebugPrintf(0, 0, "favswap [%d][%d] : " ADV_CANNOT_SWAP, static_cast<int>(i), static_cast<int>(j));
    AdvResultSet(ctx, 0);
    return 1;
  }
  AdvFavSwap(i, j);
  QelDebugPrintf(10, 0, "favswap [%d][%d]", static_cast<int>(i), static_cast<int>(j));
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 favload(GameContext& ctx) noexcept {
  // A count of 0 is logged as an error like -1, but the two differ for the list: with -1 it is as
  // it was, with 0 it has been emptied. The script can tell them apart by the result.
  const i32 count = AdvFavRead();
  const char* file = AdvFavStore().fileName;
  if (count <= 0) {
    QelDebugPrintf(0, 0, "favload error [%s]", file);
  } else {
    QelDebugPrintf(10, 0, "favload [%s]", file);
  }
  AdvResultSet(ctx, count);
  return 1;
}

static u32 favsave(GameContext& ctx) noexcept {
  const char* file = AdvFavStore().fileName;
  // The name is tested first because AdvFavWrite does not check for an empty one itself.
  const bool saved = file[0] != '\0' && AdvFavWrite();
  if (saved) {
    QelDebugPrintf(10, 0, "favsave [%s]", file);
  } else {
    QelDebugPrintf(0, 0, "favsave error [%s]", file);
  }
  AdvResultSet(ctx, saved ? 1 : 0);
  return 1;
}

static u32 favget(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  const i32 kind = Pop(ctx);
  const u32 destValue = static_cast<u32>(Pop(ctx));
  if (!AdvFavIndexValid(i)) {
    QelDebugPrintf(0, 0, "favget error [%d]", static_cast<int>(i));
    AdvResultSet(ctx, -1);
    return 1;
  }
  const FavRecord& r = AdvFavStore().records[i];
  const AdvStringRegister dest = AdvStringRegisterRef(ctx, destValue);
  // A string destination is emptied before the kind is looked at, so kinds 0 and 1 and an unknown
  // kind clear it too. An invalid index returns earlier and leaves it alone.
  if (dest.text != nullptr) std::memset(dest.text, 0, dest.size);
  const int n = static_cast<int>(i);
  if (kind == 0) {
    QelDebugPrintf(10, 0, "favget %d num [%d]", n, static_cast<int>(r.number));
    // A deleted record gives -1 here, the same result as an invalid index.
    AdvResultSet(ctx, r.number);
    return 1;
  }
  if (kind == 1) {
    QelDebugPrintf(10, 0, "favget %d flag [%d]", n, static_cast<int>(r.flag));
    AdvResultSet(ctx, r.flag);
    return 1;
  }
  // Kinds 2, 3 and 4 select the name, voice and text, and these need a string register to write
  // to; kinds 0 and 1 answer through the result alone.
  if (kind >= 2 && kind <= 4) {
    if (dest.text == nullptr) {
      QelDebugPrintf(0, 0, "favget[%d] : " ADV_NOT_STRING, n);
      return 1;
    }
    const char* field = kind == 2 ? r.name : kind == 3 ? r.voice : r.text;
    AdvStringRegisterStore(dest, field);
    QelDebugPrintf(10, 0, "favget %d %s [%s]", n, kind == 2 ? "name" : kind == 3 ? "voice" : "text", field);
    AdvResultSet(ctx, 1);
    return 1;
  }
  QelDebugPrintf(0, 0, "favget error [%d][%d]", n, static_cast<int>(kind));
  AdvResultSet(ctx, -1);
  return 1;
}

static u32 favgetflag(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  if (!AdvFavIndexValid(i)) {
    QelDebugPrintf(0, 0, "favgetflag [%d]: " ADV_CANNOT_DELETE, static_cast<int>(i));
    AdvResultSet(ctx, 0);
    return 1;
  }
  QelDebugPrintf(10, 0, "favgetflag [%d]", static_cast<int>(i));
  AdvResultSet(ctx, AdvFavStore().records[i].flag);
  return 1;
}

static u32 favsetflag(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  const i32 flag = Pop(ctx);
  if (!AdvFavIndexValid(i)) {
    QelDebugPrintf(0, 0, "favsetflag [%d, %d]: " ADV_CANNOT_DELETE, static_cast<int>(i), static_cast<int>(flag));
    AdvResultSet(ctx, 0);
    return 1;
  }
  // The flag is kept as one byte: 256 is stored as 0 and -1 as 255, and favgetflag returns the
  // stored value.
  AdvFavStore().records[i].flag = static_cast<u8>(flag);
  QelDebugPrintf(10, 0, "favsetflag [%d, %d]", static_cast<int>(i), static_cast<int>(flag));
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 favsetfile(GameContext& ctx) noexcept {
  Text file;
  Fetch(ctx, file, static_cast<u32>(Pop(ctx)));
  // Only the name changes; the records stay until a favload or favsync reads the new file.
  AdvFavSetFileName(file.c_str());
  return 1;
}

static u32 favsearchno(GameContext& ctx) noexcept {
  const i32 number = Pop(ctx);
  // Turns a number, such as favadd returned, into the index that favget, favdel and favswap take.
  // Searching for -1 finds the first deleted record.
  const i32 index = AdvFavFindByNumber(number);
  if (index < 0) {
    QelDebugPrintf(0, 0, "favsearchno not found [%d]", static_cast<int>(number));
  } else {
    // The second conversion is "$d", printed as it stands.
    QelDebugPrintf(10, 0, "favsearchno [%d,$d]", static_cast<int>(number));
  }
  AdvResultSet(ctx, index);
  return 1;
}

static u32 favsync(GameContext&) noexcept {
  // A sync can move records to lower indexes, so a script should search for its indexes again
  // afterwards. No result is set.
  AdvFavSync();
  return 1;
}

static u32 favsetmem(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  const i32 v = Pop(ctx);
  // The fav memory is part of the store but not of the file: favload and favsync leave it alone,
  // and favinit zeroes it.
  if (i < 0 || i >= kFavMemoryWords) {
    QelDebugPrintf(0, 0, "favsetmem : " ADV_OUT_OF_RANGE "[%d]", static_cast<int>(i));
    AdvResultSet(ctx, 0);
    return 1;
  }
  AdvFavStore().memory[i] = v;
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 favgetmem(GameContext& ctx) noexcept {
  const i32 i = Pop(ctx);
  if (i < 0 || i >= kFavMemoryWords) {
    QelDebugPrintf(0, 0, "favgetmem : " ADV_OUT_OF_RANGE "[%d]", static_cast<int>(i));
    AdvResultSet(ctx, 0);
    return 1;
  }
  AdvResultSet(ctx, AdvFavStore().memory[i]);
  return 1;
}

static u32 favsetmax(GameContext& ctx) noexcept {
  // Stored unchecked. 0 or a negative value refuses every add, a value below the current count
  // keeps the records but refuses new ones, and above 1024 the array size is the limit.
  AdvFavStore().maximum = Pop(ctx);
  return 1;
}

void RegisterFavouriteCommands() noexcept {
  // A new handler needs its line here as well.
  ADV_COMMAND(favinit);
  ADV_COMMAND(favadd);
  ADV_COMMAND(favdel);
  ADV_COMMAND(favswap);
  ADV_COMMAND(favload);
  ADV_COMMAND(favsave);
  ADV_COMMAND(favget);
  ADV_COMMAND(favgetflag);
  ADV_COMMAND(favsetflag);
  ADV_COMMAND(favsetfile);
  ADV_COMMAND(favsearchno);
  ADV_COMMAND(favsync);
  ADV_COMMAND(favsetmem);
  ADV_COMMAND(favgetmem);
  ADV_COMMAND(favsetmax);
  ADV_COMMAND(favaddex);
}
