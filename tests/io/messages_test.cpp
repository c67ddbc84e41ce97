// The source depth of a message in a run of several depths: within a
// SourceDepthContext a message about one depth is said after the record
// naming it and keeps the depth for the report, a message of the whole run
// names none, a stop carries the depth only when it is about one, contexts
// nest, and without one nothing changes.  The messages that name a depth are
// those docs/messages.md lists.
#include "io/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "io/report_json.h"
#include "io/run_end.h"
#include "io/units.h"

namespace pemarch {
namespace {

// What `say` of `id` prints on the console and the depth it keeps.
struct Said {
  std::string console;
  std::string depth;  // its JSON number, empty for none
};
Said say_one(Units& units, MessageId id, std::initializer_list<MessageValue> values) {
  ::testing::internal::CaptureStdout();
  say(units, id, values);
  Said said{::testing::internal::GetCapturedStdout(), units.messages.said.back().depth.number};
  return said;
}

TEST(MessageDepth, AMessageAboutOneDepthNamesTheDepthOfItsContext) {
  Units units;
  const std::string grew =
      "    Warning: the field grew by 4.4 dB above its size after the "
      "start, at range 105.0 m.\r\n    Gain.\r\n";
  const Said alone = say_one(units, MessageId::field_grew, {"4.4", "105.0", "Gain."});
  EXPECT_EQ(alone.console, grew);
  EXPECT_EQ(alone.depth, "");
  {
    const SourceDepthContext outer(MessageDepth{"30.0", "30"});
    const Said named = say_one(units, MessageId::field_grew, {"4.4", "105.0", "Gain."});
    EXPECT_EQ(named.console, " Source depth 30.0 m:\r\n" + grew);
    EXPECT_EQ(named.depth, "30");
    EXPECT_NE(message_json(units.messages.said.back()).find(", \"source_depth\": 30}"),
              std::string::npos);
    // The whole run's message names no depth, whatever the context.
    const Said whole = say_one(units, MessageId::precision_double, {"E = 0.05"});
    EXPECT_EQ(whole.console.find("Source depth"), std::string::npos) << whole.console;
    EXPECT_EQ(whole.depth, "");
    {
      const SourceDepthContext inner(MessageDepth{"4.5", "4.5"});
      EXPECT_EQ(say_one(units, MessageId::field_grew, {"1", "2", "x"}).depth, "4.5");
      // A context without a depth (a run of one) leaves the outer one.
      const SourceDepthContext none(MessageDepth{});
      EXPECT_EQ(say_one(units, MessageId::field_grew, {"1", "2", "x"}).depth, "4.5");
    }
    EXPECT_EQ(say_one(units, MessageId::field_grew, {"1", "2", "x"}).depth, "30");
    // A stop carries the depth when it is about one, not when it ends every depth's work.
    try {
      refuse(MessageId::source_depth, {140.0, 300.0f});
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.depth.number, "30");
    }
    try {
      refuse(MessageId::archive_no_header, {});
    } catch (const RunStop& stop) {
      EXPECT_FALSE(stop.depth.named());
    }
  }
  EXPECT_EQ(say_one(units, MessageId::field_grew, {"1", "2", "x"}).depth, "");
  EXPECT_EQ(message_json(units.messages.said.back())
                .substr(message_json(units.messages.said.back()).rfind(", \"source_depth\"")),
            ", \"source_depth\": null}");
}

TEST(MessageDepth, TheMessagesThatNameADepthAreThoseTheDocumentationLists) {
  std::ifstream page(std::string(PEMARCH_SOURCE_DIR) + "/docs/messages.md");
  std::stringstream text;
  text << page.rdbuf();
  const std::string doc = text.str();
  const std::size_t section = doc.find("## Several source depths");
  ASSERT_NE(section, std::string::npos);
  const std::string part = doc.substr(section, doc.find("\n## ", section + 1) - section);
  // The rows of its table: "| `id` | ..."
  std::set<std::string> listed;
  std::istringstream lines(part);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("| `", 0) == 0) listed.insert(line.substr(3, line.find('`', 3) - 3));
  std::set<std::string> named;
  for (const MessageEntry& entry : message_table())
    if (concerns_one_depth(entry.id)) named.insert(std::string(entry.name));
  EXPECT_EQ(listed, named);
  EXPECT_FALSE(named.empty());
}

}  // namespace
}  // namespace pemarch
