#pragma once
// How tarn's output looks to a person: whether a stream takes colour, which
// pager long output goes through, and the tone a status is shown in.

#include <string>
#include <string_view>

#include "cmd/settings.h"
#include "text/style.h"
#include "text/terminfo.h"
#include "util/sink.h"

namespace tarn::cmd {

// `always` and `never` as they say. `auto`: never with NO_COLOR (any
// non-empty value); always with CLICOLOR_FORCE (non-empty, not "0"), even in a
// pipe; never when TERM is "dumb"; else when the stream is a terminal.
bool colorOn(ColorMode mode, const Sink& stream);

// Whether a line redrawn in place may go to `stream`: a terminal whose TERM is
// set and not "dumb" (one that may not move the cursor back).
bool redrawsOn(const Sink& stream);

// The description of the terminal TERM names, for a view redrawn in place on
// `stream` (see redrawsOn).
Result<text::TermCaps> terminalOf(const Sink& stream);

// TARN_PAGER when it is set (empty: none), else PAGER; "cat" is none too.
std::string pagerCommand();

// Green for running, online and ok; yellow for provisioning, starting,
// restarting and queued; red for failed, error and offline; dim for stopped;
// plain for anything else. Letter case does not matter.
text::Tone statusTone(std::string_view status);

}  // namespace tarn::cmd
