// Message boxes and the first-run window: what a flag word shows, how
// headless runs answer (scripted, else safely), what a shown box answers,
// what is logged and recorded, and the SDL message box (checked as data; no
// box is shown).
#include "platform/win32/message_box.h"

#include <SDL_messagebox.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/dialogs.h"
#include "platform/backend/sdl_dialogs.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"

namespace {

// Checks message boxes and the first-run window in three ways: the plain mappings from a flag word
// to buttons, box data and SDL data; headless runs, where answers come from a scripted queue; and
// shown boxes, where a fake takes the place of the screen. Texts go in as CP932 and come out as
// UTF-8 in records and dialog data, while the log is searched for CP932 text. The dialog mode, the
// answer queue, the records and the log are shared state, so the fixtures reset them around tests.
std::string Cp932(const char* utf8) {
  std::string out;
  EXPECT_TRUE(win32::Utf8ToCp932(utf8, out)) << utf8;
  return out;
}

// Counts the lines of one log channel that contain the needle, each line once however often it
// matches. These tests look for warnings on channel 0 and for the line written per box on channel
// 16.
int Count(u32 channel, const std::string& needle) {
  int n = 0;
  for (const auto& line : qel::LogLines(channel))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// Starts each test headless, with an empty queue, no records and an empty log, so exact counts can
// be asked for.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::DialogModeSet(win32::DialogMode::Headless);
    win32::DialogAnswersClear();
    win32::BoxRecordsClear();
    qel::LogClear();
  }
  // An answer left in the queue could be taken by a box in a later test that does not use this
  // fixture.
  void TearDown() override { win32::DialogAnswersClear(); }
};

// ---------------------------------------------------------------- flags

TEST(BoxButtons, FlagsGiveButtonsDefaultEscapeAndSafeAnswer) {
  // The low four bits choose the buttons, so 0x40024 is a Yes/No box. An escapeId of 0 means that
  // Escape has no answer, as in a box with neither Cancel nor a lone OK. The safe answer is Cancel
  // where there is one, else the last button: No, Ignore or OK.
  const struct {
    UINT flags;
    std::vector<int> ids;
    int defaultId, escapeId, safeId;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0, IDIGNORE},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL, IDCANCEL},
      {MB_YESNO, {IDYES, IDNO}, IDYES, 0, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, IDCANCEL},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, 0, IDNO},  // no third button: the first
      {MB_OK | 0x300, {IDOK}, IDOK, IDOK, IDOK},                  // a fourth default
      // The purge question: icon, topmost and other bits change nothing.
      {0x40024, {IDYES, IDNO}, IDYES, 0, IDNO},
      {MB_OKCANCEL | 0x4000 | 0x1000 | 0x80000, {IDOK, IDCANCEL}, IDOK, IDCANCEL, IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    win32::BoxButtons b;
    ASSERT_TRUE(win32::BoxButtonsOf(c.flags, b));
    EXPECT_EQ(b.ids, c.ids);
    EXPECT_EQ(b.defaultId, c.defaultId);
    EXPECT_EQ(b.escapeId, c.escapeId);
    EXPECT_EQ(b.safeId, c.safeId);
  }
  win32::BoxButtons b;
  // Sets 0 to 6 exist. The other values of the four bits are refused, also when an icon is set.
  for (UINT set = 7; set < 16; ++set) EXPECT_FALSE(win32::BoxButtonsOf(set | MB_ICONERROR, b)) << set;
}

TEST_F(MessageBoxTest, AButtonSetAboveSixIsRefused) {
  SetLastError(0);
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", 7), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The low four bits are 15 here; the higher bit does not hide the bad set.
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", 0x4000F), 0);
  // A refused call shows no box, so it leaves no record.
  EXPECT_TRUE(win32::BoxRecords().empty());
  EXPECT_EQ(Count(0, "button set 7"), 1);
}

// ---------------------------------------------------------------- headless answers

