/*
 * Checks which documents the event reader accepts, which events it delivers for them and that
 * escaped text survives a round trip. The callbacks are flattened into a list of strings, so that
 * order, attribute values and the cutting of text into pieces are compared in one step. Malformed
 * documents and exceeded limits are judged by the result alone, without a look at the events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/XMLEventReader.h"

namespace brelt {
namespace xml_event_reader_test {
namespace {

/// The events of a document as one line each.
std::vector<std::string> eventsOf(std::string_view document, bool* ok = nullptr) {
  std::vector<std::string> events;
  XMLEventReader::Handler handler;
  // A start becomes "<name key=[value]", where the brackets make spaces at the edges of a value
  // visible.
  handler.startElement = [&](const std::string& name, const XMLEventReader::Attributes& attributes) {
    std::string line = "<" + name;
    for (const auto& [k, v] : attributes) line += " " + k + "=[" + v + "]";
    events.push_back(line);
  };
  handler.characters = [&](std::string_view text) { events.push_back("text:" + std::string(text)); };
  handler.endElement = [&](const std::string& name) { events.push_back("/" + name); };
  auto result = XMLEventReader::read(document, handler);
  if (ok) *ok = result.ok();
  return events;
}

TEST(XMLEventReaderTest, WellFormedSubset) {
  bool ok = false;
  // The byte order mark, the declaration, the comments, the processing instruction and the white
  // space around the root give no events.
  auto events = eventsOf(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a feed -->\n"
      "<rss a='1' sparkle:b=\"x&amp;y&#x41;&#66;\tz\"><?pi "
      "data?><t>a&lt;b&gt;&quot;&apos;<![CDATA[<raw>&amp;]]>\r\nc</t>"
      "<e/><é k=\"&#x1F600;\"></é></rss>\n<!-- end -->\n",
      &ok);
  ASSERT_TRUE(ok);
  // In the attribute &#x41; is A, &#66; is B and the raw tab turns into a space. The CDATA section
  // splits the text into three events and keeps its &amp; as written, and the CR LF after it
  // arrives as one line feed. The empty element e gives a start and an end.
  EXPECT_EQ(events, (std::vector<std::string>{"<rss a=[1] sparkle:b=[x&yAB z]", "<t", "text:a<b>\"'", "text:<raw>&amp;",
                                              "text:\nc", "/t", "<e", "/e", "<é k=[😀]", "/é", "/rss"}));
}

TEST(XMLEventReaderTest, MalformedDocumentsAreRefused) {
  struct Case {
    const char* name;
    std::string document;
  };
  std::string nested;
  // Each of the 300 elements is properly closed, so depth is the one reason to refuse this
  // document.
  for (int i = 0; i < 300; ++i) nested += "<a>";
  for (int i = 0; i < 300; ++i) nested += "</a>";
  // The cases hold one defect each where possible. The NUL case passes its length, 3 + 1 + 4 = 8,
  // because the string would otherwise end at the NUL. 0x110000 is one above the last Unicode code
  // point, and the huge reference does not fit a signed 64-bit integer.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"only white space", "  \n"},
      {"text only", "hello"},
      {"unclosed", "<a><b></b>"},
      {"mismatched end", "<a></b>"},
      {"end without start", "</a>"},
      {"two roots", "<a/><b/>"},
      {"text after root", "<a/>x"},
      {"text before root", "x<a/>"},
      {"doctype", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"},
      {"entity declaration", "<!ENTITY x \"y\"><a/>"},
      {"billion laughs", "<!DOCTYPE l [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;\">]><l>&l1;</l>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"bare ampersand", "<a>a & b</a>"},
      {"unterminated reference", "<a>&amp</a>"},
      {"reference to NUL", "<a>&#0;</a>"},
      {"reference to a surrogate", "<a>&#xD800;</a>"},
      {"reference beyond Unicode", "<a>&#x110000;</a>"},
      {"huge reference", "<a>&#99999999999999999999;</a>"},
      {"empty numeric reference", "<a>&#;</a>"},
      {"hex digits in decimal reference", "<a>&#1F;</a>"},
      {"raw control character", "<a>\x01</a>"},
      {"NUL byte", std::string("<a>\0</a>", 8)},
      {"invalid UTF-8", "<a>\xC3\x28</a>"},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"},
      {"declaration not first", "<a/><?xml version=\"1.0\"?>"},
      {"unterminated comment", "<a><!-- x</a>"},
      {"double hyphen in comment", "<a><!-- x -- y --></a>"},
      {"unterminated CDATA", "<a><![CDATA[x</a>"},
      {"CDATA outside root", "<![CDATA[x]]><a/>"},
      {"CDATA end in text", "<a>]]></a>"},
      {"less-than in attribute", "<a b=\"<\"/>"},
      {"unquoted attribute", "<a b=c/>"},
      {"repeated attribute", "<a b=\"1\" b=\"2\"/>"},
      {"attributes without space", "<a b=\"1\"c=\"2\"/>"},
      {"unterminated attribute", "<a b=\"1/>"},
      {"missing equals", "<a b \"1\"/>"},
      {"name starting with a digit", "<1a/>"},
      {"unterminated start tag", "<a"},
      {"unterminated end tag", "<a></a"},
      {"nesting too deep", nested},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true, so a result that was never stored would fail the check.
    bool ok = true;
    eventsOf(c.document, &ok);
    EXPECT_FALSE(ok);
  }
}

TEST(XMLEventReaderTest, LimitsAreKept) {
  XMLEventReader::Limits limits;
  limits.maxDocumentBytes = 10;
  // The document has 3 + 10 + 4 = 17 bytes against a limit of 10. The empty handler has no
  // callbacks set, which the reader has to accept.
  EXPECT_FALSE(XMLEventReader::read("<a>0123456789</a>", {}, limits).ok());
  limits = {};
  limits.maxAttributes = 2;
  EXPECT_TRUE(XMLEventReader::read("<a x='1' y='2'/>", {}, limits).ok());
  EXPECT_FALSE(XMLEventReader::read("<a x='1' y='2' z='3'/>", {}, limits).ok());
  limits = {};
  limits.maxDepth = 2;
  // Limits are inclusive: b sits at depth 2 and passes, while c at depth 3 is refused.
  EXPECT_TRUE(XMLEventReader::read("<a><b/></a>", {}, limits).ok());
  EXPECT_FALSE(XMLEventReader::read("<a><b><c/></b></a>", {}, limits).ok());
}

TEST(XMLEventReaderTest, EscapedTextReadsBackUnchanged) {
  // Tabs and line breaks too: a reader makes spaces of them in attributes and a line feed of a
  // carriage return in text, unless they are written as references.
  const std::string value = "a<b>&c\"d'e &amp; ]]>\tf\ng\r\nh\ri";
  // The value stands between double quotes, between single quotes and in text, so one escaping has
  // to suit all three. The &amp; already in it must come back as those five characters, and the
  // text as a single event.
  const std::string document = "<a v=\"" + XMLEventReader::escaped(value) + "\" w='" + XMLEventReader::escaped(value) +
                               "'>" + XMLEventReader::escaped(value) + "</a>";
  bool ok = false;
  auto events = eventsOf(document, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(events, (std::vector<std::string>{"<a v=[" + value + "] w=[" + value + "]", "text:" + value, "/a"}));
}

}  // namespace
}  // namespace xml_event_reader_test
}  // namespace brelt
