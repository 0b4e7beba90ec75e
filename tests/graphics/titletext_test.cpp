#include "graphics/titletext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableTitle, ControlsAndBytesOfNoCharacterShowAsQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"lambda.fa", "lambda.fa"},
      // Characters of two, three and four bytes stay whole.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
      {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},
      {"\xf0\x9f\xa7\xac", "\xf0\x9f\xa7\xac"},
      // C0 controls, DEL and the C1 controls: one mark a byte.
      {"\x1b[2Jx", "?[2Jx"},
      {"a\tb\x7f", "a?b?"},
      {"\xc2\x80\xc2\x9b", "????"},
      // Bytes that make no character: stray continuation bytes, leads that
      // cannot start one, overlong leads, sequences cut short.
      {"\x80x\xbf", "?x?"},
      {"\xf8\x88\x80\x80\x80", "?????"},
      {"\xfe\xff", "??"},
      {"\xc0\xaf", "??"},
      {"\xc1\x81x", "??x"},
      {"\xc3", "?"},
      {"\xc3x", "?x"},
      {"\xe2\x82", "??"},
      {"\xe2\x82x", "??x"},
      {"\xf0\x9f\xa7", "???"},
      {"\xe2\xc3\xa9", "?\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphics::printabletitle(c.text), c.shown) << testing::PrintToString(c.text);
  }
}

}  // namespace