TEST_F(MessageBoxTest, UnansweredBoxesGetTheSafeAnswerAndAWarning) {
  const std::string caption = Cp932("検証結果");
  const std::string text = Cp932("スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？");
  // The flags mean Yes/No, so the safe answer is No: a run without a script does not agree to
  // deleting the saves.
  EXPECT_EQ(MessageBoxA(nullptr, text.c_str(), caption.c_str(), 0x40024), IDNO);
  // The caption is searched for in CP932, as it was passed in; 7 is IDNO.
  EXPECT_EQ(Count(0, caption + "\" has no scripted answer; answered 7"), 1);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "ari", MB_ABORTRETRYIGNORE), IDIGNORE);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "okc", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "ok", MB_OK), IDOK);
}

TEST_F(MessageBoxTest, ScriptedAnswersGoInOrderAndByCaption) {
  const std::string purge = Cp932("検証結果");
  // The first answer is bound to a caption, the other two fit any box. "other" passes over the
  // bound Yes and takes the No, and the purge box then gets its Yes. "notice" has only an OK
  // button, so it cannot use the Retry and falls back to its safe answer; the Retry then goes to
  // the box that has that button.
  win32::DialogAnswerPush(IDYES, "検証結果");
  win32::DialogAnswerPush(IDNO);
  win32::DialogAnswerPush(IDRETRY);
  // A box of another caption skips the answer meant for the purge question.
  EXPECT_EQ(MessageBoxA(nullptr, "a", "other", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "b", purge.c_str(), MB_YESNO | MB_ICONQUESTION), IDYES);
  // An answer that is not one of the box's buttons waits for a box that has it.
  EXPECT_EQ(MessageBoxA(nullptr, "c", "notice", MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(Count(0, "\"notice\" has no scripted answer"), 1);
  EXPECT_EQ(MessageBoxA(nullptr, "d", "retry", MB_RETRYCANCEL), IDRETRY);
  // Still the one warning from "notice": the retry box was answered from the queue and adds none.
  EXPECT_EQ(Count(0, "has no scripted answer"), 1);
  EXPECT_EQ(MessageBoxA(nullptr, "e", "empty", MB_YESNO), IDNO);  // the queue is used up
}

TEST_F(MessageBoxTest, EveryBoxIsRecordedAndLogged) {
  win32::DialogAnswerPush(IDOK);
  const std::string caption = Cp932("起動エラー");
  const std::string text = Cp932("ファイル情報が見つかりませんでした。[0x0001]");
  // The owner is just a non-null value here, to be seen again in the record's owned flag. The low
  // four bits of the flags are 0, a lone OK.
  EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(1), (text + "\nline 2").c_str(), caption.c_str(), 0x40020), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);  // null caption reads "Error"
  const auto records = win32::BoxRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].captionUtf8, "起動エラー");
  // The record keeps the line break as it is, unlike the log line checked below.
  EXPECT_EQ(records[0].textUtf8, "ファイル情報が見つかりませんでした。[0x0001]\nline 2");
  EXPECT_EQ(records[0].flags, 0x40020u);
  EXPECT_EQ(records[0].answer, IDOK);
  EXPECT_TRUE(records[0].owned);
  EXPECT_FALSE(records[0].bootMode);
  EXPECT_EQ(records[1].captionUtf8, "Error");
  EXPECT_EQ(records[1].textUtf8, "");
  EXPECT_FALSE(records[1].owned);
  // The log writes the line break as a backslash and an n, so a box with several lines of text
  // still takes one log line. The number at the end is the answer, 1 for IDOK.
  const std::string line = "MessageBox \"" + caption + "\" \"" + text + "\\nline 2\" flags 0x40020 -> 1";
  EXPECT_EQ(Count(16, line), 1);
  win32::BoxRecordsClear();
  EXPECT_TRUE(win32::BoxRecords().empty());
}

// ---------------------------------------------------------------- first-run window

