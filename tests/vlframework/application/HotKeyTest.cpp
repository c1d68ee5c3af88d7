// Hot keys: bindings loaded from string tables by prefix, the match rule, and the manager that turns a
// bound key into its command notification.
#include <gtest/gtest.h>

#include "Application/GlobalHotKeyManager.h"
#include "Application/KeyNames.h"
#include "ControlBase/StringTable.h"
#include "Notification/NotificationClient.h"

using VL::ConstRCPtr;
using VL::HotKeyTable;
using VL::KeyCode;
using VL::WideString;

namespace {

VL::RCPtr<VL::LStringTable> Strings(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries) {
  VL::LStringTable::StringMap map;
  for (const auto& [identifier, text] : entries) map.emplace(WideString(identifier), WideString(text));
  return VL::LStringTable::Create(map);
}

KeyCode Key(const char16_t* shortcut) { return VL::ShortcutStringToKeyCode(WideString(shortcut)); }

TEST(HotKeyTable, LoadsEntriesOfItsPrefixOnly) {
  HotKeyTable table;
  auto strings = Strings({{u"GHK.NID_TOGGLE", u"Ctrl+VKEY_T"},
                          {u"GHK.NID_UNTOGGLE", u"Ctrl+VKEY_T"},  // sorted after: the same key refused, the first stays
                          {u"GHK.A.B", u"VKEY_F2"},             // the command is the part after the last dot
                          {u"LHK.NID_LOCAL", u"VKEY_F3"},       // another prefix
                          {u"GHKX.NID_NEAR", u"VKEY_F4"},       // the prefix is followed by a dot
                          {u"LABEL", u"Ctrl+VKEY_F6"}});
  EXPECT_EQ(table.LoadBindings(strings.Get(), WideString(u"GHK")), 0);
  EXPECT_EQ(table.FindCommand(Key(u"Ctrl+VKEY_T")), WideString(u"NID_TOGGLE"));
  EXPECT_FALSE(table.HasCommand(WideString(u"NID_UNTOGGLE")));
  EXPECT_EQ(table.FindCommand(Key(u"VKEY_F2")), WideString(u"B"));
  EXPECT_TRUE(table.FindCommand(Key(u"VKEY_F3")).IsEmpty());
  EXPECT_TRUE(table.FindCommand(Key(u"VKEY_F4")).IsEmpty());
  EXPECT_TRUE(table.FindCommand(Key(u"Ctrl+VKEY_F6")).IsEmpty());

  HotKeyTable local;
  EXPECT_EQ(local.LoadBindings(strings.Get(), WideString(u"LHK")), 0);
  EXPECT_EQ(local.FindCommand(Key(u"VKEY_F3")), WideString(u"NID_LOCAL"));
  EXPECT_TRUE(local.FindCommand(Key(u"Ctrl+VKEY_T")).IsEmpty());
  EXPECT_EQ(local.LoadBindings(nullptr, WideString(u"LHK")), E_INVALIDARG);
}

TEST(HotKeyTable, CommandsAreNotificationIdentifiers) {
  HotKeyTable table;
  EXPECT_EQ(table.AddBinding(Key(u"VKEY_F7"), WideString(u"NID_SEVEN")), 0);
  // A name with its own buffer interns to the bound identifier.
  EXPECT_EQ(table.AddBinding(Key(u"VKEY_F7"), WideString(u"NID_SE") + WideString(u"VEN")), 1);
  EXPECT_EQ(table.AddBinding(Key(u"VKEY_F8"), WideString(u"NID_SE") + WideString(u"VEN")), 0);
  EXPECT_EQ(table.GetKeys(WideString(u"NID_SEVEN")).GetCount(), 2);
  EXPECT_EQ(table.AddBinding(Key(u"VKEY_F7"), WideString(u"NID_ELSE")), E_INVALIDARG);
  EXPECT_EQ(table.AddBinding(Key(u"VKEY_F9"), WideString()), E_INVALIDARG);
  EXPECT_EQ(table.GetFirstKeyCode(WideString(u"NID_SEVEN")).code, Key(u"VKEY_F7").code);
}

TEST(HotKeyTable, CharactersIgnoreControlAndShiftVirtualKeysDoNot) {
  HotKeyTable table;
  ASSERT_EQ(table.AddBinding(Key(u"s"), WideString(u"NID_SAVE_CHAR")), 0);
  ASSERT_EQ(table.AddBinding(Key(u"VKEY_F5"), WideString(u"NID_REFRESH")), 0);
  EXPECT_EQ(table.FindCommand(KeyCode::FromCharacter(u's', 0x1 | 0x8)), WideString(u"NID_SAVE_CHAR"));
  EXPECT_TRUE(table.FindCommand(KeyCode::FromCharacter(u's', 0x40)).IsEmpty());
  EXPECT_TRUE(table.FindCommand(KeyCode::FromVirtualKey(0x74, true, 0, 0x1)).IsEmpty());
  // Sides and repeat take no part.
  EXPECT_EQ(table.FindCommand(KeyCode::FromVirtualKey(0x74, true, 1, 0x0)), WideString(u"NID_REFRESH"));
  // A character held with control is the same key, so it cannot go to another command.
  EXPECT_EQ(table.AddBinding(KeyCode::FromCharacter(u's', 0x1), WideString(u"NID_OTHER")), E_INVALIDARG);
}

TEST(HotKeyTable, UnboundCommandsHaveNoKeys) {
  HotKeyTable table;
  KeyCode none = table.GetFirstKeyCode(WideString(u"NID_NOTHING_BOUND"));
  EXPECT_EQ(static_cast<uint32_t>(none.code), 0x80000000u);
  EXPECT_EQ(none.sides, 0u);
  EXPECT_EQ(none.repeat, 0);
  EXPECT_EQ(table.GetKeys(WideString()).GetCount(), 0);
  EXPECT_FALSE(table.HasCommand(WideString()));
}

}  // namespace

