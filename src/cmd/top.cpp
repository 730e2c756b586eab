/*
 * Runs a full-screen view that asks the platform for its health, workspaces and agents at
 * intervals and answers keys in between. `runTop` owns the loop: `lookAt` refreshes the shared
 * `Top` state, `frameOf` settles which workspace is selected, `lookAtAgents` fetches that one's
 * agents, and the frame is drawn. Until the next look is due, each key goes through `press`, which
 * changes `Top`, and the screen is drawn again. `frameOf` also moves the selection and the scroll
 * position, so it has to run between a new list and the request for agents.
 */
#include "cmd/top.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <thread>

#include "cmd/agent.h"
#include "cmd/look.h"
#include "cmd/watch.h"
#include "cmd/workspace.h"
#include "text/live_screen.h"
#include "text/terminal.h"
#include "util/ascii.h"
#include "util/duration.h"
#include "util/quit_signal.h"

namespace tarn::cmd {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using text::Line;
using text::Span;
using text::Tone;

// The layout in `frameOf` relies on this minimum: 16 rows leave a body of 12, split 6, 3 and 3, so
// its unsigned subtractions such as `agentRows - 2` stay above zero.
constexpr size_t leastRows = 16, leastColumns = 60;
constexpr size_t changesKept = 100;
// How long keys may pause before the agents of a newly selected workspace are asked for.
constexpr milliseconds settled{200};

constexpr std::string_view keysLine = "q quit  ↑↓ j k move  s sort  / filter  r refresh  ? help";
// Shorter, for a narrow terminal.
constexpr std::string_view shortKeysLine = "q ↑↓ j k s / r ?";
constexpr std::string_view helpText[] = {
    "q, Ctrl-C         quit",
    "↑ ↓, k j          select the workspace above or below",
    "PgUp PgDn, g G    a page up or down, the first or the last",
    "s                 sort the workspaces by the next column",
    "/                 filter the workspaces: type, Enter keeps it, Esc clears it",
    "r                 look again now",
    "?                 this help; any key goes back",
};

// The agent table's columns: those of `agent list` but the workspace.
std::vector<Span> agentRow(const Seen& a, bool header) {
  std::vector<Span> row;
  // Column 2, the workspace, is left out because the section's title names it. The numbers index
  // the full record, so the status is still column 3.
  for (size_t i : {0, 1, 3, 4, 5}) {
    if (header) {
      row.push_back({std::string(titlesOf(agentListHeader)[i]), Tone::bold});
    } else {
      // A record with too few cells gives a blank here, so the row keeps its five columns.
      const std::string& cell = i < a.cells.size() ? a.cells[i] : "";
      row.push_back({text::terminalText(cell), i == 3 ? statusTone(cell) : Tone::plain});
    }
  }
  return row;
}

struct Top {
  // What the platform said at the last look.
  std::string health;
  Tone healthTone = Tone::plain;
  std::vector<Seen> workspaces;
  // Shown in place of the table's rows, while `failure` below is the short note for the bottom
  // line.
  std::string workspacesFailure;
  std::vector<Seen> agents;
  std::string agentsOf;  // the workspace they are of
  std::string agentsFailure;
  std::deque<std::string> changes;  // newest first
  std::string lastLook, failure;
  bool looked = false;
  // What the user chose.
  size_t sortBy = 1;  // a column of the workspace table: NAME
  std::string filter;
  bool filtering = false, helping = false;
  // Kept as an ID and not as a row number, so the selection stays on its workspace when the list
  // is sorted, filtered or fetched again.
  std::string selected;  // its ID
  size_t first = 0;      // the first row shown

  // The workspaces the filter lets through, sorted.
  std::vector<const Seen*> shown() const {
    // The pointers lead into `workspaces` and dangle once that vector is replaced, so a result
    // must not be kept across a look.
    std::vector<const Seen*> rows;
    // Only ASCII letters are folded, in the filter and the cells alike. A match in any one cell is
    // enough, and an empty filter lets every row through.
    const std::string wanted = asciiLower(filter);
    for (const Seen& s : workspaces) {
      bool match = wanted.empty();
      for (const std::string& cell : s.cells)
        match = match || asciiLower(cell).find(wanted) != std::string::npos;
      if (match) rows.push_back(&s);
    }
    // Cells compare as text, so "10" comes before "9". Rows with equal cells keep the order the
    // platform gave them. `at` throws if a record has no cell in the sorted column.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Seen* a, const Seen* b) { return a->cells.at(sortBy) < b->cells.at(sortBy); });
    return rows;
  }