TEST_F(MessageBoxTest, FirstRunWindowIsWindowedUnlessFullScreenIsScripted) {
  const std::string title = Cp932("デモ");
  // 0 means windowed and 1 full screen.
  EXPECT_EQ(win32::BootModeAsk(title.c_str(), 10, 20), 0u);
  EXPECT_EQ(Count(0, "no scripted answer"), 0);  // windowed is its ordinary answer
  win32::DialogAnswerPush(IDYES, "another");
  EXPECT_EQ(win32::BootModeAsk(title.c_str(), 10, 20), 0u);  // the answer is for another box
  win32::DialogAnswerPush(IDYES, "デモ");
  EXPECT_EQ(win32::BootModeAsk(title.c_str(), 10, 20), 1u);
  // An answer without a caption fits this window too, and No means windowed.
  win32::DialogAnswerPush(IDNO);
  EXPECT_EQ(win32::BootModeAsk(title.c_str(), 10, 20), 0u);
  const auto records = win32::BoxRecords();
  // Four calls make four records, whether or not an answer was waiting. The third call, at index
  // 2, is the one that got the Yes.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(records[2].bootMode);
  EXPECT_EQ(records[2].captionUtf8, "デモ");
  EXPECT_EQ(records[2].textUtf8, "初起動時のウインドウモードを設定します。");
  // The record holds the mode, 1 for full screen, and not the IDYES that chose it.
  EXPECT_EQ(records[2].answer, 1);
  // The answer meant for another box is still waiting.
  EXPECT_EQ(MessageBoxA(nullptr, "x", "another", MB_YESNO), IDYES);
}

