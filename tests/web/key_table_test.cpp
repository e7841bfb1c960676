// The host key table: both names of a physical key press the same PC key,
// and every key of the 102-key keyboard can be pressed from a host.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/key_table.h"
#include "pc/keycodes.h"

namespace {

TEST(HostKeyTable, EachNameOccursOnceAndUsagesAscend) {
  std::set<std::string> codes;
  int last = -1;
  for (const host::HostKey& k : host::HostKeys()) {
    EXPECT_GT(k.hid_usage, last) << k.dom_code;
    last = k.hid_usage;
    EXPECT_TRUE(codes.insert(std::string(k.dom_code)).second) << k.dom_code;
  }
}

TEST(HostKeyTable, EveryPcKeyHasAHostKey) {
  std::set<int> reached;
  for (const host::HostKey& k : host::HostKeys()) {
    EXPECT_EQ(host::KeyCodeForHidUsage(k.hid_usage), k.key) << k.dom_code;
    EXPECT_EQ(host::KeyCodeForDomCode(k.dom_code), k.key) << k.dom_code;
    reached.insert(k.key);
  }
  for (int key = 1; key < pc::kKeyCount; ++key) EXPECT_TRUE(reached.count(key)) << "no host key for " << key;
}

TEST(HostKeyTable, KnownKeysAndKeysThePcLacks) {
  namespace key = pc::key;
  struct Case {
    int usage;
    const char* code;
    int want;
  };
  const Case cases[] = {
      {0x04, "KeyA", key::kA},           {0x29, "Escape", key::kEsc},
      {0x52, "ArrowUp", key::kUp},       {0x58, "NumpadEnter", key::kPadEnter},
      {0x31, "Backslash", key::kBackslash}, {0x32, "IntlHash", key::kBackslash},  // one PC key for both
      {0x64, "IntlBackslash", key::k102nd}, {0x48, "Pause", key::kPause},
      {0xE6, "AltRight", key::kRightAlt}, {0xE3, "MetaLeft", 0},  // no Windows key on the PC
      {0x65, "ContextMenu", 0},          {0x00, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::KeyCodeForHidUsage(c.usage), c.want) << c.code;
    EXPECT_EQ(host::KeyCodeForDomCode(c.code), c.want) << c.code;
  }
  EXPECT_EQ(host::KeyCodeForDomCode("keya"), 0);  // browsers report codes in this case only
}

}  // namespace
