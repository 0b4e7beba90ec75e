#include "main/text/titletext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TitleTextPrintable, ControlsAndBytesOfNoCharacterShowAsQuestionMarks) {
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

// Names on standard error: as they are where nothing in them could reach the
// terminal as a control, else quoted as a shell reads them back.
TEST(TitleTextQuotedName, ControlsAndBytesOfNoCharacterAreQuotedAsTheShellReadsThem) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"lambda.fa", "lambda.fa"},
      {"my genome's copy.fa", "my genome's copy.fa"},
      {"~/caf\xc3\xa9.fa", "~/caf\xc3\xa9.fa"},
      {"\xf0\x9f\xa7\xac", "\xf0\x9f\xa7\xac"},
      // A line feed, and the named escapes.
      {"a\nb", "'a'$'\\n''b'"},
      {"\a\b\t\v\f\r", "$'\\a\\b\\t\\v\\f\\r'"},
      // A title set and a report asked for: every byte of them kept, none raw.
      {"\x1b]2;owned\x07x.fa", "$'\\033'']2;owned'$'\\a''x.fa'"},
      {"\x1b[21t", "$'\\033''[21t'"},
      // DEL, a C1 control as its two bytes, bytes that make no character.
      {"x\x7f", "'x'$'\\177'"},
      {"\xc2\x9b"
       "6n",
       "$'\\302\\233''6n'"},
      {"\xff\xfe.fa", "$'\\377\\376''.fa'"},
      {"caf\xc3", "'caf'$'\\303'"},
      // A quote in a name that is quoted stands outside the quotes.
      {"it's\n", "'it'\\''s'$'\\n'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphics::quotedname(c.name), c.shown) << testing::PrintToString(c.name);
  }
}

}  // namespace
