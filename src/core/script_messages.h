// The interpreter's log texts that are not plain ASCII, as CP932 bytes like
// every engine text.
#pragma once

// "[%d]内部エラー code = [0x%08X]" (position after the instruction, command word)
inline constexpr char kMsgInternalError[] =
    "[%d]\x93\xe0\x95\x94\x83\x47\x83\x89\x81\x5b code = [0x%08X]";

// "[%d]内部コマンドエラー1 code = [0x%08X]": a non-opcode word at the top level
inline constexpr char kMsgInternalCommandError1[] =
    "[%d]\x93\xe0\x95\x94\x83\x52\x83\x7d\x83\x93\x83\x68\x83\x47\x83\x89\x81\x5b"
    "1 code = [0x%08X]";

// "[%d]内部コマンドエラー2 code = [0x%08X]": the same on the work process
inline constexpr char kMsgInternalCommandError2[] =
    "[%d]\x93\xe0\x95\x94\x83\x52\x83\x7d\x83\x93\x83\x68\x83\x47\x83\x89\x81\x5b"
    "2 code = [0x%08X]";

// "戻り先がないので始めから開始します %x" (the entry position)
inline constexpr char kMsgNoReturnRestart[] =
    "\x96\xdf\x82\xe8\x90\xe6\x82\xaa\x82\xc8\x82\xa2\x82\xcc\x82\xc5\x8e\x6e\x82\xdf\x82\xa9"
    "\x82\xe7\x8a\x4a\x8e\x6e\x82\xb5\x82\xdc\x82\xb7 %x";

// "★エラー スキップ中に非同期関数が動作しています!!!"
inline constexpr char kMsgAsyncWhileSkipping[] =
    "\x81\x9a\x83\x47\x83\x89\x81\x5b \x83\x58\x83\x4c\x83\x62\x83\x76\x92\x86\x82\xc9\x94\xf1"
    "\x93\xaf\x8a\xfa\x8a\xd6\x90\x94\x82\xaa\x93\xae\x8d\xec\x82\xb5\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb7!!!";