  // Gives 0 both for the first row and for a selection that is not among the rows, even when there
  // are none, so callers check for empty rows before using it as an index.
  size_t selectedIndex(const std::vector<const Seen*>& rows) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->id == selected) return i;
    return 0;
  }
  // `at` is signed and may lie outside the list: with 5 rows, -1 selects row 0 and 13 selects row
  // 4. With no rows the old selection stays.
  void select(const std::vector<const Seen*>& rows, long long at) {
    if (rows.empty()) return;
    selected =
        rows[static_cast<size_t>(std::clamp<long long>(at, 0, static_cast<long long>(rows.size()) - 1))]->id;
  }
};

// Counts by status, in byte order: "12 workspaces — failed 1 · running 11".
std::vector<Span> countsLine(const Top& top) {
  std::map<std::string, size_t> counts;
  // Counts the whole list, whatever the filter hides. Column 2 is the status.
  for (const Seen& s : top.workspaces) ++counts[s.cells.at(2)];
  std::vector<Span> line{{std::to_string(top.workspaces.size()) + " workspaces", Tone::bold}};
  bool first = true;
  for (const auto& [status, n] : counts) {
    line.push_back({first ? " — " : " · "});
    line.push_back({text::terminalText(status.empty() ? "(none)" : status), statusTone(status)});
    line.push_back({" " + std::to_string(n)});
    first = false;
  }
  return line;
}

