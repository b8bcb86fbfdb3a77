// `synp new` and `synp reference units` through the command line.
#include <gtest/gtest.h>

#include "songtext/song_source_reference.h"
#include "songtext/song_source_starter.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// Runs the tool to write, compile and print a starting song, and to print a reference topic or
// refuse an unknown one. The expected texts come from starter_song_source() and units_reference()
// rather than literals, so a change of their wording needs no change here.
class SynpNew : public SynpTool {};

TEST_F(SynpNew, WritesAStartingSongThatBuildsAndKeepsAnExistingFile) {
  const ToolRun created = synp("new -o " + path("mine.song"));
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out + created.err, "");
  EXPECT_EQ(read_text(path("mine.song")), starter_song_source());
  const ToolRun built = synp("build " + path("mine.song") + " -o " + path("mine.synp"));
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_FALSE(read_file(path("mine.synp")).empty());

  // This text differs from the starting song, so an overwrite by the second run would show when
  // the file is read back.
  write_text(path("mine.song"), "my own song\n");
  const ToolRun again = synp("new -o " + path("mine.song"));
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(test::is_one_line(again.err)) << again.err;
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(read_text(path("mine.song")), "my own song\n");

  const ToolRun printed = synp("new");
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.out, starter_song_source());
}

TEST_F(SynpNew, ReferencePrintsTheUnitsReference) {
  const ToolRun units = synp("reference units");
  EXPECT_EQ(units.status, 0) << units.err;
  // The command ends the reference with one newline of its own, whereas the starting song above is
  // printed exactly as returned.
  EXPECT_EQ(units.out, units_reference() + "\n");
  const ToolRun unknown = synp("reference colours");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(test::is_one_line(unknown.err)) << unknown.err;
  EXPECT_NE(unknown.err.find("the topic is units"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace pellowin
