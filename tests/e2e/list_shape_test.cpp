// Lists shaped by the user: --columns, --sort-by, --filter and --no-headers on
// the list commands, in the table and the JSON forms, against one list.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// Tiers that sort apart as numbers and as text, two equal ones to show the
// sort is stable, names that are numbers, and members left out.
const char* const kWorkspaces =
    R"([{"id":"ws-1","name":"alpha","status":"running","tier":2,"canvas":{"x":1.4,"y":2}},)"
    R"({"id":"ws-2","name":"10","status":"stopped","tier":10},)"
    R"({"id":"ws-3","name":"9","status":"running","role":"pm","tier":1},)"
    R"({"id":"ws-10","name":"beta","status":"failed","tier":2}])";

// The platform gives the same four records whatever the options are, so a difference in the output
// comes from the shaping tarn does itself.
class ListShape : public ::testing::Test {
 protected:
  void SetUp() override { p.on("GET", "/workspaces", {.body = kWorkspaces}); }
  // Takes the options by value: the insertion lengthens only this copy, and the caller can still
  // print its own list in the trace.
  RunResult list(Strings options) {
    options.insert(options.begin(), {"workspace", "list"});
    return tarnAt(p, options);
  }
  FakePlatform p;
};

// Filters read the record, not the table: they may name a column that is not shown, and repeated
// ones must hold together. Of status!=running and tier=2, the first leaves ws-2 and ws-10, the
// second only ws-10. A missing member compares as empty text, so role= keeps the three records
// without a role.
TEST_F(ListShape, PicksOrdersAndKeepsRows) {
  struct Case {
    Strings options;
    std::string out;
  };
  // The expected texts include trailing blanks. A column is as wide as its widest kept cell or
  // heading, and two blanks separate columns. For tier=1, pm is followed by 13 blanks under
  // headings (2 to fill ROLE, 2 between, 7 for RUNTIME, 2 between) but by 4 without them. The
  // table shows canvas 1.4 as 1 and the filter matches that text, (1, 2), while the JSON form
  // keeps 1.4.
  const Case cases[] = {
      {{"--columns", "status,id"},
       "STATUS   ID\nrunning  ws-1\nstopped  ws-2\nrunning  ws-3\nfailed   ws-10\n"},
      {{"--columns", "id,tier,canvas,role"},
       "ID     TIER  CANVAS  ROLE\nws-1   2     (1, 2)  \nws-2   10            \nws-3   1             pm\n"
       "ws-10  2             \n"},
      // Numbers by value, and stable: ws-1 stays before ws-10 either way.
      {{"--columns", "id,tier", "--sort-by", "tier"},
       "ID     TIER\nws-3   1\nws-1   2\nws-10  2\nws-2   10\n"},
      {{"--columns", "id,tier", "--sort-by", "-tier"},
       "ID     TIER\nws-2   10\nws-1   2\nws-10  2\nws-3   1\n"},
      // Texts that are numbers go first, by value; the others in byte order.
      {{"--columns", "name", "--sort-by", "name"}, "NAME\n9\n10\nalpha\nbeta\n"},
      {{"--columns", "id", "--sort-by", "id"}, "ID\nws-1\nws-10\nws-2\nws-3\n"},
      {{"--columns", "id", "--filter", "status=running"}, "ID\nws-1\nws-3\n"},
      {{"--columns", "id", "--filter", "status!=running", "--filter", "tier=2"}, "ID\nws-10\n"},
      {{"--columns", "id", "--filter", "role="}, "ID\nws-1\nws-2\nws-10\n"},
      {{"--columns", "id", "--filter", "canvas=(1, 2)"}, "ID\nws-1\n"},
      {{"--no-headers", "--columns", "id,name", "--sort-by", "-id"},
       "ws-3   9\nws-2   10\nws-10  beta\nws-1   alpha\n"},
      // The command's own columns, shaped.
      {{"--filter", "tier=1"},
       "ID    NAME  STATUS   ROLE  RUNTIME  CREATED AT\nws-3  9     running  pm             \n"},
      {{"--no-headers", "--filter", "tier=1"}, "ws-3  9  running  pm    \n"},
      // Nothing kept is said as an empty list is, headers or not.
      {{"--filter", "status=gone"}, "No workspaces found.\n"},
      {{"--no-headers", "--sort-by", "id", "--filter", "id=ws-9"}, "No workspaces found.\n"},
      // The JSON forms: the members picked, under their omission rules, in the order asked.
      {{"-o", "json", "--columns", "tier,id", "--sort-by", "-tier", "--filter", "status!=stopped"},
       R"([{"tier":2,"id":"ws-1"},{"tier":2,"id":"ws-10"},{"tier":1,"id":"ws-3"}])"
       "\n"},
      {{"-o", "json", "--columns", "id,role", "--filter", "status=running"},
       R"([{"id":"ws-1"},{"id":"ws-3","role":"pm"}])"
       "\n"},
      {{"-o", "json", "--filter", "id=ws-1"},
       R"([{"id":"ws-1","name":"alpha","status":"running","tier":2,"canvas":{"x":1.4,"y":2}}])"
       "\n"},
      {{"-o", "json", "--sort-by", "name", "--no-headers", "--columns", "name"},
       R"([{"name":"9"},{"name":"10"},{"name":"alpha"},{"name":"beta"}])"
       "\n"},
      {{"-o", "json", "--filter", "id=ws-9"}, "[]\n"},
      {{"--jq", ".[].id", "--sort-by", "-tier", "--columns", "id"}, "ws-2\nws-1\nws-10\nws-3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    expectOut(list(c.options), c.out);
  }
}

// Names are matched as the records spell them, not as the headings do: -ID loses its minus and is
// refused as ID. A trailing comma asks for an empty name, and nope!=1 is split at the whole != so
// that the name reported is nope.
TEST_F(ListShape, RefusesNamesTheRecordsDoNotHaveBeforeAsking) {
  // None of the test's records has a parent_id or workspace_dir: the names come from what tarn
  // knows of a workspace, not from an answer.
  const std::string names =
      "; the columns are id, name, status, role, parent_id, runtime, workspace_dir, created_at, tier, "
      "canvas\n";
  struct Case {
    Strings options;
    std::string err;
  };
  const Case cases[] = {
      {{"--columns", "id,nope"}, "workspace list: --columns: unknown column \"nope\"" + names},
      {{"--columns", "id,"}, "workspace list: --columns: unknown column \"\"" + names},
      {{"--sort-by", "-ID"}, "workspace list: --sort-by: unknown column \"ID\"" + names},
      {{"--filter", "nope!=1"}, "workspace list: --filter: unknown column \"nope\"" + names},
      {{"--filter", "status"}, "workspace list: --filter: \"status\" is not KEY=VALUE or KEY!=VALUE\n"},
      {{"--watch", "--sort-by", "id"},
       "workspace list: --watch shows the list as it is: --columns, --sort-by, --filter and --no-headers do "
       "not "
       "go with it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    expectErr(list(c.options), 2, c.err);
  }
  // The cases share one platform, so a single look after the loop covers them all.
  EXPECT_TRUE(p.requests().empty());
}

TEST(ListShapes, AgentListsTakeThemToo) {
  FakePlatform p;
  const char* agents =
      R"([{"id":"ag-1","name":"scout","workspace_id":"ws-1","status":"idle"},)"
      R"({"id":"ag-2","name":"writer","workspace_id":"ws-1","status":"busy","model":"m-2"}])";
  p.on("GET", "/agents", {.body = agents});
  p.on("GET", "/registry/ws-1/peers", {.body = agents});
  // Sorting uses id although only name and model are shown; descending, ag-2 comes before ag-1,
  // whose missing model leaves an empty cell.
  expectOut(tarnAt(p, {"agent", "list", "--columns", "name,model", "--sort-by", "-id"}),
            "NAME    MODEL\nwriter  m-2\nscout   \n");
  expectOut(tarnAt(p, {"agent", "peers", "ws-1", "--no-headers", "--filter", "status=idle"}),
            "ag-1  scout  ws-1  idle  \n");
  // tier is a workspace column: each kind of record has its own set of names.
  expectErr(tarnAt(p, {"agent", "peers", "ws-1", "--columns", "tier"}), 2,
            "agent peers: --columns: unknown column \"tier\"; the columns are id, name, workspace_id, "
            "status, model, "
            "runtime, created_at\n");
}

// No platform is given, as the names are known without one. A completion stands for the whole word
// typed, so the part before the completed name comes back with it: "id," in a column list, the
// minus of a descending sort. A filter's name ends in = ready for the value.
TEST(ListShapes, CompleteTheRecordsNames) {
  expectOut(runTarn({"__complete", "agent", "list", "--columns", "id,wo"}), "id,workspace_id\n:nofiles\n");
  expectOut(runTarn({"__complete", "agent", "list", "--sort-by", "-m"}), "-model\n:nofiles\n");
  expectOut(runTarn({"__complete", "agent", "list", "--filter", "st"}), "status=\n:nofiles\n");
}

}  // namespace
}  // namespace tarn::testing