TEST_F(MessageBoxTest, FirstRunWindowUsesUpWhateverAnswerIsScriptedForIt) {
  // The window has no use for an OK as such, but takes it off the queue as "windowed". Left there,
  // it would answer the OK/Cancel box below, which must come out as Cancel instead.
  win32::DialogAnswerPush(IDOK);
  win32::DialogAnswerPush(IDYES, "later");
  EXPECT_EQ(win32::BootModeAsk("demo", 0, 0), 0u);
  // The OK went to the first-run window; the answer for another box waits.
  EXPECT_EQ(MessageBoxA(nullptr, "x", "later", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(Count(0, "\"later\" has no scripted answer"), 1);
  // The Yes matched the caption of the previous box but none of its buttons, so it stayed queued
  // for this one.
  EXPECT_EQ(MessageBoxA(nullptr, "x", "later", MB_YESNO), IDYES);
}

TEST(BootModeBox, ProductNameTitleFullScreenButtonAndDefaultOk) {
  std::string title;
  ASSERT_TRUE(win32::Utf8ToCp932("デモ", title));
  const backend::DialogBox l = win32::BootModeBoxOf(title.c_str());
  EXPECT_EQ(l.titleUtf8, "デモ");
  EXPECT_EQ(l.textUtf8, "初起動時のウインドウモードを設定します。");
  EXPECT_EQ(l.icon, backend::DialogIcon::Information);
  ASSERT_EQ(l.buttons.size(), 2u);
  // The button ids are the modes themselves, so what is pressed can be returned as it is: 1 for
  // full screen, 0 for windowed.
  EXPECT_EQ(l.buttons[0].id, 1);
  EXPECT_EQ(l.buttons[0].labelUtf8, "フルスクリーンでゲームを開始する。");
  EXPECT_FALSE(l.buttons[0].returnKey);
  EXPECT_FALSE(l.buttons[0].escapeKey);
  // Only a scripted Yes presses this button; the OK button below accepts whatever else is
  // scripted.
  EXPECT_EQ(l.buttons[0].scriptedAnswer, IDYES);
  EXPECT_EQ(l.buttons[1].id, 0);
  EXPECT_EQ(l.buttons[1].labelUtf8, "OK");
  EXPECT_TRUE(l.buttons[1].returnKey);
  // Return and Escape both belong to OK, so neither key starts the game in full screen.
  EXPECT_TRUE(l.buttons[1].escapeKey);
  EXPECT_EQ(l.buttons[1].scriptedAnswer, backend::kAnyScriptedAnswer);
}

// ---------------------------------------------------------------- SDL mapping

TEST(SdlBoxLayout, ButtonsInWindowsOrderWithTheirKeysAndIcon) {
  // Asks SDL to lay the buttons out in array order, left to right, and so is expected in every
  // case.
  const std::uint32_t ltr = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  // SDL has icons for error, warning and information only, so the question icon in 0x40024 is
  // expected as information. Where the flags name no known icon, as with 0x50, just the layout
  // flag remains.
  const struct {
    UINT flags;
    std::uint32_t sdlFlags;
    std::vector<int> ids;
    std::vector<std::string> labels;
    int returnId, escapeId;  // 0: no button has the key
  } cases[] = {
      {0x40024, SDL_MESSAGEBOX_INFORMATION | ltr, {IDYES, IDNO}, {"Yes", "No"}, IDYES, 0},
      {MB_ICONERROR | MB_OKCANCEL | MB_DEFBUTTON2, SDL_MESSAGEBOX_ERROR | ltr, {IDOK, IDCANCEL}, {"OK", "Cancel"},
       IDCANCEL, IDCANCEL},
      {0x40030, SDL_MESSAGEBOX_WARNING | ltr, {IDOK}, {"OK"}, IDOK, IDOK},
      {MB_ICONINFORMATION, SDL_MESSAGEBOX_INFORMATION | ltr, {IDOK}, {"OK"}, IDOK, IDOK},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, ltr, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, IDRETRY,
       0},
      {MB_CANCELTRYCONTINUE | 0x50, ltr, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, {"Cancel", "Try Again", "Continue"},
       IDCANCEL, IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    backend::DialogBox l;
    ASSERT_TRUE(win32::BoxOf("t", "c", c.flags, l));
    // SDL_MessageBoxData holds plain pointers and owns nothing, so the button array lives in this
    // vector. Keep the vector and the box alive for as long as data is used.
    std::vector<SDL_MessageBoxButtonData> sdl;
    const SDL_MessageBoxData data = backend::SdlMessageBoxOf(l, nullptr, sdl);
    EXPECT_EQ(data.flags, c.sdlFlags);
    EXPECT_EQ(data.window, nullptr);
    // Both sizes are asserted first, because the loop indexes the two button arrays by the
    // expected count.
    ASSERT_EQ(l.buttons.size(), c.ids.size());
    ASSERT_EQ(data.numbuttons, static_cast<int>(c.ids.size()));
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(l.buttons[i].id, c.ids[i]);
      EXPECT_EQ(l.buttons[i].labelUtf8, c.labels[i]);
      EXPECT_EQ(l.buttons[i].returnKey, c.ids[i] == c.returnId);
      // An escapeId of 0 equals none of the ids, so for a Yes/No box the flag must be off on both
      // buttons.
      EXPECT_EQ(l.buttons[i].escapeKey, c.ids[i] == c.escapeId);
      EXPECT_EQ(l.buttons[i].scriptedAnswer, c.ids[i]);
      // What SDL gets.
      const SDL_MessageBoxButtonData& b = data.buttons[i];
      EXPECT_EQ(b.buttonid, c.ids[i]);
      EXPECT_STREQ(b.text, c.labels[i].c_str());
      // The key flags are tested bit by bit, since one button can have both, as a lone OK does.
      EXPECT_EQ((b.flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) != 0, c.ids[i] == c.returnId);
      EXPECT_EQ((b.flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) != 0, c.ids[i] == c.escapeId);
    }
  }
  backend::DialogBox l;
  EXPECT_FALSE(win32::BoxOf("t", "c", 7, l));
}

TEST(SdlBoxLayout, TextsBecomeUtf8) {
  std::string caption, text;
  ASSERT_TRUE(win32::Utf8ToCp932("エラー報告", caption));
  // The backslash must survive the conversion: in CP932 its byte value can also be the second half
  // of a character.
  ASSERT_TRUE(win32::Utf8ToCp932("コンフィグ情報の保存に失敗しました。\nC:\\x", text));
  backend::DialogBox l;
  ASSERT_TRUE(win32::BoxOf(text.c_str(), caption.c_str(), 0x40030, l));
  EXPECT_EQ(l.titleUtf8, "エラー報告");
  EXPECT_EQ(l.textUtf8, "コンフィグ情報の保存に失敗しました。\nC:\\x");
  std::vector<SDL_MessageBoxButtonData> sdl;
  const SDL_MessageBoxData data = backend::SdlMessageBoxOf(l, nullptr, sdl);
  EXPECT_STREQ(data.title, "エラー報告");
  EXPECT_STREQ(data.message, "コンフィグ情報の保存に失敗しました。\nC:\\x");
  // The same box is filled again, so null texts must replace the earlier title and message, not
  // leave them standing.
  ASSERT_TRUE(win32::BoxOf(nullptr, nullptr, 0, l));
  EXPECT_EQ(l.titleUtf8, "Error");
  EXPECT_EQ(l.textUtf8, "");
}

TEST(BoxAnswer, AClosedOrUnansweredBoxGivesTheEscapeAnswerElseTheSafeButton) {
  constexpr int kClosed = backend::kDialogClosed;
  // A closed or unanswered box gives its escape answer, Cancel or a lone OK; Yes/No and
  // Abort/Retry/Ignore have none and give the safe button. The result is 0 when the pressed id is
  // not one of the box's buttons, when the box could not be shown, and when the button set does
  // not exist.
  const struct {
    UINT flags;
    int pressed;
    int answer;
  } cases[] = {
      {MB_YESNO, kClosed, IDNO},    {MB_ABORTRETRYIGNORE, kClosed, IDIGNORE}, {MB_OKCANCEL, kClosed, IDCANCEL},
      {MB_OK, kClosed, IDOK},       {MB_YESNO, IDYES, IDYES},                 {MB_YESNOCANCEL, IDNO, IDNO},
      {MB_YESNO, IDCANCEL, 0},      {MB_YESNO, 99, 0},                        {7, IDOK, 0},
      {MB_YESNOCANCEL, backend::kDialogUnanswered, IDCANCEL},
      {MB_ABORTRETRYIGNORE, backend::kDialogUnanswered, IDIGNORE},
      {MB_OKCANCEL, backend::kDialogFailed, 0},
      {7, kClosed, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::BoxAnswerOf(c.flags, c.pressed), c.answer) << c.flags << " " << c.pressed;
}

// ---------------------------------------------------------------- shown boxes

// Dialogs that show nothing: they keep each box and report what the test
// says, as a player (or SDL) would.
class FakeDialogs final : public backend::Dialogs {
 public:
  int box(const backend::DialogBox& box) override {
    // Keeps a copy, so a test can look at the box after the call that built it has returned.
    boxes.push_back(box);
    return reply;
  }
  // Reports that no display is known and leaves the rectangle untouched.
  bool primaryDisplay(RECT&) override { return false; }

  // Until a test sets something else, boxes act as if the player had closed them.
  int reply = backend::kDialogClosed;
  std::vector<backend::DialogBox> boxes;
};

class ShownBoxTest : public MessageBoxTest {
 protected:
  void SetUp() override {
    MessageBoxTest::SetUp();
    // This has to follow the base SetUp: setting the dialog mode there also picks the active
    // dialogs, and would put the headless ones in place of the fake.
    backend::UseDialogs(fake);
  }
  void TearDown() override {
    // Setting the mode again makes the headless dialogs active, so nothing refers to the fake once
    // it is destroyed with the fixture.
    win32::DialogModeSet(win32::DialogMode::Headless);
    MessageBoxTest::TearDown();
  }
  FakeDialogs fake;
};

TEST_F(ShownBoxTest, WhatTheBoxReportsBecomesItsAnswerWithoutAScriptedOne) {
  const struct {
    UINT flags;
    int reply;
    int answer;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION, IDYES, IDYES},
      {MB_YESNO, backend::kDialogClosed, IDNO},                // closed: the safe button
      {MB_OKCANCEL | MB_ICONERROR, backend::kDialogClosed, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY, IDRETRY},
      {MB_OK, backend::kDialogFailed, 0},                      // could not be shown
      {MB_YESNO, IDOK, 0},                                     // not one of its buttons
  };
  win32::DialogAnswerPush(IDNO);  // a scripted answer is for headless runs only
  const std::string caption = Cp932("確認");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    fake.reply = c.reply;
    // Boxes and records are cleared in each round, so that index 0 and a size of 1 speak of this
    // case alone.
    fake.boxes.clear();
    win32::BoxRecordsClear();
    EXPECT_EQ(MessageBoxA(nullptr, "a\nb", caption.c_str(), c.flags), c.answer);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].titleUtf8, "確認");
    EXPECT_EQ(fake.boxes[0].textUtf8, "a\nb");
    const auto records = win32::BoxRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].answer, c.answer);
    EXPECT_EQ(records[0].flags, c.flags);
  }
  // That warning belongs to headless runs; a shown box does not give it, even when it was closed
  // or failed.
  EXPECT_EQ(Count(0, "has no scripted answer"), 0);
  // Two cases have the flags 0x4. The closed box logs 7 for No, so only the last case, with a
  // reply that is not one of its buttons, ends in 0.
  EXPECT_EQ(Count(16, "MessageBox \"" + caption + "\" \"a\\nb\" flags 0x4 -> 0"), 1);
  // A refused button set never reaches the dialogs.
  fake.boxes.clear();
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", 9), 0);
  EXPECT_TRUE(fake.boxes.empty());
}