// Builds a frame of exactly `rows` lines, or a two-line notice on a screen that is too small. The
// notice returns before the selection is touched, so nothing becomes selected until the screen is
// large enough.
std::vector<Line> frameOf(Top& top, const std::string& baseURL, size_t rows, size_t columns) {
  std::vector<Line> frame;
  if (rows < leastRows || columns < leastColumns) {
    frame.push_back(Line().add("The terminal is too small for tarn top:"));
    frame.push_back(Line().add("it needs " + std::to_string(leastColumns) + "×" + std::to_string(leastRows) +
                               " at least, this one is " + std::to_string(columns) + "×" +
                               std::to_string(rows) + "."));
    return frame;
  }
  // A reference from `emplace_back` is good only until the vector grows again, so each line is
  // filled before the next one is added.
  Line& head = frame.emplace_back();
  head.add("tarn top", Tone::bold).add("  " + text::terminalText(baseURL) + "  ");
  head.add(top.health, top.healthTone);
  Line& counts = frame.emplace_back();
  counts.spans = countsLine(top);
  frame.emplace_back();
  // Three lines are used so far and one is kept for the bottom: 24 rows leave a body of 20, which
  // becomes 10 for the workspaces, 5 for the agents and 5 for the changes.
  const size_t body = rows - frame.size() - 1;
  if (top.helping) {
    frame.push_back(Line().add("Keys", Tone::bold));
    for (std::string_view h : helpText) frame.push_back(Line().add(std::string(h)));
    // Pads with blank lines so that the hint lands on the last row.
    frame.resize(rows - 1);
    frame.push_back(Line().add("any key goes back", Tone::dim));
    return frame;
  }
  // Half the body for the workspaces, a quarter each for their agents and
  // the changes.
  const size_t tableRows = body / 2, agentRows = body / 4, changeRows = body - tableRows - agentRows;

  std::vector<const Seen*> shown = top.shown();
  // Index 0 also stands for a selection that has vanished or been filtered out, and then the first
  // visible row takes over. When no row is visible the old selection is kept.
  if (!shown.empty() && (top.selected.empty() || top.selectedIndex(shown) == 0))
    top.select(shown, top.selectedIndex(shown));
  const size_t at = top.selectedIndex(shown);
  // The titles take one of the table's rows.
  const size_t page = tableRows > 1 ? tableRows - 1 : 1;
  // Scrolls just far enough to keep the selection in view. With a page of 5 and the selection at
  // row 7, `first` goes from 0 to 3 and rows 3 to 7 show. If the list then shrinks to 6 rows, the
  // last line pulls `first` back to 1 so that the page stays full.
  if (at < top.first) top.first = at;
  if (at >= top.first + page) top.first = at + 1 - page;
  if (top.first + page > shown.size()) top.first = shown.size() > page ? shown.size() - page : 0;

  std::vector<std::vector<Span>> table;
  // `titles` must be complete before the loop below adds rows, since growing the table can move
  // it.
  std::vector<Span>& titles = table.emplace_back();
  titles.push_back({" "});
  std::vector<std::string_view> names = titlesOf(workspaceListHeader);
  for (size_t i = 0; i < names.size(); ++i)
    titles.push_back({std::string(names[i]) + (i == top.sortBy ? "▾" : ""), Tone::bold});
  for (size_t r = top.first; r < shown.size() && r < top.first + page; ++r) {
    std::vector<Span>& row = table.emplace_back();
    row.push_back({r == at ? ">" : " "});
    for (size_t i = 0; i < shown[r]->cells.size(); ++i) {
      const std::string& cell = shown[r]->cells[i];
      row.push_back({text::terminalText(cell), i == 2 ? statusTone(cell) : Tone::plain});
    }
  }
  std::vector<Line> tableLines = text::laidOut(table);
  for (size_t r = 1; r < tableLines.size(); ++r) tableLines[r].marked = top.first + r - 1 == at;
  // The rows of the last good look are still in `top.workspaces`. They are only hidden, leaving
  // the titles and the reason.
  if (!top.workspacesFailure.empty()) {
    tableLines.resize(1);
    tableLines.push_back(Line().add(top.workspacesFailure, Tone::red));
  } else if (shown.empty() && top.looked) {
    tableLines.push_back(
        Line().add(top.filter.empty() ? "No workspaces found." : "No workspace matches the filter."));
  }
  // Cuts or pads to a fixed height, so the sections below stay in place however long the list is.
  tableLines.resize(tableRows);
  frame.insert(frame.end(), tableLines.begin(), tableLines.end());

  Line& agentsTitle = frame.emplace_back();
  agentsTitle.add("Agents", Tone::bold);
  if (!top.selected.empty()) agentsTitle.add(" of " + text::terminalText(top.selected));
  std::vector<std::vector<Span>> agents;
  agents.push_back(agentRow({}, true));
  for (const Seen& a : top.agents) agents.push_back(agentRow(a, false));
  std::vector<Line> agentLines = text::laidOut(agents);
  if (!top.agentsFailure.empty()) {
    agentLines.resize(1);
    agentLines.push_back(Line().add(top.agentsFailure, Tone::red));
  } else if (top.agents.empty()) {
    agentLines.resize(1);
    // "No agents." appears only once the agents of the current selection have been asked for.
    // Until then the line stays blank.
    agentLines.push_back(
        Line().add(top.agentsOf == top.selected && !top.selected.empty() ? "No agents." : ""));
  }
  // The section's title takes one row, and the note takes another when the list is cut. With 5
  // rows and 7 agents there are 8 lines: 3 stay, the titles and two agents, and the note says 5
  // more.
  if (agentLines.size() > agentRows - 1 && agentRows > 1) {
    const size_t more = agentLines.size() - (agentRows - 2);
    agentLines.resize(agentRows - 2);
    agentLines.push_back(Line().add("… " + std::to_string(more) + " more"));
  }
  agentLines.resize(agentRows - 1);
  frame.insert(frame.end(), agentLines.begin(), agentLines.end());

  frame.push_back(Line().add("Latest changes", Tone::bold));
  // Written as `i + 1 < changeRows` because the section's title takes one of its rows.
  for (size_t i = 0; i + 1 < changeRows; ++i)
    frame.push_back(i < top.changes.size() ? Line().add(top.changes[i]) : Line());

  Line& bottom = frame.emplace_back();
  if (top.filtering) {
    bottom.add("/" + text::terminalText(top.filter) + "▏", Tone::bold)
        .add("  Enter keeps it, Esc clears it", Tone::dim);
  } else {
    bottom.add(std::string(columns >= 100 ? keysLine : shortKeysLine), Tone::dim);
    if (!top.filter.empty()) bottom.add("  filter: " + text::terminalText(top.filter));
    if (!top.failure.empty())
      bottom.add("  " + top.failure, Tone::red);
    else if (top.looked)
      bottom.add("  last look " + top.lastLook, Tone::dim);
  }
  return frame;
}

