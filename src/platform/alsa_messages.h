// The sound system's own messages, kept off the terminal while SDL looks for an output.
//
// libasound writes every problem it meets to standard error ("ALSA lib ..."). SDL's search
// for an output on a machine without a sound card meets a score of them, all expected,
// and SDL itself reports the one that matters as its error. While the search runs, the
// messages go to a handler that drops them; afterwards libasound reports as it always
// does, so problems of a device in use still reach the terminal.
//
// Limits: libasound has one handler for the whole process; main thread only.
#pragma once

namespace kiln {

// Drops libasound's messages until restore_alsa_messages.
void quiet_alsa_messages();
// Gives libasound its own reporting back.
void restore_alsa_messages();

}  // namespace kiln
