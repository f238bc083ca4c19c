/*
 * Checks the text helpers: trimming, UUID creation, UTF-8 validation, canonical composition and
 * comparison, and lower-casing. The first three run over tables or a loop with a trace naming the
 * failing case, while the last group is a list of single expectations. Non-ASCII input is written
 * as byte escapes, so the tested bytes do not depend on how an editor or compiler treats the
 * source. Ill-formed UTF-8 is part of the input, and trimming and composition must keep such bytes
 * as they are.
 */
#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <set>
#include <string>

#include "base/Text.h"

namespace brelt {
namespace text_test {
namespace {

TEST(TextTest, TrimsExactlyTheUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Only the outer white space may go. In the ill-formed row the blanks at both ends are removed,
  // but the FF byte and the lone C3 byte stop the scan, so the blanks beside them inside the text
  // stay.
  const Case cases[] = {
      {"ASCII blanks and line ends", " \t\n\v\f\rab c\r\n", "ab c"},
      {"next line and no-break space", "\xC2\x85\xC2\xA0x\xC2\xA0", "x"},
      {"ogham space mark", "\xE1\x9A\x80x", "x"},
      {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x85", "x"},
      {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"narrow and medium spaces", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
      {"ideographic space", "\xE3\x80\x80x\xE3\x80\x80", "x"},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"byte order mark is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"Mongolian vowel separator is not white space", "\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
      {"only white space", " \xE3\x80\x80\n", ""},
      {"empty", "", ""},
      {"ill-formed bytes stop the trimming", " \xFF x \xC3 ", "\xFF x \xC3"},
      {"inner white space stays", "a \xE3\x80\x80 b", "a \xE3\x80\x80 b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.expected);
  }
}

TEST(TextTest, NewUUIDsAreRandomVersionFourInUpperCase) {
  // Collects all the texts so far; insert reports false for a duplicate, which fails the
  // uniqueness check below.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = makeUUIDString();
    SCOPED_TRACE(text);
    // Stops the test at the first malformed text, since the later checks would only add noise to
    // the same failure.
    ASSERT_TRUE(isUUIDString(text));
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    // The UUID library reads the same UUID: random (version 4), of the RFC 4122 variant.
    uuid_t parsed;
    ASSERT_EQ(uuid_parse(text.c_str(), parsed), 0);
    EXPECT_EQ(uuid_type(parsed), UUID_TYPE_DCE_RANDOM);
    EXPECT_EQ(uuid_variant(parsed), UUID_VARIANT_DCE);
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST(TextTest, ValidUTF8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // Each refused row breaks a different rule: C0 AF spells a one-byte character in two, ED A0 80
  // would be U+D800, F4 90 80 80 would be U+110000, and E2 82 lacks its third byte.
  const Case cases[] = {
      {"ASCII", "abc", true},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"noncharacter", "\xEF\xBF\xBE", true},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"lone continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
  }
}

TEST(TextTest, CompositionAndCaseMapping) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");                                 // e + combining acute -> é
  EXPECT_EQ(nfc("\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"), "\xED\x95\x9C");  // Hangul jamo -> 한
  EXPECT_EQ(nfc("plain"), "plain");
  EXPECT_EQ(nfc("\xFF"), "\xFF");  // ill-formed: unchanged
  // The two spellings have 6 and 5 bytes, so neither a length check nor a byte comparison may
  // decide the answer.
  EXPECT_TRUE(canonicallyEqual("Cafe\xCC\x81", "Caf\xC3\xA9"));
  EXPECT_FALSE(canonicallyEqual("Cafe", "Caf\xC3\xA9"));
  // A shared prefix is not equality: the longer text has to count as different.
  EXPECT_FALSE(canonicallyEqual("plain", "plainer"));
  // Singletons compose to ASCII: one side ASCII is not enough to tell them apart.
  EXPECT_TRUE(canonicallyEqual("\xE2\x84\xAA", "K"));                                  // KELVIN SIGN
  // Here the singleton is in the second argument, while the line above has it in the first, so
  // both sides need the check.
  EXPECT_TRUE(canonicallyEqual("a;", "a\xCD\xBE"));                                    // GREEK QUESTION MARK
  // The two texts agree for 16 ASCII bytes, so a fast scan over blocks of 8 meets the difference
  // only in its third block.
  EXPECT_TRUE(canonicallyEqual("anthropic-local-\xE2\x84\xAA", "anthropic-local-K"));  // past the first words
  // Seven ASCII letters come first, so the two bytes of É are the 8th and 9th and lie across an
  // 8-byte boundary.
  EXPECT_EQ(lowercased("ABCDEFG\xC3\x89XYZ"), "abcdefg\xC3\xA9xyz");                   // É inside a word

  EXPECT_EQ(lowercased("Person@Example.COM"), "person@example.com");
  EXPECT_EQ(lowercased("\xC3\x89MILE"), "\xC3\xA9mile");                                          // ÉMILE
  // The last letter becomes CF 82, the word-final form, so the mapping depends on a letter's place
  // in the word and cannot go character by character.
  EXPECT_EQ(lowercased("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // ΟΔΟΣ, final sigma
  // Two bytes become three here, so the result can be longer than the input and must not be
  // written into a buffer of the same size.
  EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");  // İ in the root locale
  EXPECT_EQ(lowercased(""), "");
}

}  // namespace
}  // namespace text_test
}  // namespace brelt