// One look at the platform: its health, its workspaces, the selected one's
// agents; whether it was busy.
bool lookAt(const client::Platform& p, Top& top) {
  // Health and workspaces are asked for independently: a failure of one is shown in its own place
  // and does not stop the other.
  bool busy = false;
  Result<client::PlatformHealth> health = p.Health();
  busy = busy || busyAnswer(p);
  if (health) {
    top.health = "health: " + text::terminalText(health->Status.empty() ? "?" : health->Status);
    if (!health->Version.empty()) top.health += " · version " + text::terminalText(health->Version);
    if (!health->Uptime.empty()) top.health += " · up " + text::terminalText(health->Uptime);
    if (!health->Database.empty()) top.health += " · database " + text::terminalText(health->Database);
    top.healthTone = statusTone(health->Status);
  } else {
    top.health = "health unknown: " + failureText(health.error(), true);
    top.healthTone = Tone::red;
  }
  Look workspaces = lookAtList<client::Workspace>(
      text::OutputFormat::Text, p, [&](auto* sink) { return p.ListWorkspaces(sink); }, workspaceCells);
  busy = busy || workspaces.busy;
  const std::string now = clockTime(std::chrono::system_clock::now());
  // A failed look leaves the old list, `looked` and `lastLook` alone, so the next good look is
  // compared with the last good one, and changes from the gap are listed under the later time.
  if (workspaces.failure.failed()) {
    top.workspacesFailure = failureText(*workspaces.failure, true);
    top.failure = "look at " + now + " failed";
  } else {
    // The first look has no earlier list to compare with, so it adds no changes.
    if (top.looked) {
      WatchView view{"", titlesOf(workspaceListHeader), false, ""};
      for (const Event& e : changesBetween(top.workspaces, workspaces.records)) {
        // `trimEnd` takes off the line end, because each change fills one line of the frame.
        // Pushing to the front keeps the newest on top, and the oldest drops off beyond
        // `changesKept`.
        top.changes.push_front(now + "  " +
                               text::terminalText(std::string(trimEnd(watchLine(view, e), "\n"))));
        if (top.changes.size() > changesKept) top.changes.pop_back();
      }
    }
    // Must come after the comparison above, which needs the old list.
    top.workspaces = std::move(workspaces.records);
    top.workspacesFailure.clear();
    top.failure.clear();
    top.lastLook = now;
    top.looked = true;
  }
  return busy;
}

// The agents of the selected workspace.
bool lookAtAgents(const client::Platform& p, Top& top) {
  // Set before the request, so a failed one also counts as asked: the key loop does not repeat it,
  // and the next try comes with the next look or after the selection has moved.
  top.agentsOf = top.selected;
  top.agents.clear();
  top.agentsFailure.clear();
  if (top.selected.empty()) return false;
  Look agents = lookAtList<client::Agent>(
      text::OutputFormat::Text, p, [&](auto* sink) { return p.ListWorkspaceAgents(top.selected, sink); },
      agentCells);
  if (agents.failure.failed())
    top.agentsFailure = failureText(*agents.failure, true);
  else
    top.agents = std::move(agents.records);
  return agents.busy;
}

// What a key does; false when it ends the view.
bool press(Top& top, const text::Key& key, size_t page, bool& lookNow) {
  using text::Key;
  // Any real key closes the help and does nothing else, so q goes back here and does not quit. A
  // resize or a wait that ends without a key leaves the help open.
  if (top.helping) {
    top.helping = key.kind == Key::resized || key.kind == Key::none;
    return true;
  }
  // While the filter is typed, letters such as q, s and j are text and not commands.
  if (top.filtering) {
    if (key.kind == Key::enter) top.filtering = false;
    if (key.kind == Key::escape) {
      top.filtering = false;
      top.filter.clear();
    }
    if (key.kind == Key::erase && !top.filter.empty()) {
      top.filter.pop_back();
      while (!top.filter.empty() && (static_cast<unsigned char>(top.filter.back()) & 0xC0) == 0x80)
        top.filter.pop_back();
    }
    // Control characters are dropped. The cast makes bytes of 0x80 and above count as large
    // numbers where `char` is signed, so parts of UTF-8 characters are kept.
    if (key.kind == Key::character && static_cast<unsigned char>(key.typed) >= 0x20) top.filter += key.typed;
    return true;
  }
  std::vector<const Seen*> rows = top.shown();
  const long long at = static_cast<long long>(top.selectedIndex(rows));
  const long long pageSize = static_cast<long long>(page);
  switch (key.kind) {
    case Key::up: top.select(rows, at - 1); break;
    case Key::down: top.select(rows, at + 1); break;
    case Key::pageUp: top.select(rows, at - pageSize); break;
    case Key::pageDown: top.select(rows, at + pageSize); break;
    case Key::home: top.select(rows, 0); break;
    case Key::end: top.select(rows, static_cast<long long>(rows.size()) - 1); break;
    case Key::character:
      switch (key.typed) {
        case 'q':
        case 'Q': return false;
        case 'k': top.select(rows, at - 1); break;
        case 'j': top.select(rows, at + 1); break;
        case 'g': top.select(rows, 0); break;
        case 'G': top.select(rows, static_cast<long long>(rows.size()) - 1); break;
        // Goes back to the first column after the last, which keeps `sortBy` within the header's
        // columns.
        case 's': top.sortBy = (top.sortBy + 1) % titlesOf(workspaceListHeader).size(); break;
        case '/': top.filtering = true; break;
        case 'r': lookNow = true; break;
        case '?': top.helping = true; break;
        default: break;
      }
      break;
    default: break;
  }
  return true;
}