// Records what reaches it.
class Recorder : public VL::LNotificationClient {
 public:
  int ReceiveNotification(const ConstRCPtr<VL::LNotificationDistributor>& sender,
                          const ConstRCPtr<VL::LNotification>& notification) override {
    received.push_back(VL::GetNotificationName(notification->GetId()));
    senders += sender ? 1 : 0;
    return 0;
  }
  std::vector<WideString> received;
  int senders = 0;
};

VL_CLASS_NAME(Recorder);

namespace {

TEST(GlobalHotKeyManager, BoundKeysSendTheirCommandToTheTarget) {
  VL::RCPtr<Recorder> recorder(new Recorder);
  ConstRCPtr<VL::LGlobalHotKeyManager> manager = VL::LGlobalHotKeyManager::Create(recorder.Get());
  manager->GetTable().LoadBindings(Strings({{u"GHK.NID_TOGGLE", u"Ctrl+VKEY_T"}}).Get(), WideString(u"GHK"));
  EXPECT_EQ(manager->OnKey(Key(u"Ctrl+VKEY_T")), 0);
  EXPECT_EQ(manager->OnKey(Key(u"VKEY_T")), 1);
  ASSERT_EQ(recorder->received.size(), 1u);
  EXPECT_EQ(recorder->received[0], WideString(u"NID_TOGGLE"));
  EXPECT_EQ(recorder->senders, 0);
  EXPECT_TRUE(manager->HasCommand(WideString(u"NID_TOGGLE")));
  EXPECT_EQ(manager->GetKeyCode(WideString(u"NID_TOGGLE")).code, Key(u"Ctrl+VKEY_T").code);

  // Without a target a bound key still counts as handled.
  ConstRCPtr<VL::LGlobalHotKeyManager> alone = VL::LGlobalHotKeyManager::Create(nullptr);
  alone->GetTable().AddBinding(Key(u"VKEY_F1"), WideString(u"NID_HELP"));
  EXPECT_EQ(alone->OnKey(Key(u"VKEY_F1")), 0);
}

}  // namespace
