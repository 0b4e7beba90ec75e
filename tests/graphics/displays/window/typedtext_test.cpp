#include "graphics/displays/window/typedtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> drain(graphics::KeyQueue& keys) {
  std::vector<int> got;
  while (!keys.empty()) got.push_back(keys.pop());
  return got;
}

std::vector<int> codes(const std::string& text) {
  graphics::KeyQueue keys;
  graphics::pushtext(text.c_str(), keys);
  return drain(keys);
}

std::vector<int> pasted(const char* text) {
  graphics::KeyQueue keys;
  graphics::pushpasted(text, keys);
  return drain(keys);
}

TEST(TypedText, AsciiAndLatin1AsPcCodes) {
  struct Case {
    std::string text;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"", {}},
      {"x", {'x'}},
      {"A z~", {'A', ' ', 'z', '~'}},
      // Controls are keys of their own, never text.
      {"\t\r\x1b\x7f", {}},
      // Latin-1 through code page 437; characters it lacks are dropped.
      {"\xc3\xa9", {130}},
      {"\xc2\xa3\xc3\xbf", {156, 152}},
      {"\xc2\xa0", {255}},
      {"\xc3\x97", {}},
      {"\xc2\x85", {}},
      // Characters past Latin-1 are dropped, whatever their length.
      {"\xe2\x82\xac!", {'!'}},
      {"\xf0\x9f\xa7\xac!", {'!'}},
      // Bytes that make no character are dropped, and the text goes on
      // after them.
      {"\xa9x", {'x'}},
      {"\xc3x", {'x'}},
      {"\xc3", {}},
      {"\xc3\xc3\xa9", {130}},
      {"\xe2\x82x", {'x'}},
      {"\xe2\xc3\xa9", {130}},
      {"\xf0\x9f\xa7x", {'x'}},
      {"\xff\xfex", {'x'}},
      // An overlong lead spells no character, not even the ASCII one.
      {"\xc1\xa9x", {'x'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codes(c.text), c.codes) << testing::PrintToString(c.text);
  }
}

TEST(TypedText, PastedTextIsItsFirstLineTypedAsKeys) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"lambda.fa", {'l', 'a', 'm', 'b', 'd', 'a', '.', 'f', 'a'}},
      // A paste ends at its first line end, of either kind: it never types
      // Enter, nor anything past it.
      {"a.fa\n", {'a', '.', 'f', 'a'}},
      {"a.fa\r\nb.fa\r\n", {'a', '.', 'f', 'a'}},
      {"a\rb", {'a'}},
      {"\nb.fa", {}},
      {"\r\n", {}},
      // Inside the line, as typed text: controls dropped, Latin-1 through
      // code page 437, what it lacks dropped, broken UTF-8 passed over.
      {"a\tb\x1b[2~c", {'a', 'b', '[', '2', '~', 'c'}},
      {"\xc3\xa9.fa\n\xc3\xa9", {130, '.', 'f', 'a'}},
      {"\xe2\x82\xac\xc3x\n", {'x'}},
      // Backspace and Delete pasted are no editing keys.
      {"ab\x08\x7f", {'a', 'b'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pasted(c.text), c.codes) << testing::PrintToString(c.text ? c.text : "(null)");
  }
}

}  // namespace