TEST_F(ShownBoxTest, TheFirstRunWindowIsFullScreenOnlyForItsButton) {
  // The reply is a button id of this window, not a Windows answer. IDYES is 6, matches neither
  // button and so gives windowed, as do a closed window and one that could not be shown.
  const struct {
    int reply;
    DWORD mode;
  } cases[] = {
      {1, 1u}, {0, 0u}, {backend::kDialogClosed, 0u}, {backend::kDialogFailed, 0u}, {IDYES, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fake.reply = c.reply;
    EXPECT_EQ(win32::BootModeAsk("demo", 0, 0), c.mode);
  }
  // The boxes are not cleared between rounds here, so there is one for each case.
  ASSERT_EQ(fake.boxes.size(), std::size(cases));
  EXPECT_EQ(fake.boxes[0].titleUtf8, "demo");
  const auto records = win32::BoxRecords();
  ASSERT_EQ(records.size(), std::size(cases));
  EXPECT_EQ(records[0].answer, 1);
  EXPECT_EQ(records[1].answer, 0);
  EXPECT_EQ(Count(16, "BootMode \"demo\" -> 1"), 1);
  // Five calls: one logs 1, the other four log 0, the failed one included.
  EXPECT_EQ(Count(16, "BootMode \"demo\" -> 0"), 4);
}

TEST(DialogMode, ChoosesTheDialogsThatShowBoxes) {
  win32::DialogModeSet(win32::DialogMode::Sdl);
  EXPECT_EQ(win32::DialogModeGet(), win32::DialogMode::Sdl);
  // The addresses are compared, because the mode decides which dialogs object is active, not just
  // a flag.
  EXPECT_EQ(&backend::ActiveDialogs(), &backend::SdlDialogs());
  // Going back to headless is also the cleanup: with SDL left active, a box in a later test could
  // open a real window and wait.
  win32::DialogModeSet(win32::DialogMode::Headless);
  EXPECT_EQ(win32::DialogModeGet(), win32::DialogMode::Headless);
  EXPECT_EQ(&backend::ActiveDialogs(), &backend::HeadlessDialogs());
}

TEST(ActiveWindow, NoWindowBeforeThePlatformRuns) {
  // Tests share one process, so another one may have started the platform already; the check below
  // means something only before that.
  if (QelGetWindowHandle() != nullptr) GTEST_SKIP() << "a platform is running";
  // Start-up's boxes before QelInit have no owner.
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

}  // namespace