Status runTop(RunContext& ctx, milliseconds interval) {
  if (interval <= milliseconds(0)) return Error("top: --interval must be more than 0s").withCode(2);
  const char* term = std::getenv("TERM");
  if (!ctx.out.terminal() || ctx.out.fd() < 0)
    return Error("top: standard output is not a terminal; for a pipe, try workspace list --watch");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb")
    return Error(std::string("top: the terminal (TERM=") + (term ? term : "") +
                 ") cannot show a full screen; try workspace list --watch");
  Result<text::TermCaps> caps = terminalOf(ctx.out);
  if (!caps) return wrap("top: ", std::move(caps).error());
  // Keys are read only when standard input is a terminal; otherwise the input is given as -1.
  text::LiveScreen screen(
      std::move(*caps),
      {.out = ctx.out.fd(), .in = ::isatty(0) ? 0 : -1, .fullScreen = true, .color = ctx.out.color()});
  // Declared after `screen`, so it is destroyed first and never outlives the screen it points to.
  // It is in place before `enter` changes the terminal.
  QuitOnSignal quit(text::LiveScreen::undo, &screen);
  if (Status failed = screen.enter(); failed.failed()) return failed;
  client::Platform p = ctx.platform();
  Top top;
  milliseconds pause = interval;
  auto draw = [&]() -> Status {
    // The frame is built before `writing` begins, so that guard spans only the output.
    std::vector<Line> frame = frameOf(top, p.shownBaseURL(), screen.rows(), screen.columns());
    QuitOnSignal::Writing writing(quit);
    return screen.draw(frame);
  };
  for (;;) {
    // The pause counts from the start of the look: with a pause of 2s and a look that took 0.5s,
    // keys are read for about 1.5s.
    const Clock::time_point started = Clock::now();
    bool busy = lookAt(p, top);
    // The selection may have changed with the list.
    (void)frameOf(top, p.shownBaseURL(), screen.rows(), screen.columns());
    // The call stands before `||` so that it is made even when `busy` is already true.
    busy = lookAtAgents(p, top) || busy;
    // A look that took longer than the current pause counts as busy too, even if no answer said
    // so.
    pause = nextPause(interval, pause, busy || Clock::now() - started > pause);
    if (Status failed = draw(); failed.failed()) return failed;
    if (quit.asked()) break;
    bool lookNow = false, quitting = false;
    for (const Clock::time_point due = started + pause; !lookNow && !quitting && Clock::now() < due;) {
      // The cast rounds down, so the extra millisecond keeps a rest of 0.4 ms from becoming a wait
      // of zero and a busy loop.
      const milliseconds left = std::chrono::duration_cast<milliseconds>(due - Clock::now()) +
                                milliseconds(1);
      // While the agents shown belong to another workspace, the wait is at most `settled`. Moving
      // quickly through the list therefore sends no request per row; the agents are fetched at the
      // first pause of 200 ms.
      text::Key key = screen.next(top.agentsOf != top.selected ? std::min(left, settled) : left);
      if (key.kind == text::Key::none && top.agentsOf != top.selected) (void)lookAtAgents(p, top);
      // A wait without a key passes through here as well and changes nothing, and the frame is
      // drawn again either way.
      quitting = !press(top, key, screen.rows() / 2, lookNow);
      if (Status failed = draw(); failed.failed()) return failed;
      if (quit.asked()) quitting = true;
    }
    if (quitting) break;
  }
  screen.leave();
  return {};
}

}  // namespace

// Builds the command only. The interval lives in `nodes` and the action holds references to it and
// to `ctx`, so both must outlive the run, and `runTop` sees the value parsed after this function
// has returned.
cli::Command& topCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& cmd = nodes.command();
  cmd.use = "top";
  cmd.shortText = "A full-screen live view of the platform";
  cmd.longText =
      "The platform's health, its workspaces by status and in a table, the agents of the\n"
      "selected workspace and the latest changes, looked at again every --interval (less\n"
      "often while the platform is busy). Keys: q quit, arrows or j/k move, s sort,\n"
      "/ filter, r refresh now, ? help.";
  auto& interval = nodes.value<milliseconds>();
  cmd.durationOption("interval", 0, &interval, std::chrono::seconds(2), "The time between looks");
  cmd.completeFiles = false;
  cmd.action = [&ctx, &interval](cli::Command&, const cli::Args&) { return runTop(ctx, interval); };
  return cmd;
}

}  // namespace tarn::cmd
